/*
 * Redirects both registry root keys into separate folders of one temporary directory for as long
 * as the sandbox lives.
 */
#include "tests/platform/store/RegistrySandbox.h"

#include "tests/platform/store/TempDir.h"

namespace sarnel::test {

struct TRegistrySandbox::Place {
    TTempDir Dir;
};

TRegistrySandbox::TRegistrySandbox() : FPlace(std::make_unique<Place>()) {
    TRegistry::SetStorageRoot(HKEY_CURRENT_USER, FPlace->Dir / "user");
    TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, FPlace->Dir / "machine");
}

// The body runs before FPlace is destroyed, so neither root still points into Dir when Dir goes.
TRegistrySandbox::~TRegistrySandbox() {
    TRegistry::SetStorageRoot(HKEY_CURRENT_USER, {});
    TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, {});
}

void TRegistrySandbox::Clear() {
    // A missing folder is no error for remove_all, so an unused sandbox can be cleared.
    std::filesystem::remove_all(FPlace->Dir / "user");
    std::filesystem::remove_all(FPlace->Dir / "machine");
}

bool TRegistrySandbox::KeepsWriteOrder() const {
    return true;
}

std::string TRegistrySandbox::Where(HKEY root) const {
    return TRegistry::StorageRoot(root).string();
}

} // namespace sarnel::test
