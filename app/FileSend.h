// Sending a file's bytes through the port, piece by piece, each piece a served write: the
// window goes on meanwhile, and an abort of the write in Slot ends the send at once.
#pragma once

#include "serial/ServedWrite.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sarnel {

class TCustomSarnel;

// Told after each piece: bytes sent so far and the file's size. False cancels the rest.
using TSendProgress = std::function<bool(std::uint64_t Sent, std::uint64_t Total)>;

// The bytes of one piece: about a tenth of a second of line time at Rate bits per second,
// so progress and cancel answer quickly at any speed.
std::size_t SendPieceSize(int Rate);

// Sends the file at Path through Port; the piece in flight lives in Slot, where the window
// finds it to abort it. Returns the bytes sent. A file that cannot be read raises an
// Exception naming it and the system's reason; a failed write raises what the write raises.
std::uint64_t SendFile(TCustomSarnel& Port, std::optional<TServedWrite>& Slot,
                       const std::string& Path, const TSendProgress& Progress);

} // namespace sarnel
