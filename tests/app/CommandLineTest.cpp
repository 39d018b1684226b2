/*
 * Checks how an argument list becomes a settings record, which errors it raises, and what the
 * usage texts contain. Each parsing test hands literal arguments to the parser and reads the
 * returned fields or the thrown usage error, so no port or window is involved. The cases share no
 * state and can run in any order.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sarnel {
namespace {

TEST(CommandLine, GivesTheSettingsInTheComponentsTypes) {
    // Mixes both spellings on purpose: the value as the next argument, as in "--baud 115200", and
    // joined by an equals sign, as in "--data-bits=7".
    const TCommandLine Line =
        ParseCommandLine({"--port", "LOOPBACK", "--baud", "115200", "--data-bits=7", "--parity",
                          "even", "--stop-bits", "1.5", "--flow=Hardware", "--open", "--hex",
                          "--timestamps", "--log", "/tmp/x.log", "--log-timestamps"});
    EXPECT_EQ(Line.Port, "LOOPBACK");
    EXPECT_EQ(Line.BaudRate, br115200);
    EXPECT_FALSE(Line.CustomBaudRate);
    EXPECT_EQ(Line.DataBits, dbSeven);
    EXPECT_EQ(Line.Parity, prEven);
    EXPECT_EQ(Line.StopBits, sbOne5StopBits);
    EXPECT_EQ(Line.FlowControl, fcHardware);
    EXPECT_TRUE(Line.Open && Line.Hex && Line.Timestamps && Line.LogTimestamps);
    EXPECT_EQ(Line.LogFile, "/tmp/x.log");
}

TEST(CommandLine, LeavesWhatWasNotGivenEmpty) {
    const TCommandLine Line = ParseCommandLine({"-p", "ttyUSB0"});
    // A bare device name gains the "/dev/" prefix, while LOOPBACK in the test above stays as
    // written.
    EXPECT_EQ(Line.Port, "/dev/ttyUSB0");
    EXPECT_FALSE(Line.BaudRate || Line.CustomBaudRate || Line.DataBits || Line.Parity ||
                 Line.StopBits || Line.FlowControl);
    EXPECT_FALSE(Line.Open || Line.Hex || Line.Timestamps || Line.LogTimestamps);
    EXPECT_EQ(Line.LogFile, "");
}

// A listed rate is its own value however it is written; any other is a custom rate.
TEST(CommandLine, ARateOutsideTheListIsACustomRate) {
    // The text is read as a decimal number before the list is searched, so "09600" still gives
    // br9600. 250000 is not listed although 256000 is, so it gives brCustom with 250000 beside it.
    const struct {
        const char* Text;
        TBaudRate Rate;
        std::optional<int> Custom;
    } Cases[] = {
        {"9600", br9600, {}},           {"09600", br9600, {}},        {"110", br110, {}},
        {"256000", br256000, {}},       {"250000", brCustom, 250000}, {"1", brCustom, 1},
        {"4000000", brCustom, 4000000},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        const TCommandLine Line = ParseCommandLine({"--baud", C.Text});
        EXPECT_EQ(Line.BaudRate, C.Rate);
        EXPECT_EQ(Line.CustomBaudRate, C.Custom);
    }
    // The last one given wins, a listed rate after a custom one included.
    const TCommandLine Twice = ParseCommandLine({"--baud=250000", "--baud", "9600"});
    EXPECT_EQ(Twice.BaudRate, br9600);
    // The later 9600 must also clear the 250000 left by the first option, or the two fields would
    // contradict each other.
    EXPECT_FALSE(Twice.CustomBaudRate);
}

// Each error names the option and, where there is one, the value.
TEST(CommandLine, BadValuesNameTheOptionAndTheValue) {
    // "--baud=" carries an empty value and is quoted as such, while a final "--baud" has no value
    // at all and gets a different message. Each row needs at least one argument, because the loop
    // reads the first for its trace.
    const struct {
        std::vector<std::string> Args;
        const char* Says;
    } Cases[] = {
        {{"--baud", "fast"}, "--baud: \"fast\""},
        {{"--baud", "0"}, "--baud: \"0\""},
        {{"--baud", "-9600"}, "--baud: \"-9600\""},
        {{"--baud", "+9600"}, "--baud: \"+9600\""},
        {{"--baud", "99999999999"}, "--baud: \"99999999999\""},
        {{"--baud", "Custom"}, "--baud: \"Custom\""},
        {{"--baud="}, "--baud: \"\""},
        {{"--baud"}, "--baud needs a rate"},
        {{"--data-bits", "9"}, "--data-bits: \"9\""},
        {{"--data-bits", "4"}, "--data-bits: \"4\""},
        {{"--parity", "bogus"}, "--parity: \"bogus\""},
        {{"--stop-bits", "3"}, "--stop-bits: \"3\""},
        {{"--flow", "custom"}, "--flow: \"custom\""},
        {{"--flow", "rts"}, "--flow: \"rts\""},
        {{"--log"}, "--log needs a file name"},
        {{"--log="}, "--log: a file name is needed"},
        {{"--open"}, "--open needs --port"},
        {{"--log-timestamps"}, "--log-timestamps needs --log"},
        {{"--open=yes", "--port", "LOOPBACK"}, "--open takes no value"},
        {{"--hex=1"}, "--hex takes no value"},
        {{"--bogus=1"}, "--bogus is not an option"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Args.front());
        try {
            ParseCommandLine(C.Args);
            // Reached only when the parser throws nothing; without it, a wrongly accepted value
            // would pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const EUsageError& E) {
            // Searches for a fragment, so the rest of the message may be reworded freely.
            EXPECT_NE(std::string(E.what()).find(C.Says), std::string::npos) << E.what();
        }
    }
}

// Help and version answer even beside options that need others.
TEST(CommandLine, HelpAnswersWhateverElseIsGiven) {
    // "--open" without a port is an error in the table above; here the same gap must not throw.
    EXPECT_TRUE(ParseCommandLine({"--open", "--help"}).Help);
    EXPECT_TRUE(ParseCommandLine({"--log-timestamps", "--version"}).Version);
}

// --help lists every option, and the short usage too.
TEST(CommandLine, UsageListsEveryOption) {
    for (const char* Option :
         {"--port NAME", "--baud N", "--data-bits N", "--parity", "--stop-bits", "--flow", "--open",
          "--hex", "--timestamps", "--log FILE", "--log-timestamps", "--help", "--version"}) {
        SCOPED_TRACE(Option);
        // "--timestamps" needs its own entry to be found: "--log-timestamps" has only one hyphen
        // before that word, so it cannot match by accident.
        EXPECT_NE(UsageText().find(Option), std::string::npos);
        EXPECT_NE(ShortUsage().find(Option), std::string::npos);
    }
}

} // namespace
} // namespace sarnel
