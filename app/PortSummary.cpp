/*
 * Puts line settings into words for display and comparison. AskedLineSettings reduces the port's
 * properties to a TDeviceLineSettings, the form in which the held settings are also passed, so the
 * same text functions serve both sides of LineSettingsDifferences.
 */
#include "app/PortSummary.h"

#include "serial/LineSpeeds.h"

#include <string_view>

namespace sarnel {

namespace {

char parityLetter(TParityBits Parity) {
    // Indexed by the enumerator, so the letters must follow its order; a value past the last would
    // read outside the text.
    constexpr std::string_view Letters = "NOEMS";
    return Letters[Parity];
}

std::string stopText(TStopBits Stop) {
    return Stop == sbOne5StopBits ? "1.5" : Stop == sbTwoStopBits ? "2" : "1";
}

int dataBits(TDataBits Bits) {
    // The enumerators count up from five bits: 0 gives 5 and 3 gives 8.
    return 5 + static_cast<int>(Bits);
}

} // namespace

std::string ParityWord(TParityBits Parity) {
    constexpr const char* Words[] = {"none", "odd", "even", "mark", "space"};
    return Words[Parity];
}

// CTS flow together with XON/XOFF in one direction gives, for example, "RTS/CTS+XON/XOFF out".
std::string FlowWord(const TDeviceLineSettings& S) {
    std::string Text;
    if (S.CTSFlow) Text += "RTS/CTS";
    if (S.XonXoffIn || S.XonXoffOut) {
        if (!Text.empty()) Text += '+';
        Text += S.XonXoffIn && S.XonXoffOut ? "XON/XOFF"
                : S.XonXoffOut              ? "XON/XOFF out"
                                            : "XON/XOFF in";
    }
    return Text.empty() ? "none" : Text;
}

TDeviceLineSettings AskedLineSettings(const TCustomSarnel& Port) {
    TDeviceLineSettings S;
    S.BaudRate = BitsPerSecond(Port.BaudRate(), Port.CustomBaudRate());
    S.DataBits = Port.DataBits();
    S.Parity = Port.Parity().Bits();
    S.StopBits = Port.StopBits();
    const TComFlowControl& F = Port.FlowControl();
    // Either half of the RTS/CTS pair is enough to count as hardware flow.
    S.CTSFlow = F.OutCTSFlow() || F.ControlRTS() == rtsHandshake;
    S.XonXoffIn = F.XonXoffIn();
    S.XonXoffOut = F.XonXoffOut();
    return S;
}

std::string LineSettingsText(const TDeviceLineSettings& S) {
    std::string Text = std::to_string(S.BaudRate) + ' ' + std::to_string(dataBits(S.DataBits)) +
                       parityLetter(S.Parity) + stopText(S.StopBits);
    // Flow is left out when there is none: "9600 8N1", but "9600 8N1 RTS/CTS" with it.
    if (S.CTSFlow || S.XonXoffIn || S.XonXoffOut) Text += ' ' + FlowWord(S);
    return Text;
}

std::vector<TSettingDifference> LineSettingsDifferences(const TDeviceLineSettings& Asked,
                                                        const TDeviceLineSettings& Held) {
    std::vector<TSettingDifference> Differences;
    const auto differ = [&](TLineSetting Setting, std::string A, std::string H) {
        // The texts are compared, not the raw values, so only a difference that can be shown is
        // reported.
        if (A != H) Differences.push_back({Setting, std::move(A), std::move(H)});
    };
    differ(TLineSetting::Speed, std::to_string(Asked.BaudRate), std::to_string(Held.BaudRate));
    differ(TLineSetting::DataBits, std::to_string(dataBits(Asked.DataBits)),
           std::to_string(dataBits(Held.DataBits)));
    differ(TLineSetting::Parity, ParityWord(Asked.Parity), ParityWord(Held.Parity));
    differ(TLineSetting::StopBits, stopText(Asked.StopBits), stopText(Held.StopBits));
    differ(TLineSetting::FlowControl, FlowWord(Asked), FlowWord(Held));
    return Differences;
}

} // namespace sarnel
