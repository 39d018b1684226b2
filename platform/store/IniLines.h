#pragma once
// Edits of an INI file's text that leave every byte they need not change as it stands:
// comments, blank lines, line ends, malformed and duplicate lines included, as profile files
// have always behaved for files edited by hand. An entry is found where the reader (SimpleIni,
// with the settings TIniFile uses) finds it: lines end at "\r\n", "\n" or a lone "\r"; the text
// ends at the first NUL; a UTF-8 signature is skipped; sections and keys compare ignoring the
// letter case of A to Z; duplicate sections are one section and, of duplicate keys, the last
// one counts; entries after a "[" line that lacks its "]" belong to no section a write can
// name. Names and values must already be writable (no line break or NUL, and so on).
// Each function returns whether the text changed.

#include <string>
#include <string_view>

namespace sarnel::store {

// Changes the value on the line that holds the key (the last one, when there are several),
// keeping the key's spelling and the blanks around it; or adds one line "key=value" after the
// section's last entry (or its header); or, for a new section, adds it and the line at the end
// ("" section: the line goes before the first section header).
bool IniSetValue(std::string& text, std::string_view section, std::string_view key,
                 std::string_view value);
// Removes every line that holds the key in the section.
bool IniDeleteKey(std::string& text, std::string_view section, std::string_view key);
// Removes each header of the section with the lines up to the last entry under it (comments and
// blank lines after that entry stay, as they may belong to what follows); for the "" section,
// the lines of its entries.
bool IniEraseSection(std::string& text, std::string_view section);

} // namespace sarnel::store
