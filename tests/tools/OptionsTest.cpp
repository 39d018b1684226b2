// The command line: settings in the port's own text forms, and a clear message for each bad
// value that names the option and what it accepts.

#include "tools/plugtest/Options.h"

#include <gtest/gtest.h>

namespace sarnel::plugtest {
namespace {

// Mixes the ways an option can be written: a long name with its value as the next argument or
// after "=", and the short names -b and -n. Lower-case "even" and capitalised "Hardware" are both
// taken.
TEST(OptionsTest, SettingsTakeThePortsTextForms) {
    const TOptions O = ParseOptions(
        {"--port",      "ttyUSB0", "-b",     "9600",     "--data-bits=7", "--parity", "even",
         "--stop-bits", "1.5",     "--flow", "Hardware", "--pattern",     "random",   "--seed",
         "42",          "-n",      "64k",    "--wires",  "require",       "--json"});
    EXPECT_EQ(O.Port, "ttyUSB0");
    EXPECT_EQ(O.BaudRate, br9600);
    EXPECT_EQ(O.DataBits, dbSeven);
    EXPECT_EQ(O.Parity, prEven);
    EXPECT_EQ(O.ParityText, "even") << "the text as asked, for the report";
    EXPECT_EQ(O.StopBits, sbOne5StopBits);
    EXPECT_EQ(O.Flow, fcHardware);
    EXPECT_EQ(O.Pattern, pkRandom);
    EXPECT_EQ(O.Seed, 42u);
    // The suffix k stands for 1024: 64 * 1024 = 65536.
    EXPECT_EQ(O.Bytes, 65536u);
    EXPECT_EQ(O.Wires, wmRequire);
    EXPECT_TRUE(O.Json);
}

TEST(OptionsTest, DefaultsTestTheSimulatedPlugAt115200) {
    const TOptions O = ParseOptions({});
    EXPECT_EQ(O.Port, "LOOPBACK");
    EXPECT_EQ(O.BaudRate, br115200);
    EXPECT_EQ(O.DataBits, dbEight);
    EXPECT_EQ(O.Parity, prNone);
    EXPECT_EQ(O.Flow, fcNone);
}

// A rate without a br constant of its own becomes brCustom with the number kept beside it. The
// text is compared as a decimal number, so the leading zero in "057600" still finds br57600.
TEST(OptionsTest, UnlistedSpeedIsACustomRate) {
    const TOptions O = ParseOptions({"--baud", "250000"});
    EXPECT_EQ(O.BaudRate, brCustom);
    EXPECT_EQ(O.CustomBaudRate, 250000);
    EXPECT_EQ(ParseOptions({"--baud", "057600"}).BaudRate, br57600);
}

TEST(OptionsTest, BadValuesNameTheOptionAndWhatItAccepts) {
    struct TCase {
        std::vector<std::string> Args;
        const char* Option;
        const char* Accepted;
    };
    // Most rows break a single option. The last breaks a combination: software flow control uses
    // the XON and XOFF bytes as signals, so a pattern with all byte values cannot pass as data.
    // "Custom" is refused as a speed because a custom rate is asked for by its number.
    const TCase Cases[] = {
        {{"--parity", "Evn"}, "--parity", "None, Odd, Even, Mark or Space"},
        {{"--stop-bits", "3"}, "--stop-bits", "1, 1.5 or 2"},
        {{"--data-bits", "9"}, "--data-bits", "5, 6, 7 or 8"},
        {{"--flow", "Custom"}, "--flow", "None, Hardware or Software"},
        {{"--baud", "fast"}, "--baud", "115200"},
        {{"--baud", "Custom"}, "--baud", "bits per second"},
        {{"--bytes", "0"}, "--bytes", "byte count"},
        {{"--bytes", "12q"}, "--bytes", "byte count"},
        {{"--block", "8"}, "--block", "16 to 65536"},
        {{"--pattern", "zeros"}, "--pattern", "counting, random or all"},
        {{"--wires", "maybe"}, "--wires", "auto, require or skip"},
        {{"--port"}, "--port", "needs a value"},
        {{"--json=yes"}, "--json", "takes no value"},
        {{"--speed", "9600"}, "--speed", "not an option"},
        {{"ttyUSB0"}, "ttyUSB0", "--port"},
        {{"--pattern", "all", "--flow", "Software"}, "--pattern all", "XON"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Args.front());
        try {
            // Returning normally is the failure here. Only EOptionError is caught, so an exception
            // of another type fails the test too.
            ParseOptions(C.Args);
            ADD_FAILURE() << "accepted";
        } catch (const EOptionError& E) {
            const std::string Message = E.what();
            EXPECT_NE(Message.find(C.Option), std::string::npos) << Message;
            EXPECT_NE(Message.find(C.Accepted), std::string::npos) << Message;
        }
    }
}

} // namespace
} // namespace sarnel::plugtest
