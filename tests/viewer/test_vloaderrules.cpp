// The loader's portable rules: up-to-date times, source splitting, bounded
// joins, the texture name check and what a texture request asks for.
#include "vloaderrules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

DFileTime T(uint64_t v) { return DFileTime{(uint32_t)v, (uint32_t)(v >> 32)}; }

TEST(LoaderRules, OutputUpToDate)
{
    struct Case {
        uint64_t output, source;
        bool upToDate;
    } cases[] = {
        {100, 100, true},                    // equal times count as up to date
        {101, 100, true},
        {99, 100, false},
        {0, 1, false},                       // a missing output
        {0, 0, true},                        // neither exists (the caller checks the source first)
        {1ull << 32, 0xFFFFFFFFull, true},   // the high word decides
        {0xFFFFFFFFull, 1ull << 32, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VOutputUpToDate(T(c.output), T(c.source)), c.upToDate) << c.output << " " << c.source;
    EXPECT_EQ(VTimeValue(VNewerTime(T(5), T(7))), 7u);
    EXPECT_EQ(VTimeValue(VNewerTime(T(1ull << 33), T(7))), 1ull << 33);
}

// A scene's newest time is the newest of the scene and its objects: an
// object touched after the output makes the mesh out of date although the
// scene itself is older than the output.
TEST(LoaderRules, SceneNewestTime)
{
    DFileTime scene = T(10), objects[] = {T(12), T(30), T(11)}, output = T(20);
    DFileTime newest = scene;
    for (const DFileTime& o : objects)
        newest = VNewerTime(newest, o);
    EXPECT_TRUE(VOutputUpToDate(output, scene));
    EXPECT_FALSE(VOutputUpToDate(output, newest));
}

TEST(LoaderRules, SplitSource)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* base;
        const char* extension;
    } cases[] = {
        {"c:\\art\\scenes\\ship.lws", "c:\\art\\scenes\\", "ship", ".lws"},
        {"art/obj/hull.LWO", "art/obj/", "hull", ".LWO"},
        {"ship", "", "ship", ""},
        {"d:ship.lwo", "d:", "ship", ".lwo"},
        {"a.b\\ship", "a.b\\", "ship", ""},       // a dot in a folder is no extension
        {"a\\ship.v2.lws", "a\\", "ship.v2", ".lws"},
        {"folder\\", "folder\\", "", ""},
    };
    for (const Case& c : cases) {
        char folder[VLOADER_PATH], base[VLOADER_PATH];
        const char* extension = nullptr;
        ASSERT_TRUE(VSplitSource(c.path, folder, sizeof folder, base, sizeof base, &extension)) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(base, c.base) << c.path;
        EXPECT_STREQ(extension, c.extension) << c.path;
    }
    // Parts that do not fit are refused, not cut.
    char small[5], base[VLOADER_PATH];
    EXPECT_FALSE(VSplitSource("abcde\\x.lwo", small, sizeof small, base, sizeof base, nullptr));
    EXPECT_STREQ(small, "");
    EXPECT_FALSE(VSplitSource("a\\shipname.lwo", base, sizeof base, small, sizeof small, nullptr));
    EXPECT_TRUE(VSplitSource("a\\ship.lwo", base, sizeof base, small, sizeof small, nullptr));
    EXPECT_STREQ(small, "ship");

    EXPECT_TRUE(VIsScenePath("x\\ship.LWS"));
    EXPECT_TRUE(VIsScenePath("ship.lws"));
    EXPECT_FALSE(VIsScenePath("ship.lwo"));
    EXPECT_FALSE(VIsScenePath("ship.lws.bak"));
    EXPECT_FALSE(VIsScenePath("lws"));
}

TEST(LoaderRules, JoinIsBounded)
{
    char out[8];
    EXPECT_TRUE(VJoin(out, sizeof out, "temp\\", "a"));
    EXPECT_STREQ(out, "temp\\a");
    EXPECT_TRUE(VJoin(out, sizeof out, "ab", nullptr, "cd", "efg"));
    EXPECT_STREQ(out, "abcdefg");   // exactly full
    EXPECT_FALSE(VJoin(out, sizeof out, "abcd", "efgh"));
    EXPECT_STREQ(out, "");          // refused whole, never cut
    std::string longName(300, 'x');
    char path[VLOADER_PATH];
    EXPECT_FALSE(VJoin(path, sizeof path, "temp\\", longName.c_str(), ".tex"));
}

