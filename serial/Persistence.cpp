/*
 * Saves and restores a port's settings in an INI file or the registry. The table storedKeys pairs
 * each key name with functions that get and set the value on a port; saveKeys and loadKeys walk it
 * against a KeyStore, which hides the kind of store. The port's stored groups decide which keys
 * take part. SaveSettings and RestoreSettings open the store by path, hand it to the methods that
 * take an open store, and report failures as ESarnel. The port's Name keeps its values apart, as
 * INI section or as last part of the registry key.
 */
#include "serial/Persistence.h"

#include "platform/rtl/Exception.h"
#include "platform/store/IniFile.h"
#include "platform/store/Registry.h"
#include "serial/CustomSarnel.h"
#include "serial/SarnelError.h"
#include "serial/TextForms.h"

#include <array>
#include <string_view>

namespace sarnel {
namespace {

// A store opened for one port. The INI form reads with the current value as fallback, so a
// missing key changes nothing; the registry form has no fallbacks.
class KeyStore {
public:
    virtual ~KeyStore() = default;
    virtual void WriteText(std::string_view Key, const std::string& Value) = 0;
    virtual void WriteInteger(std::string_view Key, int Value) = 0;
    virtual std::string ReadText(std::string_view Key, const std::string& Fallback) = 0;
    virtual int ReadInteger(std::string_view Key, int Fallback) = 0;
};

// Refers to the caller's file and must not outlive it, but keeps its own copy of the section name.
class IniSection final : public KeyStore {
public:
    IniSection(TIniFile& File, const std::string& Section) : FFile(File), FSection(Section) {}

    void WriteText(std::string_view Key, const std::string& Value) override {
        FFile.WriteString(FSection, Key, Value);
    }
    void WriteInteger(std::string_view Key, int Value) override {
        FFile.WriteInteger(FSection, Key, Value);
    }
    std::string ReadText(std::string_view Key, const std::string& Fallback) override {
        return FFile.ReadString(FSection, Key, Fallback);
    }
    int ReadInteger(std::string_view Key, int Fallback) override {
        return FFile.ReadInteger(FSection, Key, Fallback);
    }

private:
    TIniFile& FFile;
    std::string FSection;
};

// Passes only value names, no path, so the key must already be open in the registry object;
// OpenRegistryKey does this for SaveSettings and RestoreSettings.
class RegistryValues final : public KeyStore {
public:
    explicit RegistryValues(TRegistry& Registry) : FRegistry(Registry) {}

