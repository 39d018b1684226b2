/*
 * Checks that a form can be written as text and read back into existing components. Each class
 * publishes a table of properties with getters, setters and stored rules; WriteFormData walks
 * these tables, and ReadFormData matches the text against them. Reading has separate stages: the
 * whole text is checked, the components it names are marked as loading, the values go through the
 * setters, and Loaded runs in the order of the sections. The test classes log their setter and
 * Loaded calls with the loading flag, which makes these stages visible. Errors in the text must
 * leave the form untouched, while errors from setters or Loaded come after changes have begun.
 */
#include "platform/rtl/FormData.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace sarnel {

enum TSpeedTest : std::uint8_t { spSlow, spFast, spTurbo };
enum TEventTest : std::uint8_t { evA, evB, evC };
// The names stand in the order of the enumerators: spFast has the value 1 and its name is at index
// 1. A new enumerator needs its name at the same place.
template <> struct TEnumNames<TSpeedTest> {
    static constexpr std::string_view Names[] = {"spSlow", "spFast", "spTurbo"};
};
template <> struct TEnumNames<TEventTest> {
    static constexpr std::string_view Names[] = {"evA", "evB", "evC"};
};

namespace {

using TEventsTest = Set<TEventTest, 3>;
using TLog = std::vector<std::string>;

// Added to log entries so that a test can tell a call made during loading from one made
// afterwards.
std::string loadingMark(const TComponent& C) {
    return C.ComponentState().Contains(csLoading) ? " (loading)" : "";
}

// A nested settings object, like a port's parity.
class TLineSettings : public TPersistent {
public:
    int Bits() const { return FBits; }
    void SetBits(int V) { FBits = V; }
    bool Check() const { return FCheck; }
    void SetCheck(bool V) { FCheck = V; }

    const TPropertyTable* PublishedProperties() const override {
        // Built on the first call and shared by all objects of the class, so it must hold nothing
        // that belongs to one object. The defaults repeat the initial values of the fields: with
        // Bits at 8 nothing is written, and a reader starting from a new object still ends with 8.
        static const TPublished<TLineSettings> Table =
            TPublished<TLineSettings>()
                .Property("Bits", &TLineSettings::Bits, &TLineSettings::SetBits, Default(8))
                .Property("Check", &TLineSettings::Check, &TLineSettings::SetCheck, Default(false));
        return &Table;
    }

private:
    int FBits = 8;
    bool FCheck = false;
};

// A port-like component with one property of each kind and every stored rule.
class TDevice : public TComponent {
public:
    TDevice(TComponent* AOwner, TLog& ALog) : TComponent(AOwner), Log(ALog) {}

    TSpeedTest Speed() const { return FSpeed; }
    void SetSpeed(TSpeedTest V) {
        Log.push_back(Name() + ".Speed" + loadingMark(*this));
        FSpeed = V;
    }
    const std::string& Port() const { return FPort; }
    void SetPort(const std::string& V) {
        // Refuses before logging or storing, so a failed call leaves no entry and keeps the former
        // port.
        if (V == "BROKEN") throw Exception("device refused");
        Log.push_back(Name() + ".Port" + loadingMark(*this));
        FPort = V;
    }
    bool Active = false;
    char EventChar = '\0';
    TEventsTest Events = TEventsTest::All();
    std::int32_t Custom = 9600; // written only for spTurbo
    int Composite() const { return 0; }
    TLineSettings& Line() { return FLine; }
    bool ThrowInLoaded = false;

    void Loaded() override {
        // The base call clears the loading flag, so the entry logged after it must carry no
        // loading mark.
        TComponent::Loaded();
        Log.push_back("Loaded " + Name() + loadingMark(*this));
        // Thrown after the entry is logged, so the log shows that this Loaded ran although it
        // failed.
        if (ThrowInLoaded) throw Exception("Loaded of " + Name());
    }

