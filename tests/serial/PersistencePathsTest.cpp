// The file-backed registry under the port's settings: no registry path a caller gives reaches
// outside the storage root.
#include "platform/store/Registry.h"
#include "serial/CustomSarnel.h"
#include "serial/Persistence.h"
#include "serial/SarnelError.h"
#include "tests/platform/store/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace sarnel {
namespace {

namespace fs = std::filesystem;

// Both registry roots sit two levels down in a scratch directory, so that a key escaping its
// root would land in plain sight.
class PersistencePathsTest : public ::testing::Test {
protected:
    PersistencePathsTest() {
        TRegistry::SetStorageRoot(HKEY_CURRENT_USER, UserRoot());
        TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, MachineRoot());
        Port.SetName("Sarnel");
    }
    ~PersistencePathsTest() override {
        TRegistry::SetStorageRoot(HKEY_CURRENT_USER, {});
        TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, {});
    }

    fs::path UserRoot() const { return FDir / "roots" / "user" / "registry"; }
    fs::path MachineRoot() const { return FDir / "roots" / "machine" / "registry"; }

    test::TTempDir Dir;
    fs::path FDir = Dir.Path();
    TCustomSarnel Port;
};

TEST_F(PersistencePathsTest, HostileRegistryPathStaysInsideTheStorageRoot) {
    const std::string escape = (FDir / "escaped").string();
    const struct {
        std::string path;
        HKEY root;
    } cases[]{
        {"HKEY_CURRENT_USER\\..\\..\\x", HKEY_CURRENT_USER},
        {"HKEY_CURRENT_USER\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x", HKEY_CURRENT_USER},
        {"HKEY_CURRENT_USER\\a/../../../x", HKEY_CURRENT_USER},
        {"HKEY_CURRENT_USER\\" + escape, HKEY_CURRENT_USER},
        {"HKEY_LOCAL_MACHINE\\..\\..\\user\\registry\\x", HKEY_LOCAL_MACHINE},
    };
    Port.SetBaudRate(br600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove_all(FDir / "roots");
        bool saved = true;
        try {
            Port.SaveSettings(ssRegistry, c.path);
        } catch (const ESarnel& e) {
            EXPECT_EQ(e.FailureCode(), ErrStoreSettings);
            saved = false;
        }
        // Only the chosen root and the directories leading to it may exist.
        const fs::path root = c.root == HKEY_CURRENT_USER ? UserRoot() : MachineRoot();
        for (const auto& entry : fs::recursive_directory_iterator(FDir)) {
            const std::string p = entry.path().string();
            const bool allowed = p.starts_with(root.string()) ||
                                 (entry.is_directory() && root.string().starts_with(p + "/"));
            EXPECT_TRUE(allowed) << p;
        }
        if (saved) {
            Port.SetBaudRate(br110);
            Port.RestoreSettings(ssRegistry, c.path);
            EXPECT_EQ(Port.BaudRate(), br600);
            Port.SetBaudRate(br600);
        }
    }
}

} // namespace
} // namespace sarnel
