#pragma once
// Points both root keys of every TRegistry at a place of the test's own while it lives, and
// removes that place afterwards: on POSIX a temporary directory, on Windows a key below
// Software of the real root key, named for the process and a random number.

#include "platform/store/Registry.h"

#include <memory>
#include <string>

namespace sarnel::test {

class TRegistrySandbox {
public:
    TRegistrySandbox();
    ~TRegistrySandbox();
    TRegistrySandbox(const TRegistrySandbox&) = delete;
    TRegistrySandbox& operator=(const TRegistrySandbox&) = delete;

    // Removes everything both root keys hold, leaving them empty.
    void Clear();
    // Whether value names come back in the order first written (the system registry lists
    // them in its own order: Wine sorts them).
    bool KeepsWriteOrder() const;

    // Where the root key's tree is, as a person would look for it: a directory, or a key path
    // below the real root key.
    std::string Where(HKEY root) const;

private:
    struct Place;
    std::unique_ptr<Place> FPlace;
};

} // namespace sarnel::test
