#include "controls/ComLed.h"

#include "resources/Resources.h"
#include "serial/SarnelError.h"
#include "tests/controls/ControlsFixture.h"

#include <QAccessible>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

namespace sarnel {
namespace {

using test::PumpUntil;

class ComLedTest : public test::ControlsTest {
protected:
    ComLedTest() {
        Led->OnChange = [this, Self = Led.get()](TObject* Sender, TLedState State) {
            EXPECT_EQ(Sender, static_cast<TObject*>(Self));
            Changes.push_back(State);
        };
    }

    test::TManualClock Clock; // the lamps' ring timers count on it
    std::vector<TLedState> Changes;
    // Destroyed before the port, as a window's lamps would unlink themselves.
    std::unique_ptr<test::TTestPort> Port = NewPort();
    std::unique_ptr<TComLed> Led = std::make_unique<TComLed>();
};

TEST_F(ComLedTest, UnlinkedStateNotifiesEveryWriteEvenUnchanged) {
    Led->SetState(lsOn);
    Led->SetState(lsOn);
    EXPECT_EQ(Changes, (std::vector{lsOn, lsOn}));
    EXPECT_EQ(Led->State(), lsOn);
}

TEST_F(ComLedTest, LinkedToClosedPortKeepsStateRefusesWritesAndGoesOffWhenUnlinked) {
    Led->SetState(lsOn);
    Changes.clear();
    Led->SetSarnel(Port.get());
    Led->SetSarnel(Port.get()); // the same port again: nothing at all
    EXPECT_TRUE(Changes.empty());
    EXPECT_EQ(Led->State(), lsOn);

    try {
        Led->SetState(lsOff);
        FAIL() << "State was written while linked";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrLedState);
        EXPECT_EQ(E.SystemErrorCode(), -1);
    }
    EXPECT_EQ(Led->State(), lsOn);

