#include "platform/store/Registry.h"
#include "tests/platform/store/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace sarnel {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;
using test::WriteText;

// The file-backed store's own ways: its tree on disk, what it does with links, damaged or
// edited files, and where its roots are by default. Both roots live inside one temporary
// directory, so that anything written beside them (outside the roots) shows up.
class RegistryFilesTest : public ::testing::Test {
protected:
    RegistryFilesTest() {
        TRegistry::SetStorageRoot(HKEY_CURRENT_USER, User);
        TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, Machine);
    }
    ~RegistryFilesTest() override {
        TRegistry::SetStorageRoot(HKEY_CURRENT_USER, {});
        TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, {});
    }

    // Every file below the temporary directory that is outside both roots.
    std::vector<fs::path> StrayFiles() const {
        std::vector<fs::path> stray;
        for (const auto& e : fs::recursive_directory_iterator(Dir.Path())) {
            fs::path p = e.path();
            auto inside = [&](const fs::path& root) {
                auto rel = p.lexically_relative(root);
                return !rel.empty() && *rel.begin() != "..";
            };
            if (p != User && p != Machine && !inside(User) && !inside(Machine)) stray.push_back(p);
        }
        return stray;
    }

    TTempDir Dir;
    fs::path User = Dir / "user";
    fs::path Machine = Dir / "machine";
    TRegistry Reg;
};

TEST_F(RegistryFilesTest, ValueNamesKeepTheOrderFirstWritten) {
    ASSERT_TRUE(Reg.OpenKey("Software\\Sarnel", true));
    for (const char* name : {"Port", "Timeouts.ReadInterval", "Buffer.InputSize", "", "port"})
        Reg.WriteString(name, "x");
    EXPECT_EQ(Reg.GetValueNames(),
              (std::vector<std::string>{"Port", "Timeouts.ReadInterval", "Buffer.InputSize", ""}));
}

TEST_F(RegistryFilesTest, HostileKeyPathsStayInsideTheStorageRoot) {
    const char* paths[] = {
        "..\\..\\x", "..",         ".",         "a/../../b", "/etc/passwd",
        "\\..\\x",   "sub/..\\..", "%2E%2E\\x", ".key",      "C:\\x",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(path, true));
        reg.WriteString("Name/With/Slashes", "v");
        TRegistry again;
        ASSERT_TRUE(again.OpenKey(path, false));
        EXPECT_EQ(again.ReadString("Name/With/Slashes"), "v");
    }
    EXPECT_TRUE(StrayFiles().empty());
    // Each hostile level is a key of its own name, not a way to another key.
    ASSERT_TRUE(Reg.OpenKey("", false));
    EXPECT_EQ(Reg.GetKeyNames(),
              (std::vector<std::string>{"%2E%2E", ".", "..", ".key", "/etc/passwd", "a/../../b",
                                        "C:", "sub/.."}));
}

// Whoever can write in a root can plant links in it: a value file or a key directory that is
// a link to something outside. Every operation through one fails (or finds no key), and
// nothing outside is read, written or removed.
TEST_F(RegistryFilesTest, LinksPlantedBelowTheRootAreNeverFollowed) {
    const fs::path outside = Dir / "outside";
    fs::create_directories(outside / "victim-dir");
    WriteText(outside / "victim", "sarnel-registry-key 1\nname x\nsz Secret kept\n");
    WriteText(outside / "victim-dir" / ".key", "sarnel-registry-key 1\nname y\n");
    auto outsideUnchanged = [&] {
        EXPECT_EQ(test::ReadText(outside / "victim"),
                  "sarnel-registry-key 1\nname x\nsz Secret kept\n");
        EXPECT_EQ(test::ReadText(outside / "victim-dir" / ".key"),
                  "sarnel-registry-key 1\nname y\n");
        std::vector<fs::path> there;
        for (const auto& e : fs::recursive_directory_iterator(outside))
            there.push_back(e.path());
        EXPECT_EQ(there.size(), 3u);
    };
    auto raisesAsLink = [](auto&& operation) {
        try {
            operation();
            ADD_FAILURE() << "did not raise";
        } catch (const ERegistryException& e) {
            EXPECT_NE(std::string(e.what()).find("is a symbolic link"), std::string::npos)
                << e.what();
        }
    };

    // A value file that is a link.
    ASSERT_TRUE(Reg.OpenKey("Planted", true));
    fs::remove(User / "planted" / ".key");
    fs::create_symlink(outside / "victim", User / "planted" / ".key");
    raisesAsLink([&] { Reg.WriteString("Port", "COM1"); });
    raisesAsLink([&] { Reg.ReadString("Secret"); });
    raisesAsLink([&] { Reg.ValueExists("Secret"); });
    raisesAsLink([&] { Reg.DeleteValue("Secret"); });
    outsideUnchanged();

    // A key directory that is a link, at the last level and further up.
    fs::create_directory_symlink(outside / "victim-dir", User / "linked");
    EXPECT_FALSE(Reg.OpenKey("\\Linked", true));
    EXPECT_FALSE(Reg.OpenKey("\\Linked\\Sub", true));
    EXPECT_FALSE(Reg.OpenKeyReadOnly("\\Linked"));
    EXPECT_FALSE(Reg.KeyExists("\\Linked"));
    EXPECT_FALSE(Reg.DeleteKey("\\Linked\\Sub"));
    EXPECT_FALSE(Reg.DeleteKey("\\Linked"));
    EXPECT_EQ(Reg.CurrentPath(), "Planted"); // the open key stays
    outsideUnchanged();

    // A key open before its directory was swapped for a link.
    ASSERT_TRUE(Reg.OpenKey("\\Swapped\\Inner", true));
    Reg.WriteString("V", "1");
    fs::remove_all(User / "swapped");
    fs::create_directory_symlink(outside / "victim-dir", User / "swapped");
    raisesAsLink([&] { Reg.WriteString("V", "2"); });
    raisesAsLink([&] { Reg.ReadString("V"); });
    outsideUnchanged();

    // Links are no subkeys; deleting a tree removes a link inside it, not what it names.
    ASSERT_TRUE(Reg.OpenKey("\\Tree\\Leaf", true));
    fs::create_directory_symlink(outside / "victim-dir", User / "tree" / "leaf" / "into");
    fs::create_symlink(outside / "victim", User / "tree" / "leaf" / "file");
    ASSERT_TRUE(Reg.OpenKey("\\Tree", false));
    EXPECT_EQ(Reg.GetKeyNames(), std::vector<std::string>{"Leaf"});
    ASSERT_TRUE(Reg.OpenKey("\\Tree\\Leaf", false));
    EXPECT_TRUE(Reg.GetKeyNames().empty());
    EXPECT_TRUE(Reg.DeleteKey("\\Tree"));
    EXPECT_FALSE(fs::exists(User / "tree"));
    outsideUnchanged();
}

