/*
 * Reads a file in pieces sized to the line speed and writes them one after another, waiting for
 * each before the next is read. Progress is asked once before the first piece and again after each
 * full one, and false ends the send. The count returned covers the bytes the port reported as
 * written.
 */
#include "app/FileSend.h"

#include "platform/rtl/Exception.h"
#include "serial/CustomSarnel.h"
#include "serial/LineSpeeds.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace sarnel {

namespace {

struct TFileClose {
    void operator()(std::FILE* File) const { std::fclose(File); }
};

[[noreturn]] void cannotRead(const std::string& Path, int Error) {
    throw Exception("Cannot send " + Path + ": " + std::strerror(Error));
}

} // namespace

std::size_t SendPieceSize(int Rate) {
    // At 9600 this gives 96 bytes; at 110 the quotient is 1 and the floor of 64 applies.
    return static_cast<std::size_t>(std::clamp(Rate / 100, 64, 65536));
}

std::uint64_t SendFile(TCustomSarnel& Port, std::optional<TServedWrite>& Slot,
                       const std::string& Path, const TSendProgress& Progress) {
    const std::unique_ptr<std::FILE, TFileClose> File(std::fopen(Path.c_str(), "rb"));
    if (!File) cannotRead(Path, errno);
    if (std::fseek(File.get(), 0, SEEK_END) != 0) cannotRead(Path, errno);
    const long Size = std::ftell(File.get());
    if (Size < 0) cannotRead(Path, errno);
    std::rewind(File.get());
    const std::uint64_t Total = static_cast<std::uint64_t>(Size);

    const std::size_t Piece = SendPieceSize(BitsPerSecond(Port.BaudRate(), Port.CustomBaudRate()));
    std::uint64_t Sent = 0;
    // Empties Slot on every way out, also when Wait or Progress throws.
    struct TSlotEnd {
        std::optional<TServedWrite>& Slot;
        ~TSlotEnd() { Slot.reset(); }
    } End{Slot};
    if (!Progress(0, Total)) return 0;
    std::string Bytes(Piece, '\0');
    for (;;) {
        const std::size_t Read = std::fread(Bytes.data(), 1, Piece, File.get());
        if (Read == 0) {
            if (std::ferror(File.get())) cannotRead(Path, errno ? errno : EIO);
            return Sent;
        }
        Slot.emplace(Port);
        Slot->Start(Bytes.substr(0, Read));
        const bool Aborted = [&] {
            const int Written = Slot->Wait();
            Sent += static_cast<std::uint64_t>(std::max(0, Written));
            // A count below Read means the write was cut short; a negative one counts as zero.
            return static_cast<std::size_t>(std::max(0, Written)) < Read;
        }();
        Slot.reset();
        if (Aborted || !Progress(Sent, Total)) return Sent;
    }
}

} // namespace sarnel
