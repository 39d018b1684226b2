/*
 * Saves a port's settings to an INI file or the registry, restores them, and checks both the
 * port's values and what reaches the simulated plugs. The fixture supplies a scratch directory, a
 * registry sandbox and a port named "Sarnel"; that name is the INI section and the last part of
 * the registry key. A test either saves and inspects the store, or writes INI text by hand,
 * restores it and counts the plug's calls. Cases that hold for both stores run once per store. The
 * others pin down one store's own rules, above all what a missing value does.
 */
#include "serial/Persistence.h"

#include "platform/comm/LoopControl.h"
#include "platform/store/IniFile.h"
#include "platform/store/Registry.h"
#include "serial/CustomSarnel.h"
#include "serial/SarnelError.h"
#include "tests/platform/store/RegistrySandbox.h"
#include "tests/platform/store/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sarnel {
namespace {

namespace fs = std::filesystem;
using win::LoopControl;

// A port stores only the basic group until told otherwise, so a test that needs all the keys has
// to set this first.
const TSettingsGroups allGroups = TSettingsGroups::All();

// Every key in processing order, as a complete save with the custom speed writes them.
const std::vector<std::string> allKeys{
    "Port",
    "BaudRate",
    "CustomBaudRate",
    "StopBits",
    "DataBits",
    "Parity",
    "FlowControl",
    "EventChar",
    "DiscardNull",
    "Parity.Check",
    "Parity.Replace",
    "Parity.ReplaceChar",
    "Buffer.OutputSize",
    "Buffer.InputSize",
    "Timeouts.ReadInterval",
    "Timeouts.ReadTotalConstant",
    "Timeouts.ReadTotalMultiplier",
    "Timeouts.WriteTotalConstant",
    "Timeouts.WriteTotalMultiplier",
    "FlowControl.ControlRTS",
    "FlowControl.ControlDTR",
    "FlowControl.DSRSensitivity",
    "FlowControl.OutCTSFlow",
    "FlowControl.OutDSRFlow",
    "FlowControl.TxContinueOnXoff",
    "FlowControl.XonXoffIn",
    "FlowControl.XonXoffOut",
    "FlowControl.XoffChar",
    "FlowControl.XonChar",
};

// Every stored setting of a port, readable in a failure message.
std::string describe(const TCustomSarnel& P) {
    std::ostringstream s;
    const auto& f = P.FlowControl();
    // Characters and enumerations go through int, so that a '\0' or '\xFF' shows as a number in a
    // failure message. The FlowControl composite is left out because it follows from the flags
    // listed here.
    s << "Port=" << P.Port() << " BaudRate=" << int(P.BaudRate())
      << " Custom=" << P.CustomBaudRate() << " StopBits=" << int(P.StopBits())
      << " DataBits=" << int(P.DataBits()) << " Parity=" << int(P.Parity().Bits())
      << " Check=" << P.Parity().Check() << " Replace=" << P.Parity().Replace()
      << " ReplaceChar=" << int(P.Parity().ReplaceChar()) << " EventChar=" << int(P.EventChar())
      << " DiscardNull=" << P.DiscardNull() << " In=" << P.Buffer().InputSize()
      << " Out=" << P.Buffer().OutputSize() << " RI=" << P.Timeouts().ReadInterval()
      << " RTC=" << P.Timeouts().ReadTotalConstant()
      << " RTM=" << P.Timeouts().ReadTotalMultiplier()
      << " WTC=" << P.Timeouts().WriteTotalConstant()
      << " WTM=" << P.Timeouts().WriteTotalMultiplier() << " RTS=" << int(f.ControlRTS())
      << " DTR=" << int(f.ControlDTR()) << " DSRSens=" << f.DSRSensitivity()
      << " CTS=" << f.OutCTSFlow() << " DSR=" << f.OutDSRFlow()
      << " TxCont=" << f.TxContinueOnXoff() << " XIn=" << f.XonXoffIn()
      << " XOut=" << f.XonXoffOut() << " Xoff=" << int(f.XoffChar()) << " Xon=" << int(f.XonChar());
    return s.str();
}

// Values off every default, with characters that an INI line could misread.
void setEverySetting(TCustomSarnel& P) {
    // Both callers pass a closed port, so these values are only stored and no device has to accept
    // them.
    P.SetPort("LOOPBACK2");
    // Without the custom speed a save leaves out CustomBaudRate, and 31250 would never make the
    // round trip.
    P.SetBaudRate(brCustom);
    P.SetCustomBaudRate(31250);
    P.SetStopBits(sbTwoStopBits);
    P.SetDataBits(dbSeven);
    // In an INI file ';' can start a comment, '=' ends a key, and '#' opens the numeric form of a
    // character, such as #17.
    P.SetEventChar(';');
    P.SetDiscardNull(true);
    P.Parity().SetBits(prMark);
    P.Parity().SetCheck(true);
    P.Parity().SetReplace(true);
    // Lies outside ASCII and is negative where char is signed, so a lost sign or a changed
    // encoding would show.
    P.Parity().SetReplaceChar('\xFF');
    // Both sizes are even, since the setter lowers odd ones, and they differ so that swapped keys
    // would show.
    P.Buffer().SetInputSize(4096);
    P.Buffer().SetOutputSize(2048);
    P.Timeouts().SetReadInterval(20);
    // The five timeouts all differ, for the same reason; -1 and 0 also cover a negative number and
    // a zero.
    P.Timeouts().SetReadTotalConstant(-1);
    P.Timeouts().SetReadTotalMultiplier(3);
    P.Timeouts().SetWriteTotalConstant(0);
    P.Timeouts().SetWriteTotalMultiplier(7);
    auto& f = P.FlowControl();
    f.SetControlRTS(rtsToggle);
    f.SetControlDTR(dtrHandshake);
    f.SetDSRSensitivity(true);
    f.SetOutCTSFlow(true);
    f.SetOutDSRFlow(true);
    f.SetTxContinueOnXoff(true);
    f.SetXonXoffIn(true);
    // Opposite to XonXoffIn, so that mixing up the two directions cannot go unnoticed.
    f.SetXonXoffOut(false);
    f.SetXoffChar('=');
    f.SetXonChar('#');
}

// Only ESarnel is caught. An exception of another type passes through and fails the test, which is
// how a cause that was not converted into the port's own error shows up.
void expectFailure(const std::function<void()>& Call, int Code, const char* Message) {
    try {
        Call();
        ADD_FAILURE() << "no exception, expected code " << Code;
    } catch (const ESarnel& e) {
        EXPECT_EQ(e.FailureCode(), Code);
        // There is no system code even when a device call caused the failure:
        // FailingFinalConfigurationIsCode17 makes SetCommState fail with 31 and still expects -1
        // here.
        EXPECT_EQ(e.SystemErrorCode(), -1);
        EXPECT_EQ(e.Message(), Message);
    }
}

// One code and text cover the save failures tested here: an INI file in a missing directory, an
// exception from a derived port and a registry path without a key.
void expectStoreFailure(const std::function<void()>& Call) {
    expectFailure(Call, ErrStoreSettings, "Failed to store settings");
}

// The load side likewise covers an exception from a derived port, a device that refuses the final
// configuration, missing registry integers and a registry path without a key.
void expectLoadFailure(const std::function<void()>& Call) {
    expectFailure(Call, ErrLoadSettings, "Failed to load settings");
}

// A scratch directory for the INI files, and both registry roots in a sandbox of the test's own
// (a temporary tree, or a key of the real registry on Windows).
class PersistenceTest : public ::testing::Test {
protected:
    // The name must be set before any save or restore, as it selects the section or key.
    // LoopControl::For gives the plug shared under that name, so counts and faults left by an
    // earlier test are cleared here.
    void SetUp() override {
        Port.SetName("Sarnel");
        for (const char* plug : {"LOOPBACK", "LOOPBACK2"}) {
            LoopControl::For(plug).Reset();
            LoopControl::For(plug).SetPacing(false);
        }
    }

