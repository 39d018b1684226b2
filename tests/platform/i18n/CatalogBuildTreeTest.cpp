// Without SARNEL_LOCALEDIR the build tree is not looked at: no path of it is compiled into the
// library, which is installed as it was built.
#include "platform/i18n/Catalog.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace sarnel {
namespace {

namespace fs = std::filesystem;

TEST(BuildTreeCatalogueTest, IsFoundThroughTheVariableOnly) {
    const char* build = std::getenv("SARNEL_BINARY_DIR");
    const char* named = std::getenv("SARNEL_LOCALEDIR");
    ASSERT_NE(build, nullptr);
    ASSERT_NE(named, nullptr);
    const std::string buildTree = (fs::path(build) / "locale").string(), saved = named;
    EXPECT_EQ(CatalogDirectory(SarnelTextDomain), buildTree);
    ::unsetenv("SARNEL_LOCALEDIR");
    EXPECT_NE(CatalogDirectory(SarnelTextDomain), buildTree);
    ::setenv("SARNEL_LOCALEDIR", saved.c_str(), 1);
}

} // namespace
} // namespace sarnel
