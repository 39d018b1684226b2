#include "app/TimeStamp.h"

#include "app/RxText.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace sarnel {
namespace {

using namespace std::chrono;

// 2027-01-04 14:03:07.123 UTC
const TWallClock::time_point T1 = TWallClock::time_point(seconds(1799071387) + milliseconds(123));
const TWallClock::time_point T2 = T1 + milliseconds(1001);

class TimeStampTest : public ::testing::Test {
protected:
    // The stamps are local time; these tests fix the zone.
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(TimeStampTest, IsLocalTimeToTheMillisecond) {
    EXPECT_EQ(TimeStampText(T1), "[14:03:07.123] ");
    // Truncated: 999.9 ms is still the second it belongs to.
    EXPECT_EQ(TimeStampText(T1 + microseconds(876'900)), "[14:03:07.999] ");
    setenv("TZ", "BRT+3", 1);
    tzset();
    EXPECT_EQ(TimeStampText(T1), "[11:03:07.123] ");
    setenv("TZ", "UTC", 1);
    tzset();
}

struct TChunk {
    std::u16string Text;
    TWallClock::time_point When;
};

QString stamped(TLineStamper& Stamper, const std::vector<TChunk>& Chunks) {
    QString Out;
    for (const TChunk& C : Chunks)
        Stamper.Stamp(QString::fromStdU16String(C.Text), C.When, Out);
    return Out;
}

// Each line gets one stamp: the time its first character (or its line end, for an empty
// line) came, not the time of the line end before it.
TEST_F(TimeStampTest, EachLineIsStampedOnceWhenItBegins) {
    const struct {
        const char* Name;
        std::vector<TChunk> Chunks;
        std::u16string Expected;
    } Cases[] = {
        {"lines in one block", {{u"ab\ncd", T1}}, u"[14:03:07.123] ab\n[14:03:07.123] cd"},
        {"a line over two blocks",
         {{u"ab", T1}, {u"c\nd", T2}},
         u"[14:03:07.123] abc\n[14:03:08.124] d"},
        {"the next line begins in the next block",
         {{u"ab\n", T1}, {u"c", T2}},
         u"[14:03:07.123] ab\n[14:03:08.124] c"},
        {"empty lines", {{u"\n\n", T1}}, u"[14:03:07.123] \n[14:03:07.123] \n"},
        {"an empty block", {{u"", T1}, {u"x", T2}}, u"[14:03:08.124] x"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TLineStamper Stamper;
        EXPECT_EQ(stamped(Stamper, C.Chunks).toStdU16String(), C.Expected);
    }
}

TEST_F(TimeStampTest, StampsCanBeSwitchedOffAndTheLineRestarted) {
    TLineStamper Stamper;
    Stamper.SetStamps(false);
    EXPECT_EQ(stamped(Stamper, {{u"ab\nc", T1}}).toStdU16String(), u"ab\nc");
    // Switched on in mid-line: the stamps begin with the next line.
    Stamper.SetStamps(true);
    EXPECT_EQ(stamped(Stamper, {{u"d\ne", T2}}).toStdU16String(), u"d\n[14:03:08.124] e");
    // The view was cleared: what comes next begins a line.
    Stamper.StartLine();
    EXPECT_EQ(stamped(Stamper, {{u"f", T1}}).toStdU16String(), u"[14:03:07.123] f");
}

// With a longest line, the stamper splits where a decoder with that limit splits (a character
// beyond it starts another line, a surrogate pair counts once), and the continuation lines
// get no stamp: what a limited decoder gives equals the unlimited decoder's text through the
// stamper with its stamps off, whatever the bytes.
TEST_F(TimeStampTest, SplitsLongLinesAsTheDisplayDecoderDoes) {
    constexpr int Limit = 7;
    std::mt19937 Random(42);
    const std::string Alphabet[] = {"a",    "\n",      "\r", "\r\n", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                    "\xFF", "\xE2\x82"};
    for (int Round = 0; Round < 200; ++Round) {
        TRxTextDecoder Limited(Limit), Unlimited;
        TLineStamper Stamper(Limit);
        Stamper.SetStamps(false);
        QString Expected, Decoded, Got;
        for (int Block = 0; Block < 5; ++Block) {
            std::string Bytes;
            for (int N = Random() % 20; N > 0; --N)
                Bytes += Alphabet[Random() % std::size(Alphabet)];
            Limited.Decode(Bytes, Expected);
            Decoded.clear();
            Unlimited.Decode(Bytes, Decoded);
            Stamper.Stamp(Decoded, T1, Got);
        }
        ASSERT_EQ(Got.toStdU16String(), Expected.toStdU16String()) << "round " << Round;
    }
    // With stamps: one per received line, none for its continuation.
    TLineStamper Stamper(3);
    EXPECT_EQ(stamped(Stamper, {{u"abcdefg\nh", T1}}).toStdU16String(),
              u"[14:03:07.123] abc\u2028def\u2028g\n[14:03:07.123] h");
}

} // namespace
} // namespace sarnel