    // Also runs when an ASSERT ends a test early. It knows only the fixture's port; a test that
    // opens a port of its own closes it itself.
    void TearDown() override {
        if (Port.Connected()) Port.ClosePort();
    }

    std::string IniPath() const { return (FDir / "port.ini").string(); }
    // Both root keys empty again, and no INI file.
    void ClearStores() {
        // Called between two saves of one test, so that the names listed afterwards come from the
        // second save alone. A CustomBaudRate left by the first could otherwise pass for a new
        // one.
        Registry.Clear();
        // Removing a file that does not exist is no error, so this also serves the registry runs.
        fs::remove(IniPath());
    }

    // The temporary stream replaces the old content and is closed at the end of the statement, so
    // a restore that follows reads the complete text.
    void WriteIni(const std::string& Content) const { std::ofstream(IniPath()) << Content; }

    // No event thread: these tests look at settings, not at events.
    void OpenOn(const std::string& Name) {
        // Comes before the open because an open port takes a new event set only at its next open.
        Port.SetEvents({});
        Port.SetPort(Name);
        Port.OpenPort();
        ASSERT_TRUE(Port.Connected());
    }

    // Names of what a save wrote, in the order the store keeps them.
    std::vector<std::string> SavedKeys(TSettingsStore Store) const {
        if (Store == ssIniFile) return TIniFile(IniPath()).ReadSection("Sarnel");
        TRegistry registry;
        // Relies on HKEY_CURRENT_USER being the default root, which matches StorePath. This is an
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(registry.OpenKey("Software\\Test\\Sarnel", false));
        return registry.GetValueNames();
    }

