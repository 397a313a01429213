// The settings record's rules against a store kept in a table: defaults,
// raw reading, cutting and terminating texts, values that fall back, the mod
// name check, the groups that Save writes and the forced window mode.  The
// registry itself is tested in test_dsettings_reg.cpp (Windows).
#include "dsettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Checks the settings record through a store that is only a map in memory. A test seeds raw bytes
// with Dword, Float or Text, lets LoadFrom pull them through ReadValue, and compares the record
// with DefaultSettings or with a hand-made one. In the other direction SaveTo fills the same map
// through WriteValue, so a saved store can be loaded again to test the round trip. Seeding goes
// straight into Values while WriteValue also logs names in Written, so counts and orders of writes
// show what the record itself wrote.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float INF = std::numeric_limits<float>::infinity();

// The type tag is kept for the save tests; ReadValue never hands it out, so a load sees bytes
// alone. Bytes may hold zeros anywhere, which is why every text with a terminator is built with
// its length.
struct StoredValue {
    uint32_t Type;
    std::string Bytes;
};

// Stands in for the registry. The map sorts by name and so loses the order of writes, which
// Written keeps.
struct TableStore : DSettingsStore {
    std::map<std::string, StoredValue> Values;
    std::vector<std::string> Written;  // names in write order

    bool ReadValue(const char* name, void* buffer, uint32_t capacity, uint32_t* copied) override
    {
        // Looked up with find, because operator[] would create an empty value and turn a missing
        // name into a present one. On a miss the buffer and the count stay untouched, which is how
        // a default survives.
        auto it = Values.find(name);
        if (it == Values.end())
            return false;
        // A value longer than the field is cut, not refused: 19 bytes read into a 16-byte field
        // give the first 16. A shorter one fills only the front and leaves the rest of the buffer
        // as it was.
        uint32_t n = (uint32_t)it->second.Bytes.size();
        if (n > capacity)
            n = capacity;
        std::memcpy(buffer, it->second.Bytes.data(), n);
        *copied = n;
        return true;
    }
    bool WriteValue(const char* name, uint32_t type, const void* data, uint32_t size) override
    {
        // Replaces an earlier value together with its type. Exactly size bytes are copied, so a
        // terminator is kept only if the caller counted it.
        Values[name] = StoredValue{type, std::string((const char*)data, size)};
        Written.push_back(name);
        return true;
    }

    // Seeds the four bytes as they lie in memory, without an entry in Written.
    void Dword(const char* name, uint32_t v) { Values[name] = {SETTINGS_REG_DWORD, std::string((char*)&v, 4)}; }
    void Float(const char* name, float v) { Values[name] = {SETTINGS_REG_BINARY, std::string((char*)&v, 4)}; }
    // With terminated false the text is stored without its closing zero, so that the reader has to
    // add one itself.
    void Text(const char* name, const std::string& s, bool terminated = true)
    {
        Values[name] = {SETTINGS_REG_SZ, terminated ? s + '\0' : s};
    }
    uint32_t DwordOf(const char* name) const
    {
        // at throws for a name that was never stored, so the test fails instead of reading 0. The
        // value must hold at least four bytes, because the copy does not look at its length.
        uint32_t v = 0;
        std::memcpy(&v, Values.at(name).Bytes.data(), 4);
        return v;
    }
};