    Led->SetSarnel(nullptr);
    EXPECT_EQ(Changes, (std::vector{lsOff}));
    EXPECT_EQ(Port->Links().size(), 0u);
}

// Linking to an open port reads the signal at once; pulse and activity signals read off.
TEST_F(ComLedTest, LinkingToOpenPortReadsTheSignal) {
    struct Case {
        TComLedSignal Signal;
        TRTSFlowControl Rts;
        TLedState Expected;
    };
    const Case Cases[] = {
        {lsConn, rtsDisable, lsOn}, {lsCTS, rtsEnable, lsOn}, {lsCTS, rtsDisable, lsOff},
        {lsRing, rtsEnable, lsOff}, {lsRx, rtsEnable, lsOff}, {lsTx, rtsEnable, lsOff},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(static_cast<int>(C.Signal));
        Port->FlowControl().SetControlRTS(C.Rts);
        Port->OpenPort();
        TComLed Lamp;
        Lamp.SetLedSignal(C.Signal);
        Lamp.SetState(C.Expected == lsOn ? lsOff : lsOn);
        std::vector<TLedState> Seen;
        Lamp.OnChange = [&](TObject*, TLedState S) { Seen.push_back(S); };
        Lamp.SetSarnel(Port.get());
        EXPECT_EQ(Seen, (std::vector{C.Expected}));
        Lamp.OnChange = nullptr;
        Lamp.SetSarnel(nullptr);
        Port->ClosePort();
    }
}

// Each signal listens to its own notice and to no other.
TEST_F(ComLedTest, EachSignalHearsExactlyItsOwnNotice) {
    const TLinkNotice Own[] = {lnConnected, lnCTS, lnDSR, lnRLSD, lnRing, lnRx, lnTx};
    Led->SetSarnel(Port.get());
    for (int S = lsConn; S <= lsTx; ++S) {
        Led->SetLedSignal(static_cast<TComLedSignal>(S));
        for (int N = lnConnected; N <= lnRxFlag; ++N) {
            SCOPED_TRACE(testing::Message() << "signal " << S << ", notice " << N);
            Changes.clear();
            const auto Notice = static_cast<TLinkNotice>(N);
            Port->SignalLinks(Notice, true);
            Port->PulseLinks(Notice);
            const bool Heard = Notice == Own[S];
            EXPECT_EQ(Changes, Heard ? std::vector{lsOn} : std::vector<TLedState>{});
            if (Heard && Notice != lnRing) {
                Port->SignalLinks(Notice, false);
                EXPECT_EQ(Led->State(), lsOff);
            }
            if (Notice == lnRing) Clock.Advance(Led->RingDuration());
        }
    }
}

// The repaint the new state asks for, and anything else pending, is handled before the
// lamp returns to the port.
TEST_F(ComLedTest, SignalChangeHandlesPendingMessagesBeforeReturning) {
    bool Ran = false;
    QTimer::singleShot(0, [&] { Ran = true; });
    Led->SignalChanged(Port.get(), true);
    EXPECT_TRUE(Ran);
    EXPECT_EQ(Led->State(), lsOn);
}

TEST_F(ComLedTest, ConnectionLampFollowsOpenAndClose) {
    Led->SetSarnel(Port.get());
    Port->OpenPort();
    EXPECT_EQ(Led->State(), lsOn);
    Port->ClosePort();
    EXPECT_EQ(Led->State(), lsOff);
    EXPECT_EQ(Changes, (std::vector{lsOn, lsOff}));
}

// The plug feeds CTS from RTS; the change event reaches the lamp through the event thread.
TEST_F(ComLedTest, FollowsCtsWhenThePlugsRtsChanges) {
    Led->SetLedSignal(lsCTS);
    Led->SetSarnel(Port.get());
    Port->OpenPort();
    ASSERT_EQ(Led->State(), lsOff);

    Port->FlowControl().SetControlRTS(rtsEnable);
    EXPECT_TRUE(PumpUntil([&] { return Led->State() == lsOn; }));
    Port->FlowControl().SetControlRTS(rtsDisable);
    EXPECT_TRUE(PumpUntil([&] { return Led->State() == lsOff; }));

    // A new signal is not read at once: the CTS state stays until DSR reports.
    Port->FlowControl().SetControlRTS(rtsEnable);
    ASSERT_TRUE(PumpUntil([&] { return Led->State() == lsOn; }));
    Led->SetLedSignal(lsDSR);
    EXPECT_EQ(Led->State(), lsOn);
    Port->FlowControl().SetControlDTR(dtrEnable);
    Port->FlowControl().SetControlDTR(dtrDisable);
    EXPECT_TRUE(PumpUntil([&] { return Led->State() == lsOff; }));
}

// A screen reader hears the lamp's signal and state in its name.
TEST_F(ComLedTest, AccessibleNameCarriesTheSignalAndItsState) {
    const auto name = [this] {
        return QAccessible::queryAccessibleInterface(Led.get())->text(QAccessible::Name);
    };
    EXPECT_EQ(name(), "Connection: off");
    Led->SetLedSignal(lsCTS);
    EXPECT_EQ(name(), "CTS: off");
    Led->SetSarnel(Port.get());
    Port->OpenPort();
    Port->FlowControl().SetControlRTS(rtsEnable);
    EXPECT_TRUE(PumpUntil([&] { return Led->State() == lsOn; }));
    EXPECT_EQ(name(), "CTS: on");
    Port->ClosePort();
    EXPECT_EQ(name(), "CTS: off");
}

class ComLedRingTest : public ComLedTest {
protected:
    ComLedRingTest() {
        Led->SetLedSignal(lsRing);
        Led->SetSarnel(Port.get());
        Port->OpenPort();
        Changes.clear();
    }
    // One ring through the plug, handled once the lamp has heard it.
    void Ring() {
        const std::size_t Before = Changes.size();
        Plug.PulseRing();
        ASSERT_TRUE(PumpUntil([&] { return Changes.size() > Before; }));
    }
};

TEST_F(ComLedRingTest, LampGoesDarkOneDurationAfterTheRingThatLitIt) {
    Ring();
    EXPECT_EQ(Led->State(), lsOn);
    Clock.Advance(600);
    Ring(); // while lit: neither restarts nor extends
    Clock.Advance(399);
    EXPECT_EQ(Led->State(), lsOn);
    Clock.Advance(1);
    EXPECT_EQ(Led->State(), lsOff);

    Ring(); // the next ring lights it again, for a full duration
    Clock.Advance(999);
    EXPECT_EQ(Led->State(), lsOn);
    Clock.Advance(1);
    EXPECT_EQ(Led->State(), lsOff);
    EXPECT_EQ(Changes, (std::vector{lsOn, lsOn, lsOff, lsOn, lsOff}));
}

TEST_F(ComLedRingTest, ZeroDurationKeepsTheLampLit) {
    Led->SetRingDuration(0);
    Ring();
    Clock.Advance(24 * 3600 * 1000);
    EXPECT_EQ(Led->State(), lsOn);
}

TEST_F(ComLedTest, RingTimerRunsOnTheQtLoop) {
    TTimerClock* Manual = SetTimerClock(nullptr);
    TComLed Lamp;
    SetTimerClock(Manual);
    Lamp.SetRingDuration(1);
    Lamp.RingDetected(Port.get());
    EXPECT_EQ(Lamp.State(), lsOn);
    EXPECT_TRUE(PumpUntil([&] { return Lamp.State() == lsOff; }));
}

TEST_F(ComLedTest, DestroyingALinkedLampReportsOff) {
    Led->SetSarnel(Port.get());
    Port->OpenPort();
    Led.reset();
    EXPECT_EQ(Changes, (std::vector{lsOn, lsOff}));
    EXPECT_TRUE(Port->Links().empty());
}

TEST_F(ComLedTest, FreeingThePortUnlinksTheLamp) {
    Led->SetSarnel(Port.get());
    Port->OpenPort();
    Changes.clear();
    Port.reset();
    EXPECT_EQ(Led->Sarnel(), nullptr);
    EXPECT_EQ(Changes.back(), lsOff);
    Led->SetState(lsOn); // free again
}

// Paints a lamp on a panel of a colour no lamp picture uses, and reads the pixels back.
class ComLedPaintTest : public ComLedTest {
protected:
    ComLedPaintTest() {
        Panel.setAutoFillBackground(true);
        QPalette Colours = Panel.palette();
        Colours.setColor(QPalette::Window, PanelColour);
        Panel.setPalette(Colours);
        Panel.resize(45, 45);
        Lamp = new TComLed(&Panel); // the panel owns it
        Lamp->move(10, 10);
        Panel.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Panel));
    }

    QImage PaintedOnPanel() {
        return Panel.grab(QRect(10, 10, 25, 25)).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // The picture drawn centred at (5, 5) of a 25 x 25 lamp, its panel-grey showing Under.
    static void ExpectPicture(const QImage& Shown, const QImage& Picture, QRgb Under) {
        ASSERT_EQ(Shown.size(), QSize(25, 25));
        const QRgb Key = Picture.pixel(0, Picture.height() - 1);
        for (int Y = 0; Y < 25; ++Y)
            for (int X = 0; X < 25; ++X) {
                const bool Inside = X >= 5 && X < 20 && Y >= 5 && Y < 20;
                const QRgb Source = Inside ? Picture.pixel(X - 5, Y - 5) : Key;
                const QRgb Expected = Source == Key ? Under : Source;
                ASSERT_EQ(Shown.pixel(X, Y), Expected) << "at " << X << ", " << Y;
            }
    }

    static QImage Picture(const char* Name) {
        return QImage(LampPicturePath(Name)).convertToFormat(QImage::Format_RGB32);
    }

    const QRgb PanelColour = qRgb(255, 0, 255);
    QWidget Panel;
    TComLed* Lamp = nullptr;
};

