// This build has no Telnet library (there is no package of it for Windows here), so it makes no
// codec: NetDriver refuses an rfc2217:// port before it connects, with ERROR_NOT_SUPPORTED,
// whose text is "not available in this build". The members below only complete the class for
// the driver's rfc2217 paths, which no port of this build takes.
#include "platform/comm/net/TelnetCodec.h"

#include <stdexcept>

namespace sarnel::win {

bool TelnetCodec::Available() {
    return false;
}

TelnetCodec::TelnetCodec() {
    throw std::logic_error("TelnetCodec: no Telnet library in this build");
}

TelnetCodec::~TelnetCodec() = default;

void TelnetCodec::Free::operator()(telnet_t*) const noexcept {}

void TelnetCodec::Start() {}

TelnetCodec::Option TelnetCodec::ComPort() const {
    return Option::Refused;
}

void TelnetCodec::Feed(const std::uint8_t*, std::size_t, std::vector<std::uint8_t>&,
                       std::vector<ComPortMessage>&) {}

void TelnetCodec::SendData(const std::uint8_t*, std::size_t) {}

void TelnetCodec::SendCommand(ComPortCommand, std::uint32_t) {}

} // namespace sarnel::win
