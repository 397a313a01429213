// The settings record in the real registry of the Wine prefix, under a test
// key of its own (in the 32-bit view, as the programs use it) that every test
// removes again.  The values are written and inspected here with the plain
// registry calls, independently of the store under test.
#include "dcore.h"
#include "dsettings.h"
#include "hstest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

// Parent of the per-process test keys. RemoveKey can delete it only once no other process has a
// key below it.
const char TEST_ROOT[] = "HullscopeTest";

struct RegistryFixture : ::testing::Test {
    std::string key;  // below HKLM, as the settings code takes it

    void SetUp() override
    {
        // The process id keeps two test runs at the same time apart: process 1234 works in
        // Software\HullscopeTest\settings1234.
        key = std::string("Software\\") + TEST_ROOT + "\\settings" + std::to_string(GetCurrentProcessId());
        // Process ids come round again, so a run that was killed may have left a key of this very
        // name; its values would upset the exact counts below.
        RemoveKey();
    }
    void TearDown() override
    {
        RemoveKey();
        EXPECT_FALSE(KeyExists(KEY_WOW64_32KEY));
    }

    // RegDeleteTreeA takes no view flag, so the 32-bit view has to come from the handle it is
    // given. The results are ignored because in SetUp the key is normally missing.
    void RemoveKey()
    {
        HKEY software;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &software) !=
            ERROR_SUCCESS)
            return;
        // The delete calls want a path relative to the opened handle:
        // "Software\HullscopeTest\settings1234" becomes "HullscopeTest\settings1234".
        std::string below = key.substr(std::strlen("Software\\"));
        RegDeleteTreeA(software, below.c_str());
        RegDeleteKeyExA(software, TEST_ROOT, KEY_WOW64_32KEY, 0);  // only when empty
        RegCloseKey(software);
    }
    bool KeyExists(REGSAM view, const std::string& path)
    {
        HKEY h;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &h) != ERROR_SUCCESS)
            return false;
        RegCloseKey(h);
        return true;
    }
    bool KeyExists(REGSAM view) { return KeyExists(view, key); }

    // Opens the key, or creates it when it is missing. The caller closes the handle. A failure is
    // recorded but does not stop the test.
    HKEY Create()
    {
        HKEY h = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                  nullptr, &h, nullptr),
                  ERROR_SUCCESS);
        return h;
    }
    // Stores the bytes exactly as given, zero bytes included, since the length comes from the
    // string object. This lets a test store text without its terminator or under an unexpected
    // type.
    void Put(const char* name, DWORD type, const std::string& bytes)
    {
        HKEY h = Create();
        EXPECT_EQ(RegSetValueExA(h, name, 0, type, (const BYTE*)bytes.data(), (DWORD)bytes.size()), ERROR_SUCCESS);
        RegCloseKey(h);
    }
    // Takes the four bytes in memory order, so 900 is stored as 84 03 00 00.
    void PutDword(const char* name, DWORD v) { Put(name, REG_DWORD, std::string((char*)&v, 4)); }
    // The terminator counts in the stored size, so "Beta" takes five bytes.
    void PutText(const char* name, const std::string& s) { Put(name, REG_SZ, s + '\0'); }

    // Every value of the key: name -> (type, bytes).
    std::map<std::string, std::pair<DWORD, std::string>> Values()
    {
        std::map<std::string, std::pair<DWORD, std::string>> out;
        HKEY h;
        // A missing key gives an empty map, not a failure.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &h) != ERROR_SUCCESS)
            return out;
        for (DWORD i = 0;; i++) {
            char name[256];
            // RegEnumValueA overwrites both lengths with what it found, so they must be set afresh
            // for each value. The longest text stored in these tests, 3001 bytes, fits.
            DWORD nameLength = sizeof name, type = 0, size = 4096;
            BYTE data[4096];
            if (RegEnumValueA(h, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
                break;
            out[name] = {type, std::string((char*)data, size)};
        }
        RegCloseKey(h);
        return out;
    }
    // Fewer than four bytes are filled up with zeros, and an empty string gives 0. That also
    // happens for a name missing from the map, because values[...] then inserts an empty entry.
    uint32_t DwordOf(const std::string& bytes)
    {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
        return v;
    }
};

} // namespace