    const TPropertyTable* PublishedProperties() const override {
        // Starts from the base table, which contributes Tag, and then adds its own properties in
        // the order in which they are written. Speed, Port and Events have no rule and are written
        // in every case; Active and EventChar only when they differ from their defaults; Custom
        // when its predicate holds; Composite not at all. Line writes the properties of the nested
        // object under its own name.
        static const TPublished<TDevice> Table =
            TPublished<TDevice>(TComponent::PublishedProperties())
                .Property("Speed", &TDevice::Speed, &TDevice::SetSpeed)
                .Property("Port", &TDevice::Port, &TDevice::SetPort)
                .Property(
                    "Active", [](const TDevice& D) { return D.Active; },
                    [](TDevice& D, bool V) { D.Active = V; }, Default(false))
                .Property(
                    "EventChar", [](const TDevice& D) { return D.EventChar; },
                    [](TDevice& D, char V) { D.EventChar = V; }, Default('\0'))
                .Property(
                    "Events", [](const TDevice& D) { return D.Events; },
                    [](TDevice& D, TEventsTest V) { D.Events = V; })
                .Property(
                    "Custom", [](const TDevice& D) { return D.Custom; },
                    [](TDevice& D, std::int32_t V) { D.Custom = V; },
                    StoredWhen([](const TDevice& D) { return D.FSpeed == spTurbo; }))
                .Property(
                    "Composite", &TDevice::Composite, [](TDevice&, int) {}, NeverStored)
                .Object("Line", &TDevice::Line);
        return &Table;
    }

private:
    TLog& Log;
    TSpeedTest FSpeed = spSlow;
    std::string FPort = "COM1";
    TLineSettings FLine;
};

// A control that follows a device it does not own.
class TLamp : public TComponent {
public:
    TLamp(TComponent* AOwner, TLog& ALog) : TComponent(AOwner), Log(ALog) {}

    TDevice* Device() const { return FDevice; }
    void SetDevice(TDevice* V) {
        // Logs the state of the lamp and that of the device it is given, which shows whether both
        // were marked as loading before the first value was applied.
        Log.push_back(Name() + ".Device" + loadingMark(*this) +
                      (V && V->ComponentState().Contains(csLoading) ? " device loading" : ""));
        FDevice = V;
    }
    void Loaded() override {
        TComponent::Loaded();
        Log.push_back("Loaded " + Name());
    }

    const TPropertyTable* PublishedProperties() const override {
        static const TPublished<TLamp> Table =
            TPublished<TLamp>(TComponent::PublishedProperties())
                .Reference("Device", &TLamp::Device, &TLamp::SetDevice);
        return &Table;
    }

private:
    TLog& Log;
    TDevice* FDevice = nullptr;
};

class TWindow : public TComponent {
public:
    TWindow() : TComponent(nullptr) {
        SetName("Main");
        // The lamp comes before the device it may refer to, so in the written text its reference
        // points forward to a later section.
        Lamp = &NewComponent<TLamp>(*this, Log);
        Lamp->SetName("Lamp1");
        Device = &NewComponent<TDevice>(*this, Log);
        Device->SetName("Dev");
        NewComponent<TComponent>(*this); // unnamed: not part of the form
        Log.clear();
    }
    void Loaded() override {
        TComponent::Loaded();
        Log.push_back("Loaded " + Name());
    }