// Field by field (a byte comparison would also compare padding).
template <typename T>
bool Same(const T& a, const T& b, const char* name)
{
    // T can be an array, in which case sizeof covers all its elements. Floats are compared by
    // their bits, so a NaN equals the same NaN, while 0 and -0 differ.
    bool same = std::memcmp(&a, &b, sizeof a) == 0;
    EXPECT_TRUE(same) << name;
    return same;
}
// Chosen over the template for std::string, whose object bytes hold pointers and lengths rather
// than just the text. Since the callers build the strings from char arrays, bytes after the
// terminator do not count.
bool Same(const std::string& a, const std::string& b, const char* name)
{
    EXPECT_EQ(a, b) << name;
    return a == b;
}
bool SameRecord(const DSettings& a, const DSettings& b)
{
    // The results are joined with &= and not &&, so one difference does not stop the rest and each
    // differing field is reported by name. DisplayModeForced is not compared; a new stored field
    // needs its own line here.
    bool same = true;
#define SAME(field) same &= Same(a.field, b.field, #field)
#define SAME_TEXT(field) same &= Same(std::string(a.field), std::string(b.field), #field)
    SAME(Display_ForceDX8);
    SAME(Display_Adapter);
    SAME(Display_Width);
    SAME(Display_Height);
    SAME(Display_Mode);
    SAME(Display_TripleHead);
    SAME(Display_Preset);
    SAME(Display_MeshQuality);
    SAME(Display_TexQuality);
    SAME(Display_Flags);
    SAME(Display_Gamma);
    SAME(Sound_Driver);
    SAME(Sound_Enabled);
    SAME(Sound_WarningsEnabled);
    SAME(Sound_Levels);
    SAME(Multiplay_Port);
    SAME(Multiplay_MasterClientPort);
    SAME_TEXT(Multiplay_MasterServerIP);
    SAME(Multiplay_MasterServerPort);
    SAME(Multiplay_HostInternet);
    SAME_TEXT(Multiplay_HostName);
    SAME_TEXT(Multiplay_HostDescr);
    SAME_TEXT(Multiplay_HostPassword);
    SAME(Multiplay_HostMaxPlayers);
    SAME(Multiplay_HostGameRelaunchPeriod);
    SAME(Multiplay_HostEnumMode);
    SAME_TEXT(Multiplay_PlayerName);
    SAME(Multiplay_PlayerFace);
    SAME_TEXT(Multiplay_Password);
    SAME(Multiplay_ChatEnabled);
    SAME(Multiplay_VoiceEnabled);
    SAME_TEXT(Multiplay_DirectIP);
    SAME(Multiplay_DirectPort);
    SAME_TEXT(Misc_AppFolder);
    SAME(Misc_Language);
    SAME(Misc_SpeechLanguage);
    SAME_TEXT(Misc_GameName);
    SAME(Misc_DifficultyLevel);
    SAME(Misc_TooltipLevel);
    SAME(Misc_Tutorials);
    SAME(Misc_Subtitles);
    SAME(Misc_CamTurnToSelected);
    SAME_TEXT(Misc_LastCampaignName);
#undef SAME
#undef SAME_TEXT
    return same;
}

// The order matters: the save test compares this list with Written entry by entry.
const char* const DISPLAY_VALUES[] = {
    "Display_ForceDX8",  "Display_Adapter",     "Display_Width",      "Display_Height",
    "Display_Mode",      "Display_TripleHead",  "Display_Preset",     "Display_MeshQuality",
    "Display_TexQuality", "Display_Flags",      "Display_Gamma",
};

} // namespace