TEST_F(RegistryFixture, WithoutTheKeyTheDefaultsStay)
{
    DSettings s;
    // Filled with a pattern first, so that a field which Load left alone could not pass for a
    // default.
    std::memset(&s, 0x77, sizeof s);
    EXPECT_FALSE(s.Load(key.c_str()));
    EXPECT_EQ(s.Display_Width, 1024);
    EXPECT_EQ(s.Display_Flags, 0xFFFE7FFDu);
    EXPECT_STREQ(s.Multiplay_HostName, "Orvik Server");
    EXPECT_STREQ(s.Misc_GameName, "");
    EXPECT_FALSE(KeyExists(KEY_WOW64_32KEY));  // reading creates nothing
}

TEST_F(RegistryFixture, StoredValuesAreReadRawCutAndMended)
{
    // Text where a number belongs: the bytes 61 62 63 00 are taken as they stand and read as
    // 0x00636261, which any flag word may be.
    PutText("Display_Flags", "abc");
    // Read the same way, the first four bytes 31 32 38 30 give 0x30383231, far beyond any width,
    // so the default 1024 is expected instead.
    PutText("Display_Width", "1280");
    PutDword("Display_Height", 900);
    PutDword("Display_Mode", 0);
    float gamma = 1.75f;
    Put("Display_Gamma", REG_BINARY, std::string((char*)&gamma, 4));
    PutText("Misc_GameName", std::string(150, 'g'));          // longer than the field
    PutText("Multiplay_HostDescr", std::string(3000, 'd'));   // longer than any small buffer
    PutText("Multiplay_HostName", "Beta");
    Put("Multiplay_PlayerName", REG_SZ, "Rook");              // stored without a terminator
    DSettings s;
    ASSERT_TRUE(s.Load(key.c_str()));
    EXPECT_EQ(s.Display_Flags, 0x00636261u);
    EXPECT_EQ(s.Display_Width, 1024);  // "1280" as four bytes is no width
    EXPECT_EQ(s.Display_Height, 900);
    EXPECT_EQ(s.Display_Mode, 0);
    EXPECT_EQ(s.Display_Gamma, 1.75f);
    // The 150 stored letters are cut to 103 and the 3000 of the description to 200, each still
    // ending in a terminator.
    EXPECT_EQ(std::string(s.Misc_GameName), std::string(103, 'g'));
    EXPECT_EQ(std::string(s.Multiplay_HostDescr), std::string(200, 'd'));
    EXPECT_STREQ(s.Multiplay_HostName, "Beta");
    EXPECT_STREQ(s.Multiplay_PlayerName, "Rook");
    EXPECT_EQ(s.Display_Preset, 2);  // missing: default
}

TEST_F(RegistryFixture, DisplaySaveWritesExactlyElevenValuesInThe32BitView)
{
    DSettings s = DefaultSettings;
    s.Display_Width = 1280;
    // The first of the four switches selects the display group; with the others off, no sound,
    // multiplayer or other value may appear.
    ASSERT_TRUE(s.Save(true, false, false, false, key.c_str()));
    auto values = Values();
    std::set<std::string> names;
    for (auto& v : values)
        names.insert(v.first);
    const std::set<std::string> want = {
        "Display_ForceDX8", "Display_Adapter",     "Display_Width",      "Display_Height",
        "Display_Mode",     "Display_TripleHead",  "Display_Preset",     "Display_MeshQuality",
        "Display_TexQuality", "Display_Flags",     "Display_Gamma"};
    // Comparing whole sets catches an extra value as well as a missing one.
    EXPECT_EQ(names, want);
    EXPECT_EQ(values["Display_Width"].first, (DWORD)REG_DWORD);
    EXPECT_EQ(DwordOf(values["Display_Width"].second), 1280u);
    EXPECT_EQ(values["Display_Gamma"].first, (DWORD)REG_BINARY);
    EXPECT_EQ(values["Display_Gamma"].second.size(), 4u);

    // The key lives in the 32-bit view (the game's), not in the 64-bit one.
    std::string below = key.substr(std::strlen("Software\\"));
    // The 64-bit view shows the 32-bit branch under Wow6432Node, which proves where the key really
    // lies.
    EXPECT_TRUE(KeyExists(KEY_WOW64_64KEY, "Software\\Wow6432Node\\" + below));
    EXPECT_FALSE(KeyExists(KEY_WOW64_64KEY, key));
}

