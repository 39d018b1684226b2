#pragma once
// Whole-file reads and atomic replacement, shared by the INI file and the registry store.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sarnel::store {

// The file's content; nullopt when it (or a directory on its path) does not exist.
// Raises std::system_error when it exists but cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces the file's content so that a reader sees either the old or the new content,
// never a mix, and a failure leaves the old file as it was: the content goes to a new
// temporary file beside the target, is flushed to disk, takes the old file's permissions
// (a new file gets 0666 less the umask), and is renamed over the target. A symbolic link
// is followed, so the file it points to is replaced. Raises std::system_error; the
// temporary file is removed on failure.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view content);

} // namespace sarnel::store
