// The line settings as the open device holds them, in the component's own types.
#include "platform/comm/Comm.h"
#include "serial/CustomSarnel.h"

#include <array>

namespace sarnel {

namespace {

// Device values back to the enumerations, by table as on the way out.
constexpr std::array<win::BYTE, 4> byteSizes{5, 6, 7, 8};
constexpr std::array<win::BYTE, 5> parities{win::NOPARITY, win::ODDPARITY, win::EVENPARITY,
                                            win::MARKPARITY, win::SPACEPARITY};
constexpr std::array<win::BYTE, 3> stopBits{win::ONESTOPBIT, win::ONE5STOPBITS, win::TWOSTOPBITS};

template <class E, std::size_t N>
E fromDevice(const std::array<win::BYTE, N>& Table, win::BYTE Value, E Otherwise) {
    for (std::size_t I = 0; I < N; ++I)
        if (Table[I] == Value) return E(I);
    return Otherwise;
}

} // namespace

std::optional<TDeviceLineSettings> TCustomSarnel::DeviceLineSettings() const {
    if (!FConnected) return std::nullopt;
    win::DCB D{};
    if (!win::GetCommState(FDeviceHandle, &D)) return std::nullopt;
    TDeviceLineSettings S;
    S.BaudRate = static_cast<int>(D.BaudRate);
    S.DataBits = fromDevice(byteSizes, D.ByteSize, dbEight);
    S.Parity = fromDevice(parities, D.Parity, prNone);
    S.StopBits = fromDevice(stopBits, D.StopBits, sbOneStopBit);
    S.CTSFlow = (D.Flags & win::DCB_fOutxCtsFlow) ||
                (D.Flags & win::DCB_fRtsControlMask) == win::DCB_RTS_CONTROL_HANDSHAKE;
    S.XonXoffOut = D.Flags & win::DCB_fOutX;
    S.XonXoffIn = D.Flags & win::DCB_fInX;
    return S;
}

} // namespace sarnel
