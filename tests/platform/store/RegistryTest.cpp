#include "platform/store/Registry.h"

#include "tests/platform/store/RegistrySandbox.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace sarnel {
namespace {

// What TRegistry is on every system, in a sandbox of the test's own (a temporary tree on
// POSIX, a key of the real registry on Windows).
class RegistryTest : public ::testing::Test {
protected:
    test::TRegistrySandbox Sandbox;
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
    // In the order the store keeps them: the order written in the file-backed store, the
    // system's own in the Windows registry (Wine sorts them).
    std::vector<std::string> names = other.GetValueNames();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"", "Buffer.InputSize", "Odd", "Port",
                                               "Timeouts.ReadInterval"}));
}

TEST_F(RegistryTest, NamesIgnoreLetterCaseAndKeepTheirSpelling) {
    ASSERT_TRUE(Reg.OpenKey("Software\\Sarnel", true));
    Reg.WriteString("BaudRate", "9600");
    Reg.WriteString("BAUDRATE", "115200");
    Reg.WriteInteger("baudrate", 5); // a value may change its type
    EXPECT_EQ(Reg.GetValueNames(), std::vector<std::string>{"BaudRate"});
    EXPECT_EQ(Reg.ReadInteger("bAuDrAtE"), 5);

    // The leading backslash starts at the root; without it the path would continue from the open
    // key. Although creating is allowed, the existing key is found and CurrentPath shows its
    // stored spelling.
    ASSERT_TRUE(Reg.OpenKey("\\SOFTWARE\\sarnel", true));
    EXPECT_EQ(Reg.CurrentPath(), "Software\\Sarnel");
    EXPECT_TRUE(Reg.ValueExists("BaudRate"));
    ASSERT_TRUE(Reg.OpenKey("\\software", false));
    Reg.CloseKey();
    // With no key open, a path without a leading backslash starts at the root. Had "software"
    // stayed open, this would look for a "Software" inside it.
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
    // A missing text reads as empty, but a value of the other type raises. A missing integer
    // raises as well.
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
    // An open that fails without creating leaves no part of the path behind.
    EXPECT_FALSE(Reg.KeyExists("Software"));
    ASSERT_TRUE(Reg.OpenKey("Software\\", true)); // trailing backslash ignored
    ASSERT_TRUE(Reg.OpenKey("Sub", true));        // relative to the open key
    EXPECT_EQ(Reg.CurrentPath(), "Software\\Sub");
    EXPECT_FALSE(Reg.OpenKey("a\\\\b", true)); // empty level
    // Only one trailing backslash is ignored. After that one is dropped, "a\" still ends in an
    // empty level.
    EXPECT_FALSE(Reg.OpenKey("a\\\\", true));
    EXPECT_FALSE(Reg.OpenKey("\\Nope", false));
    EXPECT_EQ(Reg.CurrentPath(), "Software\\Sub");
    EXPECT_TRUE(Reg.KeyExists("\\Software\\Sub"));
    // "Sub" exists only below "Software", and an absolute path ignores the open key.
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
}

TEST_F(RegistryTest, DeleteRemovesKeysAndValues) {
    ASSERT_TRUE(Reg.OpenKey("A\\B", true));
    Reg.WriteString("V", "1");
    EXPECT_TRUE(Reg.DeleteValue("v"));
    EXPECT_FALSE(Reg.DeleteValue("v"));
    EXPECT_FALSE(Reg.ValueExists("V"));
    // Deletes the parent of the open key, with "B" inside it; the name matches in any letter case.
    EXPECT_TRUE(Reg.DeleteKey("\\a"));
    EXPECT_FALSE(Reg.KeyExists("\\A\\B"));
    EXPECT_FALSE(Reg.DeleteKey("\\a"));
    // The root key itself cannot be deleted.
    EXPECT_FALSE(Reg.DeleteKey("\\"));
    // The open key is gone and is not brought back by a write.
    EXPECT_THROW(Reg.WriteString("V", "2"), ERegistryException);
    EXPECT_FALSE(Reg.KeyExists("\\A"));
}

} // namespace
} // namespace sarnel