    void WriteText(std::string_view Key, const std::string& Value) override {
        FRegistry.WriteString(Key, Value);
    }
    void WriteInteger(std::string_view Key, int Value) override {
        FRegistry.WriteInteger(Key, Value);
    }
    // A missing text value reads as empty, which the conversions turn into their value for
    // unmatched text; a missing integer raises.
    std::string ReadText(std::string_view Key, const std::string&) override {
        return FRegistry.ReadString(Key);
    }
    int ReadInteger(std::string_view Key, int) override { return FRegistry.ReadInteger(Key); }

private:
    TRegistry& FRegistry;
};

// One stored setting: a text key has Text/SetText, an integer key Integer/SetInteger.
struct StoredKey {
    // A key whose group is not among the port's stored groups is neither written nor read.
    TSettingsGroup Group;
    // This is the name in the store itself: after a change here, values saved under the old name
    // are no longer found.
    const char* Name;
    // Null for an integer key. Saving and loading test this pointer to tell the two kinds apart,
    // so a row must fill exactly one of the two pairs.
    std::string (*Text)(const TCustomSarnel&);
    void (*SetText)(TCustomSarnel&, const std::string&);
    int (*Integer)(const TCustomSarnel&);
    void (*SetInteger)(TCustomSarnel&, int);
    // The key exists only while the speed is brCustom: it is written, and read back, only
    // then. Since it was absent before, its INI fallback is the default custom speed rather
    // than the current value.
    bool CustomRateOnly = false;
};

constexpr int DefaultCustomBaudRate = 9600;

using Sarnel = TCustomSarnel;
using Text = const std::string&;

// The table's lambdas capture nothing, which is what lets them convert to the plain function
// pointers kept in a row.
StoredKey textKey(TSettingsGroup Group, const char* Name, std::string (*Get)(const Sarnel&),
                  void (*Set)(Sarnel&, Text)) {
    return {Group, Name, Get, Set, nullptr, nullptr, false};
}

// The last argument is left at false except in the row for "CustomBaudRate".
StoredKey integerKey(TSettingsGroup Group, const char* Name, int (*Get)(const Sarnel&),
                     void (*Set)(Sarnel&, int), bool CustomRateOnly = false) {
    return {Group, Name, nullptr, nullptr, Get, Set, CustomRateOnly};
}

// Processing order: the groups sgBasic, sgOther, sgParityDetails, sgBuffer, sgTimeouts,
// sgFlowDetails; saving and loading walk it alike.
const std::array<StoredKey, 29> storedKeys{{
    textKey(
        sgBasic, "Port", [](const Sarnel& P) { return P.Port(); },
        [](Sarnel& P, Text T) { P.SetPort(T); }),
    textKey(
        sgBasic, "BaudRate", [](const Sarnel& P) { return BaudRateToText(P.BaudRate()); },
        [](Sarnel& P, Text T) { P.SetBaudRate(TextToBaudRate(T)); }),
    integerKey(
        sgBasic, "CustomBaudRate", [](const Sarnel& P) { return P.CustomBaudRate(); },
        [](Sarnel& P, int V) { P.SetCustomBaudRate(V); }, true),
    textKey(
        sgBasic, "StopBits", [](const Sarnel& P) { return StopBitsToText(P.StopBits()); },
        [](Sarnel& P, Text T) { P.SetStopBits(TextToStopBits(T)); }),
    textKey(
        sgBasic, "DataBits", [](const Sarnel& P) { return DataBitsToText(P.DataBits()); },
        [](Sarnel& P, Text T) { P.SetDataBits(TextToDataBits(T)); }),
    textKey(
        sgBasic, "Parity", [](const Sarnel& P) { return ParityToText(P.Parity().Bits()); },
        [](Sarnel& P, Text T) { P.Parity().SetBits(TextToParity(T)); }),
    textKey(
        sgBasic, "FlowControl",
        [](const Sarnel& P) { return FlowControlToText(P.FlowControl().FlowControl()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetFlowControl(TextToFlowControl(T)); }),

    textKey(
        sgOther, "EventChar", [](const Sarnel& P) { return CharToText(P.EventChar()); },
        [](Sarnel& P, Text T) { P.SetEventChar(TextToChar(T)); }),
    textKey(
        sgOther, "DiscardNull", [](const Sarnel& P) { return BooleanToText(P.DiscardNull()); },
        [](Sarnel& P, Text T) { P.SetDiscardNull(TextToBoolean(T)); }),

    textKey(
        sgParityDetails, "Parity.Check",
        [](const Sarnel& P) { return BooleanToText(P.Parity().Check()); },
        [](Sarnel& P, Text T) { P.Parity().SetCheck(TextToBoolean(T)); }),
    textKey(
        sgParityDetails, "Parity.Replace",
        [](const Sarnel& P) { return BooleanToText(P.Parity().Replace()); },
        [](Sarnel& P, Text T) { P.Parity().SetReplace(TextToBoolean(T)); }),
    textKey(
        sgParityDetails, "Parity.ReplaceChar",
        [](const Sarnel& P) { return CharToText(P.Parity().ReplaceChar()); },
        [](Sarnel& P, Text T) { P.Parity().SetReplaceChar(TextToChar(T)); }),

    integerKey(
        sgBuffer, "Buffer.OutputSize", [](const Sarnel& P) { return P.Buffer().OutputSize(); },
        [](Sarnel& P, int V) { P.Buffer().SetOutputSize(V); }),
    integerKey(
        sgBuffer, "Buffer.InputSize", [](const Sarnel& P) { return P.Buffer().InputSize(); },
        [](Sarnel& P, int V) { P.Buffer().SetInputSize(V); }),

    integerKey(
        sgTimeouts, "Timeouts.ReadInterval",
        [](const Sarnel& P) { return P.Timeouts().ReadInterval(); },
        [](Sarnel& P, int V) { P.Timeouts().SetReadInterval(V); }),
    integerKey(
        sgTimeouts, "Timeouts.ReadTotalConstant",
        [](const Sarnel& P) { return P.Timeouts().ReadTotalConstant(); },
        [](Sarnel& P, int V) { P.Timeouts().SetReadTotalConstant(V); }),
    integerKey(
        sgTimeouts, "Timeouts.ReadTotalMultiplier",
        [](const Sarnel& P) { return P.Timeouts().ReadTotalMultiplier(); },
        [](Sarnel& P, int V) { P.Timeouts().SetReadTotalMultiplier(V); }),
    integerKey(
        sgTimeouts, "Timeouts.WriteTotalConstant",
        [](const Sarnel& P) { return P.Timeouts().WriteTotalConstant(); },
        [](Sarnel& P, int V) { P.Timeouts().SetWriteTotalConstant(V); }),
    integerKey(
        sgTimeouts, "Timeouts.WriteTotalMultiplier",
        [](const Sarnel& P) { return P.Timeouts().WriteTotalMultiplier(); },
        [](Sarnel& P, int V) { P.Timeouts().SetWriteTotalMultiplier(V); }),

    textKey(
        sgFlowDetails, "FlowControl.ControlRTS",
        [](const Sarnel& P) { return RTSControlToText(P.FlowControl().ControlRTS()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetControlRTS(TextToRTSControl(T)); }),
    textKey(
        sgFlowDetails, "FlowControl.ControlDTR",
        [](const Sarnel& P) { return DTRControlToText(P.FlowControl().ControlDTR()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetControlDTR(TextToDTRControl(T)); }),
    textKey(
        sgFlowDetails, "FlowControl.DSRSensitivity",
        [](const Sarnel& P) { return BooleanToText(P.FlowControl().DSRSensitivity()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetDSRSensitivity(TextToBoolean(T)); }),
    textKey(
        sgFlowDetails, "FlowControl.OutCTSFlow",
        [](const Sarnel& P) { return BooleanToText(P.FlowControl().OutCTSFlow()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetOutCTSFlow(TextToBoolean(T)); }),
    textKey(
        sgFlowDetails, "FlowControl.OutDSRFlow",
        [](const Sarnel& P) { return BooleanToText(P.FlowControl().OutDSRFlow()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetOutDSRFlow(TextToBoolean(T)); }),
    textKey(
        sgFlowDetails, "FlowControl.TxContinueOnXoff",
        [](const Sarnel& P) { return BooleanToText(P.FlowControl().TxContinueOnXoff()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetTxContinueOnXoff(TextToBoolean(T)); }),
    textKey(
        sgFlowDetails, "FlowControl.XonXoffIn",
        [](const Sarnel& P) { return BooleanToText(P.FlowControl().XonXoffIn()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetXonXoffIn(TextToBoolean(T)); }),
    textKey(
        sgFlowDetails, "FlowControl.XonXoffOut",
        [](const Sarnel& P) { return BooleanToText(P.FlowControl().XonXoffOut()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetXonXoffOut(TextToBoolean(T)); }),
    textKey(
        sgFlowDetails, "FlowControl.XoffChar",
        [](const Sarnel& P) { return CharToText(P.FlowControl().XoffChar()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetXoffChar(TextToChar(T)); }),
    textKey(
        sgFlowDetails, "FlowControl.XonChar",
        [](const Sarnel& P) { return CharToText(P.FlowControl().XonChar()); },
        [](Sarnel& P, Text T) { P.FlowControl().SetXonChar(TextToChar(T)); }),
}};

// The speed is asked of the port at each call, not once per walk. With sgBasic stored and a speed
// other than brCustom, "CustomBaudRate" is left out and the other six keys of the group take part.
bool takesPart(const StoredKey& Key, TSettingsGroups Groups, const TCustomSarnel& Port) {
    return Groups.Contains(Key.Group) && (!Key.CustomRateOnly || Port.BaudRate() == brCustom);
}

// Keys that take no part are skipped, not erased: a "CustomBaudRate" from an earlier save stays in
// the store after the port went back to a standard speed.
void saveKeys(const TCustomSarnel& Port, KeyStore& Store) {
    const TSettingsGroups groups = Port.StoredGroups();
    for (const StoredKey& key : storedKeys) {
        if (!takesPart(key, groups, Port)) continue;
        if (key.Text)
            Store.WriteText(key.Name, key.Text(Port));
        else
            Store.WriteInteger(key.Name, key.Integer(Port));
    }
}

// Every value goes through the ordinary setter, so it is adjusted and applied exactly as a
// program assignment would be. "CustomBaudRate" is judged after "BaudRate" was assigned.
void loadKeys(TCustomSarnel& Port, KeyStore& Store) {
    // Taken once before the loop, so a setter that runs during the load cannot change which groups
    // are read.
    const TSettingsGroups groups = Port.StoredGroups();
    for (const StoredKey& key : storedKeys) {
        // This relies on "BaudRate" standing before "CustomBaudRate" in the table. If the port is
        // at a standard speed and the store says custom with 250000, the first key switches the
        // port to brCustom, and only then does the second pass this test and get read.
        if (!takesPart(key, groups, Port)) continue;
        if (key.Text) {
            // The fallback is the port's own value as text, so a key missing from an INI file
            // sends the current value through the conversion and the setter again.
            key.SetText(Port, Store.ReadText(key.Name, key.Text(Port)));
        } else {
            // If an INI file names the custom speed but has no "CustomBaudRate", the port gets
            // 9600, even if it held 250000 before the load.
            const int fallback = key.CustomRateOnly ? DefaultCustomBaudRate : key.Integer(Port);
            key.SetInteger(Port, Store.ReadInteger(key.Name, fallback));
        }
    }
}

} // namespace

// Splits Path at its first backslash into root and key, and appends Name. For
// HKEY_CURRENT_USER\Software\App and a port named Port1, the root is HKEY_CURRENT_USER and the key
// opened is Software\App\Port1.
void OpenRegistryKey(TRegistry& Registry, const std::string& Path, const std::string& Name) {
    const std::size_t slash = Path.find('\\');
    // Without a backslash there is no root to split off, and the registry object stays as the
    // caller passed it.
    if (slash == std::string::npos) return;
    const std::string_view root = std::string_view(Path).substr(0, slash);
    if (SameText(root, "HKEY_LOCAL_MACHINE"))
        Registry.SetRootKey(HKEY_LOCAL_MACHINE);
    else if (SameText(root, "HKEY_CURRENT_USER"))
        Registry.SetRootKey(HKEY_CURRENT_USER);
    std::string key = Path.substr(slash + 1);
    // A path that ends right after the root, such as HKEY_CURRENT_USER\, is refused; otherwise the
    // port's key would sit directly under the root.
    if (key.empty()) throw EConvertError("Registry path \"" + Path + "\" names no key");
    if (key.back() != '\\') key += '\\';
    key += Name;
    // A key that cannot be opened shows up as failing writes and integer reads.
    Registry.OpenKey(key, true);
}

// Any failure, from a path that names no key to a failed write, reaches the caller as
// ErrStoreSettings without the original error's details. Nothing undoes the keys already written
// by then.
void TCustomSarnel::SaveSettings(TSettingsStore Store, const std::string& Path) {
    try {
        if (Store == ssRegistry) {
            TRegistry registry;
            OpenRegistryKey(registry, Path, Name());
            SaveToRegistry(registry);
        } else {
            TIniFile iniFile(Path);
            SaveToIniFile(iniFile);
        }
    } catch (...) {
        throw ESarnel(ErrStoreSettings);
    }
}

void TCustomSarnel::RestoreSettings(TSettingsStore Store, const std::string& Path) {
    // Stands outside the try block: if the batch cannot be started, there is none to end, and the
    // error goes to the caller as it is.
    BeginSettingsChange();
    bool failed = false;
    try {
        if (Store == ssRegistry) {
            TRegistry registry;
            OpenRegistryKey(registry, Path, Name());
            LoadFromRegistry(registry);
        } else {
            TIniFile iniFile(Path);
            LoadFromIniFile(iniFile);
        }
    } catch (...) {
        // Remembered rather than thrown at once, because the batch still has to be ended. Settings
        // assigned before the failure are kept, not rolled back.
        failed = true;
    }
    // The batch ends also after a failure, so an open port receives what was assigned.
    try {
        EndSettingsChange();
    } catch (...) {
        failed = true;
    }
    // A failed load and a failed end of the batch share one flag, so the caller sees a single
    // ErrLoadSettings even when both happen.
    if (failed) throw ESarnel(ErrLoadSettings);
}

// Writes into the key the caller has opened. Errors pass through unchanged here; only SaveSettings
// turns them into ESarnel.
void TCustomSarnel::SaveToRegistry(TRegistry& Registry) {
    RegistryValues store(Registry);
    saveKeys(*this, store);
}

// The section is the port's Name, so ports with different names can share a file, and a renamed
// port no longer finds what it saved before.
void TCustomSarnel::SaveToIniFile(TIniFile& IniFile) {
    IniSection store(IniFile, Name());
    saveKeys(*this, store);
}

// Starts no settings change of its own, unlike RestoreSettings, so a caller that wants the values
// applied as one batch must bracket the call. A missing integer value raises and ends the load
// there, with the earlier keys already assigned.
void TCustomSarnel::LoadFromRegistry(TRegistry& Registry) {
    RegistryValues store(Registry);
    loadKeys(*this, store);
}

// An incomplete section is accepted, since each read has a fallback. As with the registry form,
// batching the assignments is left to the caller.
void TCustomSarnel::LoadFromIniFile(TIniFile& IniFile) {
    IniSection store(IniFile, Name());
    loadKeys(*this, store);
}

} // namespace sarnel
