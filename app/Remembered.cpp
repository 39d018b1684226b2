/*
 * Carries the port's settings and the window's choices between runs through one INI file. Saving
 * and restoring follow the same order: the port first, with the same setting groups, then the
 * window's own keys through a TIniFile on the same path. An empty path, the result when no
 * absolute base directory is found, makes both do nothing.
 */
#include "app/Remembered.h"

#include "app/ComMainForm.h"
#include "app/MainMenus.h"
#include "platform/rtl/Exception.h"
#include "platform/store/IniFile.h"
#include "serial/Sarnel.h"

#include <QAction>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace sarnel {

namespace {

constexpr const char* Section = "Terminal";

TSettingsGroups everyGroup() {
    return {sgBasic, sgFlowDetails, sgBuffer, sgTimeouts, sgParityDetails, sgOther};
}

} // namespace

std::string RememberedSettingsPath() {
    const char* Config = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path Dir;
    if (Config && *Config == '/') {
        Dir = Config;
    } else {
        const char* Home = std::getenv("HOME");
        // A relative HOME is refused too, so the file's place never depends on the working
        // directory.
        if (!Home || *Home != '/') return {};
        Dir = std::filesystem::path(Home) / ".config";
    }
    return (Dir / "sarnel" / "sarnel.ini").string();
}

void RestoreRemembered(TForm1& Form, const std::string& Path) {
    std::error_code Error;
    // With an error_code, exists does not throw: a path that cannot be examined counts as missing.
    if (Path.empty() || !std::filesystem::exists(Path, Error)) return;
    TSarnel& Port = *Form.Sarnel;
    Port.SetStoredGroups(everyGroup());
    Port.RestoreSettings(ssIniFile, Path);
    Form.Button_Open->setEnabled(!Port.Port().empty());

    const TIniFile Ini(Path);
    const int View = Ini.ReadInteger(Section, "View", 0);
    // The clamp keeps the cast within 0 to 2: a stored 7 becomes 2, a stored -1 becomes 0.
    Form.SetViewMode(static_cast<TViewMode>(std::clamp(View, 0, 2)));
    Form.Menus->Timestamps->setChecked(Ini.ReadBool(Section, "Timestamps", false));
    Form.Menus->LocalEcho->setChecked(Ini.ReadBool(Section, "LocalEcho", false));
    Form.Menus->LogTimestamps->setChecked(Ini.ReadBool(Section, "LogTimestamps", false));
    // The form's current value is the default, so a missing key leaves the setting as it was.
    Form.SetScrollback(Ini.ReadInteger(Section, "Scrollback", Form.Scrollback()));
    Form.SetBreakLength(Ini.ReadInteger(Section, "BreakLength", Form.BreakLength()));
    const int Ending = Ini.ReadInteger(Section, "LineEnding", 0);
    Form.SetLineEnding(static_cast<TLineEnding>(std::clamp(Ending, 0, 3)));
    const QSize Size(Ini.ReadInteger(Section, "Width", Form.width()),
                     Ini.ReadInteger(Section, "Height", Form.height()));
    // Each dimension is raised separately: 200x500 stored against a minimum of 400x300 gives
    // 400x500.
    Form.resize(Size.expandedTo(Form.minimumSize()));
}

void SaveRemembered(TForm1& Form, const std::string& Path) {
    if (Path.empty()) return;
    const std::filesystem::path Dir = std::filesystem::path(Path).parent_path();
    std::error_code Error;
    // A directory that already exists is no error here.
    std::filesystem::create_directories(Dir, Error);
    if (Error)
        throw Exception("Cannot keep the terminal's settings in " + Dir.string() + ": " +
                        Error.message());
    TSarnel& Port = *Form.Sarnel;
    Port.SetStoredGroups(everyGroup());
    Port.SaveSettings(ssIniFile, Path);

    TIniFile Ini(Path);
    // Stored by number, so reordering the TViewMode values would change what existing files mean;
    // the same holds for LineEnding below.
    Ini.WriteInteger(Section, "View", static_cast<int>(Form.ViewMode()));
    Ini.WriteBool(Section, "Timestamps", Form.Menus->Timestamps->isChecked());
    Ini.WriteBool(Section, "LocalEcho", Form.Menus->LocalEcho->isChecked());
    Ini.WriteBool(Section, "LogTimestamps", Form.Menus->LogTimestamps->isChecked());
    Ini.WriteInteger(Section, "Scrollback", Form.Scrollback());
    Ini.WriteInteger(Section, "BreakLength", Form.BreakLength());
    Ini.WriteInteger(Section, "LineEnding", static_cast<int>(Form.LineEnding()));
    Ini.WriteInteger(Section, "Width", Form.width());
    Ini.WriteInteger(Section, "Height", Form.height());
}

} // namespace sarnel