TEST(LoaderRules, TextureNameSafe)
{
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"hull", true},
        {"meshes\\hull", true},
        {"a..b", true},
        {"..hull", true},           // ".." only as a whole element
        {"hull..", true},
        {"", false},
        {"..", false},
        {"..\\..\\windows\\evil", false},
        {"meshes\\..\\..\\evil", false},
        {"meshes/../evil", false},
        {"a\\..", false},
        {"\\evil", false},
        {"/evil", false},
        {"c:\\evil", false},
        {"c:evil", false},
        {"hull:stream", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VTextureNameSafe(c.name), c.safe) << c.name;
    EXPECT_FALSE(VTextureNameSafe(nullptr));
}

TEST(LoaderRules, TextureRequests)
{
    struct Case {
        const char* name;
        bool bump;
        int mode;
        bool night;
        const char* source;
        const char* companion;
    } cases[] = {
        {"hull", false, 0, false, "hull", "hull__lum"},
        {"hull__bump", true, 0, false, "hull__bump", "hull__spec"},
        {"hull__bumh", true, 1, false, "hull__bump", "hull__spec"},
        {"hull__bumc", true, 2, false, "hull__bump", "hull__spec"},
        {"hull__BUMc", true, 2, false, "hull__BUMp", "hull__spec"},
        {"hull__bumC", true, 0, false, "hull__bump", "hull__spec"},  // the variant letter is not folded
        {"h__bumx", true, 0, false, "h__bump", "h__spec"},
        // Six characters or fewer are never a bump request.
        {"__bump", false, 0, false, "__bump", "__bump__lum"},
        {"__bumh", false, 0, false, "__bumh", "__bumh__lum"},
        {"planet__night", false, 0, true, "planet__night", ""},
        {"PLANET__NIGHT", false, 0, true, "PLANET__NIGHT", ""},
        {"x__night", false, 0, true, "x__night", ""},
        {"__night", false, 0, false, "__night", "__night__lum"},  // L = 7 < 8
        {"night", false, 0, false, "night", "night__lum"},
        {"meshes\\hull__bumh", true, 1, false, "meshes\\hull__bump", "meshes\\hull__spec"},
    };
    for (const Case& c : cases) {
        VTextureRequest r;
        ASSERT_TRUE(VTextureRequestFor(c.name, &r)) << c.name;
        EXPECT_EQ(r.Bump, c.bump) << c.name;
        EXPECT_EQ(r.BumpMode, c.mode) << c.name;
        EXPECT_EQ(r.Night, c.night) << c.name;
        EXPECT_STREQ(r.Source, c.source) << c.name;
        EXPECT_STREQ(r.Companion, c.companion) << c.name;
    }
    VTextureRequest r;
    EXPECT_FALSE(VTextureRequestFor("..\\evil", &r));
    EXPECT_FALSE(VTextureRequestFor("c:\\evil", &r));
    std::string longName(VLOADER_PATH, 'x');
    EXPECT_FALSE(VTextureRequestFor(longName.c_str(), &r));
    // The companion name of a name that only just fits does not fit.
    std::string nearly(VLOADER_PATH - 3, 'x');
    EXPECT_FALSE(VTextureRequestFor(nearly.c_str(), &r));

    VTextureRequest bump, plain;
    ASSERT_TRUE(VTextureRequestFor("hull__bumc", &bump));
    ASSERT_TRUE(VTextureRequestFor("hull", &plain));
    EXPECT_STREQ(VCompanionSuffix(bump, true), " + \"__spec\"");
    EXPECT_STREQ(VCompanionSuffix(plain, true), " + \"__lum\"");
    EXPECT_STREQ(VCompanionSuffix(plain, false), "");
    EXPECT_STREQ(VCompanionSuffix(bump, false), "");
    EXPECT_EQ(VBumpStrength(true), 3.0f);
    EXPECT_EQ(VBumpStrength(false), 2.0f);
}

}  // namespace