TEST(DSettings, DefaultRecord)
{
    const DSettings& d = DefaultSettings;
    EXPECT_EQ(d.Display_Width, 1024);
    EXPECT_EQ(d.Display_Height, 768);
    EXPECT_EQ(d.Display_Mode, 1);
    EXPECT_EQ(d.Display_Preset, 2);
    EXPECT_EQ(d.Display_MeshQuality, 2);
    EXPECT_EQ(d.Display_TexQuality, 2);
    EXPECT_EQ(d.Display_Flags, 0xFFFE7FFDu);
    EXPECT_EQ(d.Display_Gamma, 1.0f);
    for (float level : d.Sound_Levels)
        EXPECT_EQ(level, 1.0f);
    EXPECT_EQ(d.Sound_Enabled, 1);
    EXPECT_EQ(d.Sound_WarningsEnabled, 1);
    EXPECT_STREQ(d.Multiplay_HostName, "Orvik Server");
    EXPECT_EQ(d.Multiplay_MasterServerPort, 2442);
    EXPECT_EQ(d.Multiplay_HostMaxPlayers, 12);
    EXPECT_EQ(d.Multiplay_HostGameRelaunchPeriod, 60.0f);
    EXPECT_EQ(d.Multiplay_ChatEnabled, 1);
    // Only the length of this text is checked, so the default address can change without touching
    // the test.
    EXPECT_GT(std::strlen(d.Multiplay_MasterServerIP), 0u);
    EXPECT_LT(std::strlen(d.Multiplay_MasterServerIP), 52u);
    EXPECT_EQ(d.Misc_DifficultyLevel, 1);
    EXPECT_EQ(d.Misc_TooltipLevel, 2);
    EXPECT_EQ(d.Misc_Tutorials, 1);
    EXPECT_EQ(d.Misc_Subtitles, 1);
    EXPECT_EQ(d.Misc_CamTurnToSelected, 1);
    EXPECT_STREQ(d.Misc_GameName, "");
    EXPECT_FALSE(d.DisplayModeForced);
    // Field widths as the game stores them.
    EXPECT_EQ(sizeof d.Multiplay_HostName, 31u);
    // The widths include the terminator, so 201 bytes hold 200 characters. The cut lengths
    // expected in TextsAreCutAndTerminated follow from these sizes and must change with them.
    EXPECT_EQ(sizeof d.Multiplay_HostDescr, 201u);
    EXPECT_EQ(sizeof d.Misc_AppFolder, 260u);
    EXPECT_EQ(sizeof d.Misc_GameName, 104u);
    EXPECT_EQ(sizeof d.Sound_Driver, 16u);
    // Five floats of four bytes, stored as one binary value.
    EXPECT_EQ(sizeof d.Sound_Levels, 20u);
}

TEST(DSettings, MissingValuesKeepTheirDefaults)
{
    TableStore store;
    store.Dword("Display_Width", 1600);
    store.Text("Multiplay_PlayerName", "pilot");
    DSettings s;
    std::memset(&s, 0x5A, sizeof s);  // Load must not depend on what was there
    s.LoadFrom(store);
    DSettings want = DefaultSettings;
    want.Display_Width = 1600;
    std::strcpy(want.Multiplay_PlayerName, "pilot");
    EXPECT_TRUE(SameRecord(s, want));

    // The record still holds 1600 and "pilot" from the first load. An empty store must bring both
    // back to the defaults, so a load may not build on the previous contents.
    TableStore empty;
    s.LoadFrom(empty);
    EXPECT_TRUE(SameRecord(s, DefaultSettings));
}

TEST(DSettings, ValuesAreReadAsRawBytes)
{
    TableStore store;
    // The bytes are 61 62 63 and the terminating 00, which read as a little-endian word give
    // 0x00636261.
    store.Text("Display_Flags", "abc");            // a text where a word belongs: its bytes
    // Only the low half of the field is overwritten; the upper two bytes keep the default's zeros,
    // so the result is 2.
    store.Values["Display_Adapter"] = {SETTINGS_REG_BINARY, std::string("\x02\x00", 2)};  // two bytes over the default 0
    // The first four bytes, 31 32 38 30, make 0x30383231, about 809 million. That is far above the
    // 16384 still accepted as a size, so the width falls back to 1024.
    store.Text("Display_Width", "1280");           // "1280" as bytes is no usable width
    uint32_t periodBits;
    float period = 90.0f;
    // The float's bits are stored under the word type, the form SaveTo uses for this value. A
    // reader that converted the number instead of copying its bits would not get 90.
    std::memcpy(&periodBits, &period, 4);
    store.Dword("Multiplay_HostGameRelaunchPeriod", periodBits);
    store.Float("Display_Gamma", 1.5f);
    // Nineteen bytes for a 16-byte field: "XYZ" must be dropped and must not run into
    // Sound_Enabled, which follows.
    store.Values["Sound_Driver"] = {SETTINGS_REG_BINARY, std::string("0123456789abcdefXYZ")};
    DSettings s;
    s.LoadFrom(store);
    EXPECT_EQ(s.Display_Flags, 0x00636261u);
    EXPECT_EQ(s.Display_Adapter, 2);
    EXPECT_EQ(s.Display_Width, 1024);
    EXPECT_EQ(s.Multiplay_HostGameRelaunchPeriod, 90.0f);
    EXPECT_EQ(s.Display_Gamma, 1.5f);
    EXPECT_EQ(std::string((char*)s.Sound_Driver, 16), "0123456789abcdef");
    EXPECT_EQ(s.Sound_Enabled, 1);  // the next field is untouched
}

