/*
 * Redirects both root keys to one randomly named key below Software in the real registry, and
 * deletes that key when the sandbox ends.
 */
#include "tests/platform/store/RegistrySandbox.h"

#include <random>

namespace sarnel::test {

struct TRegistrySandbox::Place {
    std::string Key; // below Software of each root key
};

TRegistrySandbox::TRegistrySandbox() : FPlace(std::make_unique<Place>()) {
    std::random_device seed;
    // Two 32-bit draws fill the seed; the cast precedes the shift because shifting a 32-bit value
    // by 32 is undefined.
    std::mt19937_64 random((std::uint64_t(seed()) << 32) ^ seed());
    FPlace->Key = "sarnel-test-" + std::to_string(random());
    TRegistry::SetStorageRoot(HKEY_CURRENT_USER, "Software\\" + FPlace->Key);
    TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, "Software\\" + FPlace->Key);
}

TRegistrySandbox::~TRegistrySandbox() {
    Clear();
    // Clear ends by redirecting the roots again, so these resets must follow it.
    TRegistry::SetStorageRoot(HKEY_CURRENT_USER, {});
    TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, {});
}

// The keys are deleted from the real root keys, where the sandbox is one key below Software.
void TRegistrySandbox::Clear() {
    // With the redirection left on, the path given to DeleteKey would be resolved below the
    // sandbox key.
    TRegistry::SetStorageRoot(HKEY_CURRENT_USER, {});
    TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, {});
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        TRegistry reg;
        reg.SetRootKey(root);
        reg.DeleteKey("\\Software\\" + FPlace->Key);
    }
    TRegistry::SetStorageRoot(HKEY_CURRENT_USER, "Software\\" + FPlace->Key);
    TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, "Software\\" + FPlace->Key);
}

bool TRegistrySandbox::KeepsWriteOrder() const {
    return false;
}

std::string TRegistrySandbox::Where(HKEY root) const {
    // Any root but HKEY_CURRENT_USER is reported as HKEY_LOCAL_MACHINE.
    return (root == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER\\Software\\"
                                      : "HKEY_LOCAL_MACHINE\\Software\\") +
           FPlace->Key;
}

} // namespace sarnel::test