TEST_F(RegistryFixture, RoundTripLoadSaveLoad)
{
    PutDword("Display_Width", 1600);
    PutDword("Display_Height", 1200);
    PutDword("Display_Mode", 0);
    PutText("Multiplay_HostPassword", "hunter2");
    PutText("Multiplay_Password", "\xE9t\xE9");
    PutText("Misc_GameName", "Red Dawn");

    // Logging goes to a scratch file while the passwords are loaded and saved, so that its text
    // can be searched afterwards.
    std::string log = HsScratchFolder("settingslog") + "\\settings.log";
    DStrCopy(LogFileName, sizeof LogFileName, log.c_str());
    LogEnabled = true;

    DSettings first;
    ASSERT_TRUE(first.Load(key.c_str()));
    first.ForceWindowed();  // as start-up does
    // 0.5 and 30.5 are exact in binary, so the comparisons after the second load can demand
    // equality.
    first.Sound_Levels[2] = 0.5f;
    first.Multiplay_HostGameRelaunchPeriod = 30.5f;
    std::strcpy(first.Misc_LastCampaignName, "Outer Rim");
    ASSERT_TRUE(first.Save(true, true, true, true, key.c_str()));

    auto values = Values();
    // Must come before the lookups below, since values[...] adds an entry for a name that is not
    // there.
    EXPECT_EQ(values.size(), 43u);
    // ForceWindowed changed the record in memory, yet the save has to keep the mode that was
    // loaded.
    EXPECT_EQ(DwordOf(values["Display_Mode"].second), 0u);  // not the forced window
    EXPECT_EQ(values["Multiplay_HostPassword"].first, (DWORD)REG_SZ);
    EXPECT_EQ(values["Multiplay_HostPassword"].second, std::string("hunter2\0", 8));
    // A float kept under the DWORD type. The second load expects 30.5 back, which a conversion to
    // a whole number would have lost.
    EXPECT_EQ(values["Multiplay_HostGameRelaunchPeriod"].first, (DWORD)REG_DWORD);
    EXPECT_EQ(values["Sound_Levels"].first, (DWORD)REG_BINARY);
    EXPECT_EQ(values["Sound_Levels"].second.size(), 20u);

    DSettings second;
    ASSERT_TRUE(second.Load(key.c_str()));
    EXPECT_EQ(second.Display_Width, 1600);
    EXPECT_EQ(second.Display_Height, 1200);
    EXPECT_EQ(second.Display_Mode, 0);
    EXPECT_STREQ(second.Multiplay_HostPassword, "hunter2");
    EXPECT_STREQ(second.Multiplay_Password, "\xE9t\xE9");
    EXPECT_STREQ(second.Misc_GameName, "Red Dawn");
    EXPECT_STREQ(second.Misc_LastCampaignName, "Outer Rim");
    EXPECT_EQ(second.Sound_Levels[2], 0.5f);
    EXPECT_EQ(second.Multiplay_HostGameRelaunchPeriod, 30.5f);
    EXPECT_STREQ(second.Multiplay_HostName, "Orvik Server");

    // Nothing of it went to the log.
    std::string logged = HsReadFile(log);
    EXPECT_EQ(logged.find("hunter2"), std::string::npos);
    // Both are globals; left as they are, later tests would go on logging into this file.
    LogEnabled = false;
    LogFileName[0] = 0;
}

TEST_F(RegistryFixture, SizeFallbackWritesOnlyTheSize)
{
    PutDword("Display_Mode", 1);
    PutDword("Display_Width", 1920);
    DSettings s;
    ASSERT_TRUE(s.Load(key.c_str()));
    // Changes the mode in memory but not in the registry, so a save of more than the size would
    // show in Display_Mode.
    s.ForceWindowed();
    s.Display_Width = 1024;
    s.Display_Height = 768;
    ASSERT_TRUE(s.SaveDisplaySize(key.c_str()));
    auto values = Values();
    // The mode and width stored above, plus the height that SaveDisplaySize adds.
    EXPECT_EQ(values.size(), 3u);
    EXPECT_EQ(DwordOf(values["Display_Width"].second), 1024u);
    EXPECT_EQ(DwordOf(values["Display_Height"].second), 768u);
    EXPECT_EQ(DwordOf(values["Display_Mode"].second), 1u);
}

TEST_F(RegistryFixture, SaveFailsWhenTheKeyCannotBeMade)
{
    DSettings s = DefaultSettings;
    // A new key cannot be made directly below HKEY_LOCAL_MACHINE, so creating this path fails at
    // its first part. The calls must report that by returning false.
    EXPECT_FALSE(s.Save(true, true, true, true, "NoSuchRootForHullscope\\Tavrel\\x"));
    EXPECT_FALSE(s.Save(true, false, false, false, "NoSeparator"));
    EXPECT_FALSE(s.SaveDisplaySize("NoSuchRootForHullscope\\Tavrel\\x"));
    EXPECT_FALSE(s.Load("NoSuchRootForHullscope\\Tavrel\\x"));
}