TEST(DSettings, TextsAreCutAndTerminated)
{
    // The lengths sit around the field widths. An unterminated text of 104 characters fills
    // Misc_GameName exactly, so its last character has to give way to the zero and 103 remain. The
    // short host name shows why the end must be set: "Beta" copied bare over "Orvik Server" would
    // read "Betak Server".
    struct {
        const char* name;
        std::string stored;
        bool terminated;
        std::string want;
    } cases[] = {
        {"Misc_GameName", std::string(150, 'g'), true, std::string(103, 'g')},
        {"Misc_GameName", std::string(104, 'g'), false, std::string(103, 'g')},
        {"Misc_GameName", "short", false, "short"},
        {"Multiplay_HostName", "Beta", false, "Beta"},  // no left-over of "Orvik Server"
        {"Multiplay_HostName", "", false, ""},
        {"Multiplay_HostDescr", std::string(600, 'd'), true, std::string(200, 'd')},
        {"Misc_AppFolder", std::string(400, 'a'), true, std::string(259, 'a')},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.stored.size()));
        TableStore store;
        store.Text(c.name, c.stored, c.terminated);
        DSettings s;
        s.LoadFrom(store);
        // Any name not listed here ends up at Misc_AppFolder, so a case for another field needs
        // its own branch.
        const char* field = std::strcmp(c.name, "Misc_GameName") == 0        ? s.Misc_GameName
                            : std::strcmp(c.name, "Multiplay_HostName") == 0 ? s.Multiplay_HostName
                            : std::strcmp(c.name, "Multiplay_HostDescr") == 0 ? s.Multiplay_HostDescr
                                                                              : s.Misc_AppFolder;
        EXPECT_EQ(std::string(field), c.want);
    }
}

