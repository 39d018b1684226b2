// What the terminal remembers between runs, in one INI file: the port with all its settings
// (the component's own INI form, in the section named after the port object) and the
// window's own choices (section "Terminal": view, timestamps, echo, scrollback, line ending,
// break length, log form, window size).
#pragma once

#include <string>

namespace sarnel {

class TForm1;

// $XDG_CONFIG_HOME/sarnel/sarnel.ini, or ~/.config/sarnel/sarnel.ini where XDG_CONFIG_HOME
// is unset or not absolute; empty when neither can be found.
std::string RememberedSettingsPath();

// Gives the window what Path holds. A missing file gives nothing; a port name restored
// enables "Abrir Porta". Raises the component's load error (ESarnel 17) for a file that
// cannot be read.
void RestoreRemembered(TForm1& Form, const std::string& Path);

// Writes the window's settings to Path, making its directory first. Raises the component's
// store error (ESarnel 16) or an Exception naming the directory when it cannot.
void SaveRemembered(TForm1& Form, const std::string& Path);

} // namespace sarnel