    // The names a save wrote, in their order where the store keeps it (the system registry
    // lists values in its own).
    void ExpectSavedKeys(TSettingsStore Store, std::vector<std::string> Expected) const {
        std::vector<std::string> saved = SavedKeys(Store);
        // Sorting both lists gives up only the order; a missing, extra or repeated name still
        // fails the comparison.
        if (Store == ssRegistry && !Registry.KeepsWriteOrder()) {
            std::sort(saved.begin(), saved.end());
            std::sort(Expected.begin(), Expected.end());
        }
        EXPECT_EQ(saved, Expected);
    }

    // The registry path stops one level above the values: the port appends its name, giving
    // Software\Test\Sarnel, the key SavedKeys opens.
    std::string StorePath(TSettingsStore Store) const {
        return Store == ssIniFile ? IniPath() : "HKEY_CURRENT_USER\\Software\\Test";
    }

    // The order matters: FDir is initialized from Dir, and Port comes last so that it is destroyed
    // while the directory and the sandbox still exist.
    test::TTempDir Dir;
    fs::path FDir = Dir.Path();
    test::TRegistrySandbox Registry;
    TCustomSarnel Port;
};

class PersistenceStoreTest : public PersistenceTest,
                             public ::testing::WithParamInterface<TSettingsStore> {};

TEST_P(PersistenceStoreTest, DefaultGroupsWriteTheBasicKeys) {
    Port.SetBaudRate(br19200);
    Port.SaveSettings(GetParam(), StorePath(GetParam()));
    ExpectSavedKeys(GetParam(), (std::vector<std::string>{"Port", "BaudRate", "StopBits",
                                                          "DataBits", "Parity", "FlowControl"}));

    // With the custom speed its value follows the speed's text.
    Port.SetBaudRate(brCustom);
    ClearStores();
    Port.SaveSettings(GetParam(), StorePath(GetParam()));
    ExpectSavedKeys(GetParam(),
                    (std::vector<std::string>{"Port", "BaudRate", "CustomBaudRate", "StopBits",
                                              "DataBits", "Parity", "FlowControl"}));
}

// The custom speed gives all 29 names of allKeys. With 2400 the list is the same less
// CustomBaudRate, 28 names in unchanged order.
TEST_P(PersistenceStoreTest, AllGroupsWriteEveryKeyInProcessingOrder) {
    Port.SetStoredGroups(allGroups);
    Port.SetBaudRate(brCustom);
    Port.SaveSettings(GetParam(), StorePath(GetParam()));
    ExpectSavedKeys(GetParam(), allKeys);

    Port.SetBaudRate(br2400);
    ClearStores();
    Port.SaveSettings(GetParam(), StorePath(GetParam()));
    std::vector<std::string> withoutCustom = allKeys;
    std::erase(withoutCustom, "CustomBaudRate");
    ExpectSavedKeys(GetParam(), withoutCustom);
}

TEST_P(PersistenceStoreTest, RestoreGivesBackEverySavedSetting) {
    Port.SetStoredGroups(allGroups);
    setEverySetting(Port);
    Port.SaveSettings(GetParam(), StorePath(GetParam()));

    // The copy starts from the defaults, so each value of setEverySetting that it shows must have
    // come from the store. It needs the same name to find the section or key, and the same groups
    // because a restore reads only those.
    TCustomSarnel copy;
    copy.SetName("Sarnel");
    copy.SetStoredGroups(allGroups);
    copy.RestoreSettings(GetParam(), StorePath(GetParam()));
    EXPECT_EQ(describe(copy), describe(Port));
}

TEST_P(PersistenceStoreTest, RemotePortNamesComeBackAsTheyWere) {
    // The first name has the square brackets that mark a section in an INI file, and both have
    // colons and slashes. The port stays closed, so nothing tries to connect.
    for (const char* Name : {"rfc2217://[::1]:2217", "socket://lab-rack.example:4001"}) {
        SCOPED_TRACE(Name);
        Port.SetPort(Name);
        Port.SaveSettings(GetParam(), StorePath(GetParam()));
        TCustomSarnel copy;
        copy.SetName("Sarnel");
        copy.RestoreSettings(GetParam(), StorePath(GetParam()));
        EXPECT_EQ(copy.Port(), Name);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, PersistenceStoreTest, ::testing::Values(ssIniFile, ssRegistry),
                         [](const auto& info) {
                             // The text becomes part of the test's name, where googletest accepts
                             // only letters, digits and underscores.
                             return info.param == ssIniFile ? "IniFile" : "Registry";
                         });

TEST_F(PersistenceTest, IniValuesAreTheTextForms) {
    Port.SetStoredGroups({sgBasic, sgTimeouts, sgFlowDetails});
    Port.SetBaudRate(brCustom);
    Port.SetCustomBaudRate(250000);
    // Setting the composite also sets its flags, which is why the table expects
    // ControlRTS=Handshake, OutCTSFlow=Yes and XonXoffIn=No. "COM1" is the port's default name, as
    // this test sets none.
    Port.FlowControl().SetFlowControl(fcHardware);
    Port.SaveSettings(ssIniFile, IniPath());
    TIniFile ini(IniPath());
    const struct {
        const char* key;
        const char* text;
    } expected[]{
        {"Port", "COM1"},
        {"BaudRate", "Custom"},
        {"CustomBaudRate", "250000"},
        {"StopBits", "1"},
        {"DataBits", "8"},
        {"Parity", "None"},
        {"FlowControl", "Hardware"},
        {"Timeouts.ReadInterval", "-1"},
        {"FlowControl.ControlRTS", "Handshake"},
        {"FlowControl.OutCTSFlow", "Yes"},
        {"FlowControl.XonXoffIn", "No"},
        {"FlowControl.XonChar", "#17"},
    };
    // The fallback text tells a key that was not written from one written with an empty value.
    for (const auto& e : expected)
        EXPECT_EQ(ini.ReadString("Sarnel", e.key, "(missing)"), e.text) << e.key;
}

TEST_F(PersistenceTest, RegistryIntegersAreDwordValues) {
    Port.SetStoredGroups({sgBasic, sgTimeouts});
    Port.SetBaudRate(brCustom);
    Port.SaveSettings(ssRegistry, "HKEY_CURRENT_USER\\Software\\Test");
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("Software\\Test\\Sarnel", false));
    EXPECT_EQ(registry.GetDataType("CustomBaudRate"), rdInteger);
    // The value -1 fills all 32 bits of the DWORD and must come back as -1, not as 4294967295.
    // Enumerated settings such as BaudRate are stored as strings.
    EXPECT_EQ(registry.ReadInteger("Timeouts.ReadInterval"), -1);
    EXPECT_EQ(registry.GetDataType("BaudRate"), rdString);
    EXPECT_EQ(registry.ReadString("BaudRate"), "Custom");
}

TEST_F(PersistenceTest, IniRestoreWithoutKeysChangesNothingAndConfiguresOnce) {
    const struct {
        const char* name;
        const char* content; // null: no file at all
    } cases[]{
        {"no file", nullptr},
        {"other section only", "[Other]\nPort=LOOPBACK\nBaudRate=110\n"},
        {"empty section", "[Sarnel]\n[Other]\nBaudRate=110\n"},
    };
    Port.SetStoredGroups(allGroups);
    setEverySetting(Port);
    // A missing "CustomBaudRate" falls back to 9600, not to the current value.
    Port.SetBaudRate(br600);
    OpenOn("LOOPBACK");
    // Taken after OpenOn, which has replaced the port name LOOPBACK2 with LOOPBACK.
    const std::string before = describe(Port);
    LoopControl& plug = LoopControl::For("LOOPBACK");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(IniPath());
        if (c.content) WriteIni(c.content);
        // Clears the counts of the open and of the previous case, so that the three counts below
        // belong to this restore. Each is 1 although no value changed: the restore is a single
        // batch, and its end configures the device.
        plug.Reset();
        plug.SetPacing(false);
        Port.RestoreSettings(ssIniFile, IniPath());
        EXPECT_EQ(describe(Port), before);
        EXPECT_TRUE(Port.Connected());
        EXPECT_EQ(plug.CallCount("SetupComm"), 1u);
        EXPECT_EQ(plug.CallCount("SetCommState"), 1u);
        EXPECT_EQ(plug.CallCount("SetCommTimeouts"), 1u);
    }
}