TEST(DSettings, ValuesThatCannotWorkFallBack)
{
    // Each case seeds one store and judges the loaded record with a predicate; the lambdas capture
    // nothing, so they convert to plain function pointers. The "kept" cases guard the other side
    // of a rule: sizes 1 and 16384 and mode 2 must survive, or a check that is too strict would
    // pass unnoticed.
    struct {
        const char* what;
        void (*store)(TableStore&);
        bool (*good)(const DSettings&);
    } cases[] = {
        {"width 0", [](TableStore& t) { t.Dword("Display_Width", 0); },
         [](const DSettings& s) { return s.Display_Width == 1024; }},
        {"negative width", [](TableStore& t) { t.Dword("Display_Width", (uint32_t)-800); },
         [](const DSettings& s) { return s.Display_Width == 1024; }},
        {"huge height", [](TableStore& t) { t.Dword("Display_Height", 100000); },
         [](const DSettings& s) { return s.Display_Height == 768; }},
        {"largest size kept", [](TableStore& t) { t.Dword("Display_Height", 16384); t.Dword("Display_Width", 1); },
         [](const DSettings& s) { return s.Display_Height == 16384 && s.Display_Width == 1; }},
        {"mode 7", [](TableStore& t) { t.Dword("Display_Mode", 7); },
         [](const DSettings& s) { return s.Display_Mode == 1; }},
        {"mode 2 kept", [](TableStore& t) { t.Dword("Display_Mode", 2); },
         [](const DSettings& s) { return s.Display_Mode == 2; }},
        {"negative adapter", [](TableStore& t) { t.Dword("Display_Adapter", (uint32_t)-1); },
         [](const DSettings& s) { return s.Display_Adapter == 0; }},
        {"gamma NaN", [](TableStore& t) { t.Float("Display_Gamma", NaN); },
         [](const DSettings& s) { return s.Display_Gamma == 1.0f; }},
        {"gamma infinite", [](TableStore& t) { t.Float("Display_Gamma", INF); },
         [](const DSettings& s) { return s.Display_Gamma == 1.0f; }},
        {"sound level NaN", [](TableStore& t) {
             // Levels are judged one by one: the NaN becomes 1.0 while its neighbours 0.5 and 0.25
             // stay, so one bad level does not reset the whole array.
             float levels[5] = {0.5f, NaN, 0.25f, 1, 1};
             t.Values["Sound_Levels"] = {SETTINGS_REG_BINARY, std::string((char*)levels, 20)};
         },
         [](const DSettings& s) { return s.Sound_Levels[0] == 0.5f && s.Sound_Levels[1] == 1.0f && s.Sound_Levels[2] == 0.25f; }},
        {"relaunch period NaN", [](TableStore& t) { t.Float("Multiplay_HostGameRelaunchPeriod", NaN); },
         [](const DSettings& s) { return s.Multiplay_HostGameRelaunchPeriod == 60.0f; }},
        {"unsafe mod", [](TableStore& t) { t.Text("Misc_GameName", "..\\..\\windows"); },
         [](const DSettings& s) { return s.Misc_GameName[0] == 0; }},
        {"plain mod kept", [](TableStore& t) { t.Text("Misc_GameName", "Red Dawn"); },
         [](const DSettings& s) { return std::strcmp(s.Misc_GameName, "Red Dawn") == 0; }},
    };
    for (auto& c : cases) {
        TableStore store;
        c.store(store);
        DSettings s;
        s.LoadFrom(store);
        EXPECT_TRUE(c.good(s)) << c.what;
    }
}

TEST(DSettings, GameNameCheck)
{
    // The near misses matter as much as the refusals. Device names are refused in either case and
    // also with an extension ("nul.txt"), yet "com0" and "console" only resemble them and pass.
    // Dots are fine inside a name, as in "mod_2.1", but not doubled or at the end.
    struct { const char* name; bool safe; } cases[] = {
        {"", true},
        {"Red Dawn", true},
        {"mod_2.1", true},
        {"Kaldrenar\xE9", true},  // a code-page letter
        {"..", false},
        {".", false},
        {"a..b", false},
        {"..\\evil", false},
        {"sub\\mod", false},
        {"sub/mod", false},
        {"c:mod", false},
        {"c:\\windows", false},
        {"\\\\server\\share", false},
        {"mod?", false},
        {"mod*", false},
        {"m<o>d", false},
        {"mo\"d", false},
        {"mod|x", false},
        {"tab\there", false},
        {"trailing.", false},
        {"trailing ", false},
        {" ", false},
        {"con", false},
        {"CON", false},
        {"nul.txt", false},
        {"com1", false},
        {"LPT9", false},
        {"com0", true},
        {"console", true},
    };
    for (auto& c : cases)
        EXPECT_EQ(IsSafeGameName(c.name), c.safe) << c.name;

    // The mod's archive "<folder>mods\<name>\<name>.dat" must fit 259 characters.
    std::string folder(100, 'f');
    std::string fits(72, 'n');  // 100 + 5 + 72 + 1 + 72 + 4 = 254
    std::string tooLong(77, 'n');  // 264
    // The name counts twice in the path, so each extra character costs two. The same check
    // therefore needs the folder's length, not just the name's.
    EXPECT_TRUE(IsSafeGameName(fits.c_str(), folder.size()));
    EXPECT_FALSE(IsSafeGameName(tooLong.c_str(), folder.size()));
    // Without a folder in front, even the longest name the 104-byte field can hold fits: 5 + 103 +
    // 1 + 103 + 4 = 216.
    EXPECT_TRUE(IsSafeGameName(std::string(103, 'n').c_str()));

    DSettings s = DefaultSettings;
    std::strcpy(s.Misc_GameName, tooLong.c_str());
    // A refusal also empties the field, so the bad name cannot be used or saved later; an accepted
    // name stays as it was.
    EXPECT_FALSE(s.CheckGameName(folder.c_str()));
    EXPECT_STREQ(s.Misc_GameName, "");
    std::strcpy(s.Misc_GameName, fits.c_str());
    EXPECT_TRUE(s.CheckGameName(folder.c_str()));
    EXPECT_EQ(std::string(s.Misc_GameName), fits);
}