TEST_F(ComLedPaintTest, FirstPaintShowsRedOffCentredWithThePanelShowingThrough) {
    ExpectPicture(PaintedOnPanel(), Picture("LEDREDOFF"), PanelColour);
}

TEST_F(ComLedPaintTest, DisabledLampShowsOffButKeepsItsState) {
    std::vector<TLedState> Seen;
    Lamp->OnChange = [&](TObject*, TLedState S) { Seen.push_back(S); };
    Lamp->SetKind(lkGreenLight);
    Lamp->SetState(lsOn);
    ExpectPicture(PaintedOnPanel(), Picture("LEDGREENON"), PanelColour);
    Lamp->setEnabled(false);
    ExpectPicture(PaintedOnPanel(), Picture("LEDGREENOFF"), PanelColour);
    Lamp->SetState(lsOn);
    EXPECT_EQ(Lamp->State(), lsOn);
    EXPECT_EQ(Seen, (std::vector{lsOn, lsOn}));
    Lamp->setEnabled(true);
    ExpectPicture(PaintedOnPanel(), Picture("LEDGREENON"), PanelColour);
}

TEST_F(ComLedPaintTest, CustomKindKeepsPicturesUntilGlyphsAreWritten) {
    Lamp->SetKind(lkBlueLight);
    QPixmap Square(3, 3);
    Square.fill(Qt::black);
    Lamp->SetGlyphOn(Square); // ignored: a built-in kind
    Lamp->SetKind(lkCustom);
    Lamp->SetState(lsOn);
    ExpectPicture(PaintedOnPanel(), Picture("LEDBLUEON"), PanelColour);

    // An 11 x 11 white square with a black border: the border (the bottom-left colour) is
    // not painted.
    QImage Glyph(11, 11, QImage::Format_RGB32);
    Glyph.fill(Qt::black);
    for (int Y = 1; Y < 10; ++Y)
        for (int X = 1; X < 10; ++X)
            Glyph.setPixel(X, Y, qRgb(255, 255, 255));
    Lamp->SetGlyphOn(QPixmap::fromImage(Glyph));
    const QImage Shown = PaintedOnPanel();
    EXPECT_EQ(Shown.pixel(12, 12), qRgb(255, 255, 255));
    EXPECT_EQ(Shown.pixel(7, 7), PanelColour); // the glyph's border
    EXPECT_EQ(Shown.pixel(8, 8), qRgb(255, 255, 255));

    Lamp->SetGlyphOff(QPixmap()); // an empty picture draws nothing
    Lamp->SetState(lsOff);
    const QImage Empty = PaintedOnPanel();
    for (int Y = 0; Y < 25; ++Y)
        for (int X = 0; X < 25; ++X)
            ASSERT_EQ(Empty.pixel(X, Y), PanelColour);
}

} // namespace
} // namespace sarnel