    // The children hold a reference to this log, but the base class destroys them after this
    // member is gone. Their destructors must therefore not write to it.
    TLog Log;
    TLamp* Lamp;
    TDevice* Device;
};

// What a new TWindow writes. Tag, Active, EventChar and both properties of Line are at their
// defaults and left out, Custom is left out because Speed is not spTurbo, and the unnamed
// component has no section.
const char* const FreshForm = "[Main: TWindow]\n"
                              "[Lamp1: TLamp]\n"
                              "Device = nil\n"
                              "[Dev: TDevice]\n"
                              "Speed = spSlow\n"
                              "Port = \"COM1\"\n"
                              "Events = [evA, evB, evC]\n";

TEST(FormDataTest, WritesOnlyWhatTheStoredRulesSay) {
    TWindow W;
    EXPECT_EQ(WriteFormData(W), FreshForm);

    // Custom still has its initial 9600 and is written all the same, because its rule looks at
    // Speed and not at its own value.
    W.Device->SetSpeed(spTurbo); // the predicate now stores Custom
    W.Device->Line().SetCheck(true);
    W.Device->Active = true;
    W.SetTag(-4);
    EXPECT_EQ(WriteFormData(W), "[Main: TWindow]\n"
                                "Tag = -4\n"
                                "[Lamp1: TLamp]\n"
                                "Device = nil\n"
                                "[Dev: TDevice]\n"
                                "Speed = spTurbo\n"
                                "Port = \"COM1\"\n"
                                "Active = True\n"
                                "Events = [evA, evB, evC]\n"
                                "Custom = 9600\n"
                                "Line.Check = True\n");
}

TEST(FormDataTest, WrittenFormReadsBackToTheSameComponents) {
    TWindow A;
    A.Device->SetSpeed(spTurbo);
    // The quote, the backslash and the line break must all be escaped, since a property has to fit
    // on one line.
    A.Device->SetPort("odd \"name\" \\ with\nnewline");
    A.Device->EventChar = '\x11';
    A.Device->Events = {evB};
    A.Device->Custom = -1;
    A.Device->Line().SetBits(7);
    A.Lamp->SetDevice(A.Device);
    const std::string Text = WriteFormData(A);

    TWindow B;
    ReadFormData(B, Text);
    // Comparing the texts covers every stored property at once; the checks below look at the
    // values themselves, in case writing and reading share an error.
    EXPECT_EQ(WriteFormData(B), Text);
    EXPECT_EQ(B.Device->Port(), A.Device->Port());
    EXPECT_EQ(B.Device->EventChar, '\x11');
    EXPECT_EQ(B.Device->Events, TEventsTest{evB});
    EXPECT_EQ(B.Device->Custom, -1);
    EXPECT_EQ(B.Device->Line().Bits(), 7);
    EXPECT_EQ(B.Lamp->Device(), B.Device); // resolved within B, not A
}

TEST(FormDataTest, ReadingAppliesThroughSettersWhileLoadingThenRunsLoadedInOrder) {
    TWindow W;
    // Mixes what the reader has to tolerate: a comment, an empty line, CRLF endings, extra blanks,
    // names in another case and a last line without an end. The lamp also names a device whose
    // section comes later.
    ReadFormData(W, "# comment\r\n"
                    "\r\n"
                    "  [ Main : TWindow ]  \r\n"
                    "[lamp1: TLamp]\r\n"
                    "  Device   =   dev  \r\n"
                    "[Dev: TDevice]\r\n"
                    "Port = \"COM7\"\r\n"
                    "Speed = spFast");
    // The first entry shows the device already loading although its section has not been reached.
    // The values follow the order of the text, not of the property table: Port comes before Speed
    // here. All values are set before the first Loaded runs.
    EXPECT_EQ(W.Log, (TLog{"Lamp1.Device (loading) device loading", "Dev.Port (loading)",
                           "Dev.Speed (loading)", "Loaded Main", "Loaded Lamp1", "Loaded Dev"}));
    EXPECT_EQ(W.Lamp->Device(), W.Device);
    EXPECT_EQ(W.Device->Speed(), spFast);
    EXPECT_EQ(W.Device->Port(), "COM7");
    for (const TComponent* C : {static_cast<TComponent*>(&W), static_cast<TComponent*>(W.Lamp),
                                static_cast<TComponent*>(W.Device)})
        EXPECT_TRUE(C->ComponentState().Empty());
}

TEST(FormDataTest, OnlyTheComponentsReadAreLoaded) {
    TWindow W;
    ReadFormData(W, "[Main: TWindow]\nTag = 2\n");
    EXPECT_EQ(W.Tag(), 2);
    // The lamp and the device have no section, so they are neither marked nor told that loading is
    // over.
    EXPECT_EQ(W.Log, TLog{"Loaded Main"});
}

TEST(FormDataTest, BadFormDataNamesTheLineAndAppliesNothing) {
    const struct {
        const char* Text;
        int Line;
        const char* Message;
    } Cases[] = {
        {"", 1, "form data holds no component"},
        {"Tag = 1\n", 1, "property outside a section"},
        {"[Dev: TDevice]\n", 1, "the first section must be the root [Main: TWindow]"},
        {"[Main: TForm]\n", 1, "the first section must be the root [Main: TWindow]"},
        {"[Main TWindow]\n", 1, "expected [Name: Class]"},
        {"[Main: TWindow\n", 1, "expected [Name: Class]"},
        {"[Main: TWindow]\n[Nope: TDevice]\n", 2, "no component named 'Nope' in TWindow"},
        {"[Main: TWindow]\n[Dev: TLamp]\n", 2, "component 'Dev' is a TDevice, not a TLamp"},
        {"[Main: TWindow]\n[Dev: TDevice]\n[dev: TDevice]\n", 3, "component 'dev' appears twice"},
        {"[Main: TWindow]\n[main: TWindow]\n", 2, "component 'main' appears twice"},
        {"[Main: TWindow]\n[Dev: TDevice]\nSpeed\n", 3, "expected Name = value"},
        {"[Main: TWindow]\n[Dev: TDevice]\nBaud = spFast\n", 3,
         "unknown property 'Baud' of TDevice"},
        {"[Main: TWindow]\n[Dev: TDevice]\nSpeed = spWarp\n", 3, "'Speed': unknown value 'spWarp'"},
        {"[Main: TWindow]\n[Dev: TDevice]\nSpeed = spFast\nSpeed = spSlow\n", 4,
         "property 'Speed' is set twice"},
        {"[Main: TWindow]\n[Dev: TDevice]\nPort = COM2\n", 3,
         "'Port': expected a text in double quotes"},
        {"[Main: TWindow]\n[Dev: TDevice]\nEvents = [evA, evD]\n", 3,
         "'Events': unknown value 'evD'"},
        {"[Main: TWindow]\n[Dev: TDevice]\nCustom = 99999999999\n", 3,
         "'Custom': number out of range"},
        {"[Main: TWindow]\n[Dev: TDevice]\nEventChar = \"ab\"\n", 3,
         "'EventChar': expected exactly one character"},
        {"[Main: TWindow]\n[Dev: TDevice]\nLine = 3\n", 3,
         "'Line' is an object: set its properties as Line.Name"},
        {"[Main: TWindow]\n[Dev: TDevice]\nLine.Parity = 3\n", 3,
         "unknown property 'Parity' of TLineSettings"},
        {"[Main: TWindow]\n[Dev: TDevice]\nSpeed.Bits = 3\n", 3, "'Speed' holds no object"},
        {"[Main: TWindow]\n[Lamp1: TLamp]\nDevice = Ghost\n", 3,
         "'Device': no component named 'Ghost' in the form"},
        {"[Main: TWindow]\n[Lamp1: TLamp]\nDevice = Main\n", 3,
         "'Device': component 'Main' is a TWindow, not a component of the right class"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Text);
        // A new window for each case, so that no case can affect the next.
        TWindow W;
        const std::string Before = WriteFormData(W);
        try {
            ReadFormData(W, C.Text);
            ADD_FAILURE() << "accepted";
        } catch (const EFormDataError& E) {
            EXPECT_EQ(E.Line(), C.Line);
            EXPECT_EQ(E.Message(), "line " + std::to_string(C.Line) + ": " + C.Message);
        }
        EXPECT_EQ(WriteFormData(W), Before);
        // The text alone would not show each mistake: if Speed were set to spFast and then back to
        // spSlow, the form would look unchanged. The empty log proves that no logging setter was
        // called.
        EXPECT_TRUE(W.Log.empty());
        EXPECT_TRUE(W.Device->ComponentState().Empty());
    }
}

TEST(FormDataTest, ErrorAfterValidLinesAppliesNone) {
    TWindow W;
    EXPECT_THROW(ReadFormData(W, "[Main: TWindow]\nTag = 5\n[Dev: TDevice]\nSpeed = spFast\n"
                                 "Port = \"COM9\"\nActive = yes\n"),
                 EFormDataError);
    EXPECT_EQ(W.Tag(), 0);
    EXPECT_EQ(WriteFormData(W), FreshForm);
}

TEST(FormDataTest, SetterFailureStopsLoadingAndClearsTheFlag) {
    TWindow W;
    // BROKEN is a valid text, so checking the form finds nothing wrong; the refusal comes from the
    // setter, when Speed has already been applied.
    EXPECT_THROW(ReadFormData(W, "[Main: TWindow]\n[Dev: TDevice]\nSpeed = spFast\n"
                                 "Port = \"BROKEN\"\n[Lamp1: TLamp]\nDevice = Dev\n"),
                 Exception);
    EXPECT_EQ(W.Log, TLog{"Dev.Speed (loading)"}); // no later value, no Loaded
    EXPECT_EQ(W.Lamp->Device(), nullptr);
    // The flag must also be cleared on components whose values were not reached, such as the lamp.
    EXPECT_TRUE(W.ComponentState().Empty());
    EXPECT_TRUE(W.Device->ComponentState().Empty());
    EXPECT_TRUE(W.Lamp->ComponentState().Empty());
}

TEST(FormDataTest, FailingLoadedLetsTheOthersRunAndTravelsOn) {
    TWindow W;
    W.Device->ThrowInLoaded = true;
    try {
        // The device comes before the lamp here, so its Loaded fails while the lamp still waits
        // for its own call. The exception may only travel on after that call.
        ReadFormData(W, "[Main: TWindow]\n[Dev: TDevice]\n[Lamp1: TLamp]\n");
        ADD_FAILURE() << "no error";
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Loaded of Dev");
    }
    EXPECT_EQ(W.Log, (TLog{"Loaded Main", "Loaded Dev", "Loaded Lamp1"}));
    EXPECT_TRUE(W.Lamp->ComponentState().Empty());
}

TEST(FormDataTest, AReferenceOutsideTheFormCannotBeWritten) {
    TWindow W;
    TLog Log;
    TDevice Stranger(nullptr, Log);
    Stranger.SetName("Dev"); // same name as the form's own device, still not it
    // A reference is written as a name. Judged by name alone this one would pass, and reading the
    // text would then link the lamp to the form's own device.
    W.Lamp->SetDevice(&Stranger);
    EXPECT_THROW(WriteFormData(W), EFormDataError);
}

} // namespace
} // namespace sarnel