TEST(DSettings, SaveWritesTheChosenGroupsWithTheirTypes)
{
    DSettings s = DefaultSettings;
    TableStore display;
    s.SaveTo(display, true, false, false, false);
    // An assertion that ends the test, because the loop below indexes Written up to 10.
    ASSERT_EQ(display.Written.size(), 11u);
    for (size_t i = 0; i < 11; i++)
        EXPECT_EQ(display.Written[i], DISPLAY_VALUES[i]);
    // If the value had not been written, operator[] would add an empty entry, and the type and
    // size checks would fail on it.
    EXPECT_EQ(display.Values["Display_Gamma"].Type, SETTINGS_REG_BINARY);
    EXPECT_EQ(display.Values["Display_Gamma"].Bytes.size(), 4u);
    EXPECT_EQ(display.Values["Display_Flags"].Type, SETTINGS_REG_DWORD);
    EXPECT_EQ(display.DwordOf("Display_Flags"), 0xFFFE7FFDu);

    TableStore all;
    std::strcpy(s.Multiplay_HostName, "Host");
    s.SaveTo(all, true, true, true, true);
    // The groups add up: 11 display, 4 sound, 10 misc and 18 multiplay values make 43, the number
    // of fields SameRecord compares.
    EXPECT_EQ(all.Written.size(), 43u);
    EXPECT_EQ(all.Values["Multiplay_HostName"].Type, SETTINGS_REG_SZ);
    // The explicit length keeps the terminator in the expected bytes; built from the literal
    // alone, the string would stop at four characters.
    EXPECT_EQ(all.Values["Multiplay_HostName"].Bytes, std::string("Host\0", 5));
    EXPECT_EQ(all.Values["Multiplay_HostGameRelaunchPeriod"].Type, SETTINGS_REG_DWORD);
    // Exponent bits 132 - 127 = 5 and mantissa 1.875 give 1.875 x 32 = 60, so the bits were stored
    // and not the integer 60.
    EXPECT_EQ(all.DwordOf("Multiplay_HostGameRelaunchPeriod"), 0x42700000u);  // 60.0f
    EXPECT_EQ(all.Values["Sound_Levels"].Bytes.size(), 20u);
    EXPECT_EQ(all.Values["Sound_Driver"].Bytes.size(), 16u);
    EXPECT_EQ(all.Values["Sound_Driver"].Type, SETTINGS_REG_BINARY);

    // With one flag set per call, the counts and first names also pin down the order of the flags:
    // display, sound, misc, multiplay.
    TableStore sound, misc, multiplay;
    s.SaveTo(sound, false, true, false, false);
    s.SaveTo(misc, false, false, true, false);
    s.SaveTo(multiplay, false, false, false, true);
    EXPECT_EQ(sound.Written.size(), 4u);
    EXPECT_EQ(misc.Written.size(), 10u);
    EXPECT_EQ(multiplay.Written.size(), 18u);
    EXPECT_EQ(misc.Written.front(), "Misc_AppFolder");
    EXPECT_EQ(multiplay.Written.front(), "Multiplay_Port");
}