// The speed is read first, and the number is looked up only if the port then has the custom speed.
// So "CustomBaudRate=12345" alone is taken by a port already at brCustom but ignored at br4800,
// which keeps 777.
TEST_F(PersistenceTest, IniCustomBaudRateCountsOnlyWithTheCustomSpeed) {
    const struct {
        const char* content;
        TBaudRate before;
        TBaudRate speed;
        int custom;
    } cases[]{
        {"BaudRate=4800\nCustomBaudRate=12345\n", brCustom, br4800, 777},
        {"BaudRate=Custom\n", br4800, brCustom, 9600},
        {"BaudRate=custom\nCustomBaudRate=12345\n", br4800, brCustom, 12345},
        {"CustomBaudRate=12345\n", brCustom, brCustom, 12345},
        {"CustomBaudRate=12345\n", br4800, br4800, 777},
        {"", brCustom, brCustom, 9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        Port.SetBaudRate(c.before);
        // 777 is neither in any file nor the fallback, so finding it afterwards proves the rate
        // was left alone.
        Port.SetCustomBaudRate(777);
        WriteIni(std::string("[Sarnel]\n") + c.content);
        Port.RestoreSettings(ssIniFile, IniPath());
        EXPECT_EQ(Port.BaudRate(), c.speed);
        EXPECT_EQ(Port.CustomBaudRate(), c.custom);
    }
}

TEST_F(PersistenceTest, RestoredValuesPassThroughTheSetters) {
    Port.SetStoredGroups(allGroups);
    Port.FlowControl().SetFlowControl(fcSoftware);
    // Section and key names match in any case. "#$0D" is hexadecimal for 13, the carriage return,
    // while "#99999999999" is too large for a character and ends as code 0. "1,5" with a comma
    // does not give one and a half stop bits.
    WriteIni("[sarnel]\nbaudrate=57600\nStopBits=1,5\nBuffer.InputSize=1025\n"
             "Buffer.OutputSize=oops\nFlowControl=Hardware\nFlowControl.XonXoffIn=yes\n"
             "EventChar=#$0D\nParity.ReplaceChar=#99999999999\n");
    Port.RestoreSettings(ssIniFile, IniPath());
    EXPECT_EQ(Port.BaudRate(), br57600);
    EXPECT_EQ(Port.StopBits(), sbOneStopBit);
    EXPECT_EQ(Port.Buffer().InputSize(), 1024);  // odd sizes are lowered
    EXPECT_EQ(Port.Buffer().OutputSize(), 1024); // not a number: the current value stays
    EXPECT_EQ(Port.EventChar(), '\r');
    EXPECT_EQ(Port.Parity().ReplaceChar(), '\0');
    // The details come after the composite and override it.
    EXPECT_TRUE(Port.FlowControl().XonXoffIn());
    // Comes from FlowControl=Hardware and stays, since the file has no ControlRTS key to override
    // it. Hardware flags together with XonXoffIn match no preset, so the composite reads fcCustom.
    EXPECT_EQ(Port.FlowControl().ControlRTS(), rtsHandshake);
    EXPECT_EQ(Port.FlowControl().FlowControl(), fcCustom);
}

TEST_F(PersistenceTest, RestoreInsideAnOuterBatchWaitsForItsEnd) {
    OpenOn("LOOPBACK");
    LoopControl& plug = LoopControl::For("LOOPBACK");
    plug.Reset();
    WriteIni("[Sarnel]\nBaudRate=115200\nDataBits=7\n");
    Port.BeginSettingsChange();
    Port.RestoreSettings(ssIniFile, IniPath());
    // The restore's own batch is nested in the outer one, and only the outermost end configures
    // the device. Both changes, 115200 and seven data bits, then arrive in a single SetCommState.
    EXPECT_EQ(plug.CallCount("SetCommState"), 0u);
    Port.EndSettingsChange();
    EXPECT_EQ(plug.CallCount("SetCommState"), 1u);
    EXPECT_EQ(plug.LastDCB().BaudRate, 115200u);
    EXPECT_EQ(plug.LastDCB().ByteSize, 7);
}

TEST_F(PersistenceTest, RestoringAnotherPortReopensAnOpenPortWithTheLoadedSettings) {
    OpenOn("LOOPBACK");
    std::vector<std::string> events;
    Port.OnAfterClose = [&](TObject*) { events.push_back("closed " + Port.Port()); };
    Port.OnAfterOpen = [&](TObject*) { events.push_back("opened " + Port.Port()); };
    WriteIni("[Sarnel]\nPort=LOOPBACK2\nBaudRate=57600\n");
    Port.RestoreSettings(ssIniFile, IniPath());
    // Even the close reports LOOPBACK2, because the new name is stored before the old device is
    // closed. Exactly one close and one open are expected, however many settings were loaded.
    EXPECT_EQ(events, (std::vector<std::string>{"closed LOOPBACK2", "opened LOOPBACK2"}));
    EXPECT_TRUE(Port.Connected());
    EXPECT_FALSE(LoopControl::For("LOOPBACK").IsOpen());
    EXPECT_TRUE(LoopControl::For("LOOPBACK2").IsOpen());
    EXPECT_EQ(LoopControl::For("LOOPBACK2").LastDCB().BaudRate, 57600u);
    // The port is still open and TearDown closes it after this function's locals are gone. A
    // handler left in place would then write to the destroyed events vector.
    Port.OnAfterClose = nullptr;
    Port.OnAfterOpen = nullptr;
}

TEST_F(PersistenceTest, IniSaveFailureIsCode16) {
    // A save does not create the directory of its INI file.
    expectStoreFailure(
        [&] { Port.SaveSettings(ssIniFile, (FDir / "missing" / "port.ini").string()); });
}

// A derived port storing more: its own failures are reported like any other.
class FailingLoadPort : public TCustomSarnel {
public:
    void LoadFromIniFile(TIniFile& IniFile) override {
        // The base class goes first, so the values in the file are already assigned when the
        // exception leaves.
        TCustomSarnel::LoadFromIniFile(IniFile);
        throw std::runtime_error("extra setting unreadable");
    }
    // A different exception type from the load's; both must come out as the port's own error.
    void SaveToIniFile(TIniFile&) override { throw std::logic_error("nothing to save"); }
};

TEST_F(PersistenceTest, FailedRestoreKeepsAssignedValuesAndEndsItsBatch) {
    FailingLoadPort port;
    port.SetName("Sarnel");
    port.SetEvents({});
    port.SetPort("LOOPBACK");
    port.OpenPort();
    LoopControl& plug = LoopControl::For("LOOPBACK");
    plug.Reset();
    WriteIni("[Sarnel]\nBaudRate=1200\n");

    // The exception still ends the batch on its way out, so 1200 is kept by the port and reaches
    // the device in one SetCommState.
    expectLoadFailure([&] { port.RestoreSettings(ssIniFile, IniPath()); });
    EXPECT_EQ(port.BaudRate(), br1200);
    EXPECT_EQ(plug.CallCount("SetCommState"), 1u);
    EXPECT_EQ(plug.LastDCB().BaudRate, 1200u);
    // No batch is left open: the next change reaches the device at once.
    port.SetBaudRate(br2400);
    // One call from the failed restore and one from br2400. A batch left open would hold the
    // second back and the count would stay at 1.
    EXPECT_EQ(plug.CallCount("SetCommState"), 2u);

    expectStoreFailure([&] { port.SaveSettings(ssIniFile, IniPath()); });
    port.ClosePort();
}

TEST_F(PersistenceTest, FailingFinalConfigurationIsCode17) {
    OpenOn("LOOPBACK");
    // Armed after the open, whose own SetCommState would otherwise use up the fault. The next call
    // is the one that ends the restore's batch, after br1200 has been assigned.
    LoopControl::For("LOOPBACK").FailNext("SetCommState", 31);
    WriteIni("[Sarnel]\nBaudRate=1200\n");
    expectLoadFailure([&] { Port.RestoreSettings(ssIniFile, IniPath()); });
    EXPECT_EQ(Port.BaudRate(), br1200);
}

// Missing values act differently here than with an INI file, which leaves these settings alone:
// the name becomes empty and the speed, stop bits, data bits and parity fall back to their
// defaults. All are set off those defaults first so that the change shows.
TEST_F(PersistenceTest, RegistryRestoreFromMissingKeyCreatesItWithUnmatchedValues) {
    Port.SetPort("LOOPBACK");
    Port.SetBaudRate(br19200);
    Port.SetStopBits(sbTwoStopBits);
    Port.SetDataBits(dbSeven);
    Port.Parity().SetBits(prEven);
    Port.FlowControl().SetFlowControl(fcHardware);

    Port.RestoreSettings(ssRegistry, "HKEY_CURRENT_USER\\Software\\Test");
    EXPECT_EQ(Port.Port(), "");
    EXPECT_EQ(Port.BaudRate(), br9600);
    EXPECT_EQ(Port.StopBits(), sbOneStopBit);
    EXPECT_EQ(Port.DataBits(), dbEight);
    EXPECT_EQ(Port.Parity().Bits(), prNone);
    // An empty composite reads as fcCustom, which leaves the flags as they were.
    EXPECT_EQ(Port.FlowControl().FlowControl(), fcHardware);
    EXPECT_TRUE(TRegistry().KeyExists("Software\\Test\\Sarnel"));
}

// A missing text value falls back, but a missing integer makes the restore fail. The basic and
// other groups are processed before the buffer or timeout group, so their fallbacks are already
// assigned and are not undone.
TEST_F(PersistenceTest, RegistryMissingIntegersFailAfterEarlierGroups) {
    for (TSettingsGroup group : {sgBuffer, sgTimeouts}) {
        SCOPED_TRACE(int(group));
        Port.SetStoredGroups({sgBasic, sgOther, group});
        Port.SetPort("LOOPBACK");
        Port.SetEventChar('x');
        Port.SetDiscardNull(true);
        expectLoadFailure(
            [&] { Port.RestoreSettings(ssRegistry, "HKEY_CURRENT_USER\\Software\\Test"); });
        EXPECT_EQ(Port.Port(), "");
        EXPECT_EQ(Port.EventChar(), '\0');
        EXPECT_FALSE(Port.DiscardNull());
    }
}

// The text before the first backslash selects the root in any letter case, and a root other than
// the two supported ones means HKEY_CURRENT_USER. The rest, plus the port's name, is the key:
// "\Settings" gives Settings\Sarnel under the current user.
TEST_F(PersistenceTest, RegistryPathSelectsRootAndKey) {
    const struct {
        const char* path;
        HKEY root;
        const char* key;
    } cases[]{
        {"HKEY_CURRENT_USER\\Software\\Test", HKEY_CURRENT_USER, "Software\\Test\\Sarnel"},
        {"hkey_local_machine\\Software\\Test", HKEY_LOCAL_MACHINE, "Software\\Test\\Sarnel"},
        {"Hkey_Current_User\\Software\\Test", HKEY_CURRENT_USER, "Software\\Test\\Sarnel"},
        {"HKEY_CLASSES_ROOT\\Software\\Test", HKEY_CURRENT_USER, "Software\\Test\\Sarnel"},
        {"\\Settings", HKEY_CURRENT_USER, "Settings\\Sarnel"},
        // A closing backslash is not doubled.
        {"HKEY_LOCAL_MACHINE\\Software\\Test\\", HKEY_LOCAL_MACHINE, "Software\\Test\\Sarnel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Several cases lead to the same key, so one left by an earlier case could hide a save
        // that went elsewhere.
        ClearStores();
        Port.SetBaudRate(br38400);
        Port.SaveSettings(ssRegistry, c.path);
        TRegistry registry;
        registry.SetRootKey(c.root);
        ASSERT_TRUE(registry.OpenKey(c.key, false));
        EXPECT_EQ(registry.ReadString("BaudRate"), "38400");
        TRegistry other;
        other.SetRootKey(c.root == HKEY_CURRENT_USER ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
        // Checks that the save did not also write under the other root.
        EXPECT_FALSE(other.KeyExists(c.key));

        // Moves the speed away from the saved one, so that only a real restore can bring 38400
        // back.
        Port.SetBaudRate(br110);
        Port.RestoreSettings(ssRegistry, c.path);
        EXPECT_EQ(Port.BaudRate(), br38400);
    }
}

TEST_F(PersistenceTest, RegistryPathWithoutKeyFails) {
    Port.SetStoredGroups({sgBasic, sgBuffer});
    // None of these paths names a key below a root, and both directions must fail instead of using
    // the root itself.
    for (const char* path : {"NoBackslash", "HKEY_CURRENT_USER\\", ""}) {
        SCOPED_TRACE(path);
        expectStoreFailure([&] { Port.SaveSettings(ssRegistry, path); });
        expectLoadFailure([&] { Port.RestoreSettings(ssRegistry, path); });
    }
}

} // namespace
} // namespace sarnel
