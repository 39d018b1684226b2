#include "platform/store/Registry.h"

#include "tests/platform/store/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace sarnel {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;
using test::WriteText;

// Both roots live inside one temporary directory, so that anything written beside them
// (outside the roots) shows up.
class RegistryTest : public ::testing::Test {
protected:
    RegistryTest() {
        TRegistry::SetStorageRoot(HKEY_CURRENT_USER, User);
        TRegistry::SetStorageRoot(HKEY_LOCAL_MACHINE, Machine);
    }
    ~RegistryTest() override {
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

TEST_F(RegistryTest, ValuesPersistWithTheirTypes) {
    ASSERT_TRUE(Reg.OpenKey("Software\\Ondrel\\Sarnel", true));
    Reg.WriteString("Port", "COM1");
    Reg.WriteInteger("Timeouts.ReadInterval", -1);
    Reg.WriteInteger("Buffer.InputSize", 1024);
    Reg.WriteString("Odd", std::string(" a%b\n\tc\0d ", 11));
    Reg.WriteString("", "default value");

    TRegistry other;
    ASSERT_TRUE(other.OpenKey("Software\\Ondrel\\Sarnel", false));
    EXPECT_EQ(other.ReadString("Port"), "COM1");
    EXPECT_EQ(other.ReadInteger("Timeouts.ReadInterval"), -1);
    EXPECT_EQ(other.ReadInteger("Buffer.InputSize"), 1024);
    EXPECT_EQ(other.ReadString("Odd"), std::string(" a%b\n\tc\0d ", 11));
    EXPECT_EQ(other.ReadString(""), "default value");
    EXPECT_EQ(other.GetDataType("Port"), rdString);
    EXPECT_EQ(other.GetDataType("Timeouts.ReadInterval"), rdInteger);
    EXPECT_EQ(other.GetDataType("Missing"), rdUnknown);
    EXPECT_EQ(other.GetValueNames(), (std::vector<std::string>{"Port", "Timeouts.ReadInterval",
                                                               "Buffer.InputSize", "Odd", ""}));
}

TEST_F(RegistryTest, NamesIgnoreLetterCaseAndKeepTheirSpelling) {
    ASSERT_TRUE(Reg.OpenKey("Software\\Sarnel", true));
    Reg.WriteString("BaudRate", "9600");
    Reg.WriteString("BAUDRATE", "115200");
    Reg.WriteInteger("baudrate", 5); // a value may change its type
    EXPECT_EQ(Reg.GetValueNames(), std::vector<std::string>{"BaudRate"});
    EXPECT_EQ(Reg.ReadInteger("bAuDrAtE"), 5);

    ASSERT_TRUE(Reg.OpenKey("\\SOFTWARE\\sarnel", true));
    EXPECT_EQ(Reg.CurrentPath(), "Software\\Sarnel");
    EXPECT_TRUE(Reg.ValueExists("BaudRate"));
    ASSERT_TRUE(Reg.OpenKey("\\software", false));
    Reg.CloseKey();
    ASSERT_TRUE(Reg.OpenKey("Software", false));
    EXPECT_EQ(Reg.GetKeyNames(), std::vector<std::string>{"Sarnel"});
}

TEST_F(RegistryTest, ReadsAndWritesFailAsTheStoreRequires) {
    // No key open: writes and integer reads raise, text reads are empty.
    EXPECT_THROW(Reg.WriteString("Port", "COM1"), ERegistryException);
    EXPECT_THROW(Reg.WriteInteger("Buffer.InputSize", 1), ERegistryException);
    EXPECT_EQ(Reg.ReadString("Port"), "");
    EXPECT_THROW(Reg.ReadInteger("Buffer.InputSize"), ERegistryException);

    ASSERT_TRUE(Reg.OpenKey("Sarnel", true));
    Reg.WriteString("Text", "x");
    Reg.WriteInteger("Number", 1);
    EXPECT_EQ(Reg.ReadString("Missing"), "");
    EXPECT_THROW(Reg.ReadString("Number"), ERegistryException);
    EXPECT_THROW(Reg.ReadInteger("Missing"), ERegistryException);
    EXPECT_THROW(Reg.ReadInteger("Text"), ERegistryException);

    TRegistry reader;
    ASSERT_TRUE(reader.OpenKeyReadOnly("Sarnel"));
    EXPECT_THROW(reader.WriteString("Text", "y"), ERegistryException);
    EXPECT_EQ(reader.ReadString("Text"), "x");
}

TEST_F(RegistryTest, OpenKeyResolvesPathsAndKeepsTheOpenKeyOnFailure) {
    EXPECT_FALSE(Reg.OpenKey("Software\\Missing", false));
    EXPECT_FALSE(Reg.KeyExists("Software"));
    ASSERT_TRUE(Reg.OpenKey("Software\\", true)); // trailing backslash ignored
    ASSERT_TRUE(Reg.OpenKey("Sub", true));        // relative to the open key
    EXPECT_EQ(Reg.CurrentPath(), "Software\\Sub");
    EXPECT_FALSE(Reg.OpenKey("a\\\\b", true)); // empty level
    EXPECT_FALSE(Reg.OpenKey("a\\\\", true));
    EXPECT_FALSE(Reg.OpenKey("\\Nope", false));
    EXPECT_EQ(Reg.CurrentPath(), "Software\\Sub");
    EXPECT_TRUE(Reg.KeyExists("\\Software\\Sub"));
    EXPECT_FALSE(Reg.KeyExists("\\Sub"));
}

TEST_F(RegistryTest, RootKeysKeepSeparateTrees) {
    ASSERT_TRUE(Reg.OpenKey("Shared", true));
    Reg.WriteString("Where", "user");
    Reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(Reg.HasOpenKey());
    EXPECT_FALSE(Reg.KeyExists("Shared"));
    ASSERT_TRUE(Reg.OpenKey("Shared", true));
    Reg.WriteString("Where", "machine");
    Reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(Reg.OpenKey("Shared", false));
    EXPECT_EQ(Reg.ReadString("Where"), "user");
    EXPECT_TRUE(fs::is_directory(Machine));
}

TEST_F(RegistryTest, HostileKeyPathsStayInsideTheStorageRoot) {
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
TEST_F(RegistryTest, LinksPlantedBelowTheRootAreNeverFollowed) {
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
TEST_F(RegistryTest, TheRootItselfMayBeALink) {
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

TEST_F(RegistryTest, DeleteRemovesKeysAndValues) {
    ASSERT_TRUE(Reg.OpenKey("A\\B", true));
    Reg.WriteString("V", "1");
    EXPECT_TRUE(Reg.DeleteValue("v"));
    EXPECT_FALSE(Reg.DeleteValue("v"));
    EXPECT_FALSE(Reg.ValueExists("V"));
    EXPECT_TRUE(Reg.DeleteKey("\\a"));
    EXPECT_FALSE(Reg.KeyExists("\\A\\B"));
    EXPECT_FALSE(Reg.DeleteKey("\\a"));
    EXPECT_FALSE(Reg.DeleteKey("\\"));
    // The open key is gone and is not brought back by a write.
    EXPECT_THROW(Reg.WriteString("V", "2"), ERegistryException);
    EXPECT_FALSE(Reg.KeyExists("\\A"));
}

TEST_F(RegistryTest, DamagedKeyFileRaisesInsteadOfReadingAsEmpty) {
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

TEST_F(RegistryTest, AKeyFileNamingAnotherKeyLeavesTheKeyUsable) {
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