TEST(DSettings, RoundTripKeepsEveryValueAndThePasswords)
{
    DSettings s = DefaultSettings;
    s.Display_Width = 1920;
    s.Display_Height = 1200;
    s.Display_Mode = 0;
    s.Display_Flags = 0x12345678;
    s.Display_Gamma = 1.25f;
    // The bytes run 0x00, 0x11 up to 0xFF. The leading zero would end a copy made as text at once,
    // so the test needs a true binary transfer.
    for (int i = 0; i < 16; i++)
        s.Sound_Driver[i] = (uint8_t)(i * 17);
    s.Sound_Levels[3] = 0.125f;
    // The byte 0xE9 lies outside ASCII and must come back unchanged.
    std::strcpy(s.Multiplay_HostPassword, "s3cr\xE9t");
    std::strcpy(s.Multiplay_Password, "join me");
    // 200 characters and the zero fill the field to its last byte, the longest text that must
    // survive uncut.
    std::strcpy(s.Multiplay_HostDescr, std::string(200, 'x').c_str());
    s.Multiplay_HostGameRelaunchPeriod = 42.5f;
    std::strcpy(s.Misc_GameName, "Red Dawn");
    s.Misc_Language = 3;
    TableStore store;
    s.SaveTo(store, true, true, true, true);
    DSettings back;
    back.LoadFrom(store);
    EXPECT_TRUE(SameRecord(back, s));
    EXPECT_STREQ(back.Multiplay_HostPassword, "s3cr\xE9t");
    EXPECT_STREQ(back.Multiplay_Password, "join me");
    // Loading twice gives the same record.
    DSettings again;
    again.LoadFrom(store);
    EXPECT_TRUE(SameRecord(again, back));
}

TEST(DSettings, TheForcedWindowIsNeverWrittenBack)
{
    TableStore store;
    store.Dword("Display_Mode", 0);
    store.Dword("Display_Width", 1600);
    DSettings s;
    s.LoadFrom(store);
    s.ForceWindowed();
    // A second call finds the window mode already in Display_Mode; if it remembered that as the
    // stored mode, ModeToSave would no longer give 0.
    s.ForceWindowed();  // twice: still the stored mode
    EXPECT_EQ(s.Display_Mode, DSettings::MODE_WINDOW);
    EXPECT_EQ(s.ModeToSave(), 0);

    // The device's fall-back writes the size alone.
    s.Display_Width = 1024;
    s.Display_Height = 768;
    // Only the log is cleared. The seeded mode stays in Values, so the check further down can tell
    // that saving the size left it alone.
    store.Written.clear();
    s.SaveDisplaySizeTo(store);
    ASSERT_EQ(store.Written.size(), 2u);
    EXPECT_EQ(store.Written[0], "Display_Width");
    EXPECT_EQ(store.Written[1], "Display_Height");
    EXPECT_EQ(store.DwordOf("Display_Width"), 1024u);
    EXPECT_EQ(store.DwordOf("Display_Height"), 768u);
    EXPECT_EQ(store.DwordOf("Display_Mode"), 0u);

    // A full display save writes the mode the registry had.
    s.SaveTo(store, true, false, false, false);
    EXPECT_EQ(store.DwordOf("Display_Mode"), 0u);

    // Dedicated start-up: defaults for the display group, then the window.
    s.ResetDisplay();
    // The reset must also drop the mode remembered from the first load. Otherwise ModeToSave would
    // still return 0 here and not the default 1.
    s.ForceWindowed();
    EXPECT_EQ(s.Display_Width, 1024);
    EXPECT_EQ(s.ModeToSave(), DefaultSettings.Display_Mode);
}

TEST(DSettings, NativeBuildHasNoKey)
{
#ifndef _WIN32
    DSettings s;
    // Filled with junk so that the comparison shows Load setting the whole record to defaults even
    // though it returns false.
    std::memset(&s, 0x33, sizeof s);
    EXPECT_FALSE(s.Load());
    EXPECT_TRUE(SameRecord(s, DefaultSettings));
    EXPECT_FALSE(s.Save(true, true, true, true));
    EXPECT_FALSE(s.SaveDisplaySize());
#else
    // Reported as skipped, so that a Windows run does not count it as a passed check.
    GTEST_SKIP() << "the registry is tested in test_dsettings_reg";
#endif
}
