// The compiled-in shell context: identity, icon, assets and the bridge access of the site only.
#include "main/shell_context.hpp"
#include "util/fatal.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace tolvex {
namespace {

// Product name, version text and site domain. The domain becomes the only remote domain given the
// bridge.
constexpr ShellIdentity identity{"Tolvex", "1.0.0", "app.example.org"};

// The version text "1.0.0" is parsed into its parts, with empty pre-release and build.
TEST(BuildShellContext, CarriesTheProgramsIdentity) {
    const shell::Context context = build_shell_context(identity);
    EXPECT_EQ(context.identifier, "com.welk.9fa948");
    EXPECT_EQ(context.product_name, "Tolvex");
    EXPECT_EQ(context.version.major, 1U);
    EXPECT_EQ(context.version.minor, 0U);
    EXPECT_EQ(context.version.patch, 0U);
    EXPECT_EQ(context.version.pre_release, "");
    EXPECT_EQ(context.version.build, "");
}

TEST(BuildShellContext, TakesNameAndVersionFromTheDocumentAndRefusesABadVersion) {
    const shell::Context context = build_shell_context({"Other App", "2.3.4-rc.1", "h"});
    EXPECT_EQ(context.product_name, "Other App");
    EXPECT_EQ(context.version.major, 2U);
    EXPECT_EQ(context.version.pre_release, "rc.1");
    // An empty version cannot be parsed, and building the context turns that refusal into a
    // FatalFailure.
    EXPECT_THROW((void)build_shell_context({"Tolvex", "", "h"}), FatalFailure);
}

// Exactly one domain is allowed, and only in the window labelled "welk", with the shell API on.
TEST(BuildShellContext, GivesOnlyTheSitesPagesInTheMainWindowTheBridge) {
    const shell::Context context = build_shell_context(identity);
    ASSERT_EQ(context.remote_domains.size(), 1U);
    EXPECT_EQ(context.remote_domains[0].domain, "app.example.org");
    EXPECT_EQ(context.remote_domains[0].windows, std::vector<std::string>{"welk"});
    EXPECT_TRUE(context.remote_domains[0].enable_shell_api);
}

TEST(BuildShellContext, HoldsAStraightAlphaIconOf192Pixels) {
    const shell::IconImage icon = build_shell_context(identity).icon;
    ASSERT_EQ(icon.width, 192);
    ASSERT_EQ(icon.height, 192);
    ASSERT_EQ(icon.rgba.size(), 192U * 192U * 4U);
    // Four bytes per pixel in rows of 192. For example, (96, 20) starts at (20 * 192 + 96) * 4 =
    // 15744, with alpha at offset 3.
    const auto pixel = [&](int x, int y) {
        return icon.rgba.subspan((y * 192 + x) * 4, 4);
    };
    EXPECT_EQ(pixel(0, 0)[3], 0) << "the corners lie outside the rounded tile";
    EXPECT_EQ(pixel(96, 20)[3], 255) << "the tile itself is opaque";
    // Cairo draws premultiplied colours (never above alpha); the shell wants straight ones, so a
    // faint edge pixel of the tile keeps its full colour.
    bool edge_found = false;
    // Checks only the first pixel whose alpha lies between 1 and 99, then stops.
    for (std::size_t i = 0; i < icon.rgba.size() && !edge_found; i += 4) {
        const auto alpha = icon.rgba[i + 3];
        if (alpha > 0 && alpha < 100) {
            edge_found = true;
            EXPECT_GT(std::max({icon.rgba[i], icon.rgba[i + 1], icon.rgba[i + 2]}), alpha);
        }
    }
    EXPECT_TRUE(edge_found);
}

TEST(BuildShellContext, EmbedsTheThreeAssetsByPath) {
    const shell::Context context = build_shell_context(identity);
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : context.assets) {
        EXPECT_FALSE(bytes.empty()) << path;
        paths.push_back(path);
    }
    // The paths are compared in iteration order, so the assets must come out sorted exactly as
    // listed.
    EXPECT_EQ(paths, (std::vector<std::string>{"/cli.js", "/dev.js", "/dev.js.map"}));
}

} // namespace
} // namespace tolvex