// The root as configured may itself be a link (a user's ~/.config often is).
TEST_F(RegistryFilesTest, TheRootItselfMayBeALink) {
    fs::create_directories(Dir / "real-root");
    fs::create_directory_symlink(Dir / "real-root", Dir / "root-link");
    TRegistry::SetStorageRoot(HKEY_CURRENT_USER, Dir / "root-link");
    ASSERT_TRUE(Reg.OpenKey("Software\\Sarnel", true));
    Reg.WriteString("Port", "COM1");
    TRegistry again;
    ASSERT_TRUE(again.OpenKey("Software\\Sarnel", false));
    EXPECT_EQ(again.ReadString("Port"), "COM1");
    EXPECT_TRUE(fs::exists(Dir / "real-root" / "software" / "sarnel" / ".key"));
}

TEST_F(RegistryFilesTest, DamagedKeyFileRaisesInsteadOfReadingAsEmpty) {
    ASSERT_TRUE(Reg.OpenKey("Sarnel", true));
    Reg.WriteInteger("Buffer.InputSize", 1);
    WriteText(User / "sarnel" / ".key", "something else\n");
    EXPECT_THROW(Reg.ReadString("Port"), ERegistryException);
    EXPECT_THROW(Reg.WriteString("Port", "COM1"), ERegistryException);
    // Its subkeys stay reachable.
    TRegistry sub;
    ASSERT_TRUE(sub.OpenKey("Sarnel\\Sub", true));
    sub.WriteString("Port", "COM1");
    EXPECT_EQ(sub.CurrentPath(), "Sarnel\\Sub");
}

TEST_F(RegistryFilesTest, AKeyFileNamingAnotherKeyLeavesTheKeyUsable) {
    ASSERT_TRUE(Reg.OpenKey("Sarnel", true));
    Reg.WriteString("Port", "COM1");
    WriteText(User / "sarnel" / ".key", "sarnel-registry-key 1\nname Other\nsz Port COM2\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Sarnel", false));
    EXPECT_EQ(reg.CurrentPath(), "Sarnel");
    EXPECT_EQ(reg.ReadString("Port"), "COM2");
    reg.WriteString("Baud", "9600");
    EXPECT_EQ(reg.ReadString("Baud"), "9600");
}

TEST(RegistryRootTest, CurrentUserDefaultsToTheConfigurationDirectory) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedXdg ? savedXdg : "";
    const fs::path home = std::getenv("HOME") ? std::getenv("HOME") : "";

    ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(TRegistry::StorageRoot(HKEY_CURRENT_USER), "/xdg/config/sarnel/registry");
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    if (!home.empty()) {
        EXPECT_EQ(TRegistry::StorageRoot(HKEY_CURRENT_USER), home / ".config/sarnel/registry");
    }
    EXPECT_EQ(TRegistry::StorageRoot(HKEY_LOCAL_MACHINE), "/etc/sarnel/registry");

    if (savedXdg)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace sarnel
