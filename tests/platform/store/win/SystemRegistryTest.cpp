// TRegistry on Windows is the system registry: what it writes is there for any program to
// read, under the key the storage root names, in UTF-16.
#include "platform/store/Registry.h"
#include "tests/platform/store/RegistrySandbox.h"

#include <gtest/gtest.h>

namespace sarnel {
namespace {

const std::string CurrentUser = "HKEY_CURRENT_USER\\";

// The sandbox's key path below the real root key.
std::string keyOf(const test::TRegistrySandbox& sandbox) {
    std::string where = sandbox.Where(HKEY_CURRENT_USER);
    return where.substr(CurrentUser.size());
}

TEST(SystemRegistryTest, ValuesLandInTheRealRegistryAndTheSandboxRemovesThem) {
    std::string key;
    {
        test::TRegistrySandbox sandbox;
        key = keyOf(sandbox);
        ASSERT_EQ(sandbox.Where(HKEY_CURRENT_USER).substr(0, CurrentUser.size()), CurrentUser);
        EXPECT_EQ(TRegistry::StorageRoot(HKEY_CURRENT_USER).string(), key);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Ondrel\\Sarnel", true));
        reg.WriteString("Port", "COM7");
        reg.WriteInteger("Buffer.InputSize", 4096);

        // The same values seen from the real root key, as another program sees them.
        TRegistry::SetStorageRoot(HKEY_CURRENT_USER, {});
        TRegistry plain;
        ASSERT_TRUE(plain.OpenKeyReadOnly("\\" + key + "\\Ondrel\\Sarnel"));
        EXPECT_EQ(plain.ReadString("Port"), "COM7");
        EXPECT_EQ(plain.ReadInteger("Buffer.InputSize"), 4096);
        EXPECT_EQ(plain.CurrentPath(), key + "\\Ondrel\\Sarnel");
        TRegistry::SetStorageRoot(HKEY_CURRENT_USER, key);
    }
    TRegistry after;
    EXPECT_FALSE(after.KeyExists("\\" + key));
}

TEST(SystemRegistryTest, TextsInAnyScriptSurviveAndBrokenUtf8IsRefusedWithTheSystemsReason) {
    test::TRegistrySandbox sandbox;
    const std::string name = "Configura\xC3\xA7\xC3\xA3o",
                      text = "\xD0\xBF\xD0\xBE\xD1\x80\xD1\x82 \xE2\x82\xAC";
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Sarnel\\" + name, true));
    reg.WriteString(name, text);
    TRegistry again;
    ASSERT_TRUE(again.OpenKey("sarnel\\CONFIGURA\xC3\xA7\xC3\xA3O", false));
    EXPECT_EQ(again.CurrentPath(), "Sarnel\\" + name);
    EXPECT_EQ(again.ReadString(name), text);
    EXPECT_EQ(again.GetValueNames(), std::vector<std::string>{name});

    try {
        reg.WriteString("Broken", "\xC3(");
        ADD_FAILURE() << "broken UTF-8 was written";
    } catch (const ERegistryException& e) {
        EXPECT_NE(std::string(e.what()).find("\"Broken\": "), std::string::npos) << e.what();
    }
    EXPECT_FALSE(reg.ValueExists("Broken"));
}

} // namespace
} // namespace sarnel
