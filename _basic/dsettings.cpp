// The settings record: defaults, the value table that Load and Save walk,
// the mending of values that cannot work, and the mod-name check.  The
// registry is reached only through DSettingsStore (dsettings_win.cpp).
#include "dsettings.h"

#include "dcore.h"

#include <cmath>
#include <cstring>

// Keeps one settings record in step with a key/value store by walking a single table that pairs
// each stored field's name with its place, width and storage type. Loading lays the defaults down
// first, copies the values found over them and then repairs what is out of range; saving walks the
// same table and skips the groups not asked for. The record also remembers the display mode that a
// forced window hides, so saving can write the hidden one. Loading clears that memory, so forcing
// the window has to come after it.
const char SETTINGS_KEY[] = "Software\\Tavrel\\Orvik - The Kaldrenar";
const char DEFAULT_MASTER_SERVER[] = "master.tavrel.example";

// Zero until Load runs: the defaults are not applied at construction, so Display_Width reads 0
// here, not 1024.
DSettings Settings;

namespace {

constexpr void CopyText(char* destination, const char* source)
{
    while ((*destination++ = *source++) != 0) {
    }
}

// Being a constant expression, the result is in place before any dynamic initializer runs, so
// static objects elsewhere can read DefaultSettings.
constexpr DSettings MakeDefaults()
{
    // The braces zero every field, so whatever is not set below defaults to 0, an empty text or
    // false.
    DSettings s{};
    s.Display_Width = 1024;
    s.Display_Height = 768;
    s.Display_Mode = DSettings::MODE_FULL32;
    s.Display_Preset = 2;
    s.Display_MeshQuality = 2;
    s.Display_TexQuality = 2;
    // Everything but anisotropic filtering (bit 1), glow (15) and stencil
    // shadows (16).
    s.Display_Flags = 0xFFFE7FFDu;
    s.Display_Gamma = 1.0f;
    s.Sound_Enabled = 1;
    s.Sound_WarningsEnabled = 1;
    for (float& level : s.Sound_Levels)
        level = 1.0f;
    CopyText(s.Multiplay_MasterServerIP, DEFAULT_MASTER_SERVER);
    s.Multiplay_MasterServerPort = 2442;
    CopyText(s.Multiplay_HostName, "Orvik Server");
    s.Multiplay_HostMaxPlayers = 12;
    s.Multiplay_HostGameRelaunchPeriod = 60.0f;
    s.Multiplay_ChatEnabled = 1;
    s.Misc_DifficultyLevel = 1;
    s.Misc_TooltipLevel = 2;
    s.Misc_Tutorials = 1;
    s.Misc_Subtitles = 1;
    s.Misc_CamTurnToSelected = 1;
    return s;
}

// The order is the index order of `groups` in SaveTo; change both together.
enum Group { DISPLAY, SOUND, MULTIPLAY, MISC };
// How a field is stored: a 32-bit word (int, flag word, or a float's bits),
// raw bytes, or a terminated text.
enum Kind { WORD, BINARY, TEXT };

struct ValueDef {
    const char* Name;
    size_t Offset;
    uint32_t Size;
    Kind Type;
    Group Section;
};

// The field's own identifier becomes the stored value's name, so renaming a field loses the value
// users already have stored.
#define SETTING(name, kind, group) {#name, offsetof(DSettings, name), sizeof(DSettings::name), kind, group}

const ValueDef Values[] = {
    SETTING(Display_ForceDX8, WORD, DISPLAY),
    SETTING(Display_Adapter, WORD, DISPLAY),
    SETTING(Display_Width, WORD, DISPLAY),
    SETTING(Display_Height, WORD, DISPLAY),
    SETTING(Display_Mode, WORD, DISPLAY),
    SETTING(Display_TripleHead, WORD, DISPLAY),
    SETTING(Display_Preset, WORD, DISPLAY),
    SETTING(Display_MeshQuality, WORD, DISPLAY),
    SETTING(Display_TexQuality, WORD, DISPLAY),
    SETTING(Display_Flags, WORD, DISPLAY),
    SETTING(Display_Gamma, BINARY, DISPLAY),
    SETTING(Sound_Driver, BINARY, SOUND),
    SETTING(Sound_Enabled, WORD, SOUND),
    SETTING(Sound_WarningsEnabled, WORD, SOUND),
    SETTING(Sound_Levels, BINARY, SOUND),
    SETTING(Multiplay_Port, WORD, MULTIPLAY),
    SETTING(Multiplay_MasterClientPort, WORD, MULTIPLAY),
    SETTING(Multiplay_MasterServerIP, TEXT, MULTIPLAY),
    SETTING(Multiplay_MasterServerPort, WORD, MULTIPLAY),
    SETTING(Multiplay_HostInternet, WORD, MULTIPLAY),
    SETTING(Multiplay_HostName, TEXT, MULTIPLAY),
    SETTING(Multiplay_HostDescr, TEXT, MULTIPLAY),
    SETTING(Multiplay_HostPassword, TEXT, MULTIPLAY),
    SETTING(Multiplay_HostMaxPlayers, WORD, MULTIPLAY),
    SETTING(Multiplay_HostGameRelaunchPeriod, WORD, MULTIPLAY),
    SETTING(Multiplay_HostEnumMode, WORD, MULTIPLAY),
    SETTING(Multiplay_PlayerName, TEXT, MULTIPLAY),
    SETTING(Multiplay_PlayerFace, WORD, MULTIPLAY),
    SETTING(Multiplay_Password, TEXT, MULTIPLAY),
    SETTING(Multiplay_ChatEnabled, WORD, MULTIPLAY),
    SETTING(Multiplay_VoiceEnabled, WORD, MULTIPLAY),
    SETTING(Multiplay_DirectIP, TEXT, MULTIPLAY),
    SETTING(Multiplay_DirectPort, WORD, MULTIPLAY),
    SETTING(Misc_AppFolder, TEXT, MISC),
    SETTING(Misc_Language, WORD, MISC),
    SETTING(Misc_SpeechLanguage, WORD, MISC),
    SETTING(Misc_GameName, TEXT, MISC),
    SETTING(Misc_DifficultyLevel, WORD, MISC),
    SETTING(Misc_TooltipLevel, WORD, MISC),
    SETTING(Misc_Tutorials, WORD, MISC),
    SETTING(Misc_Subtitles, WORD, MISC),
    SETTING(Misc_CamTurnToSelected, WORD, MISC),
    SETTING(Misc_LastCampaignName, TEXT, MISC),
};

#undef SETTING

// Byte offsets into the record work only while DSettings stays a plain standard-layout struct;
// every field must hold its data in place.
uint8_t* FieldOf(DSettings* s, const ValueDef& v)
{
    return (uint8_t*)s + v.Offset;
}
const uint8_t* FieldOf(const DSettings* s, const ValueDef& v)
{
    return (const uint8_t*)s + v.Offset;
}

void WriteValue(DSettingsStore& store, const ValueDef& v, const uint8_t* field)
{
    switch (v.Type) {
    case WORD:
        // Always four bytes, so only 32-bit fields may be listed as WORD.
        store.WriteValue(v.Name, SETTINGS_REG_DWORD, field, 4);
        break;
    case BINARY:
        store.WriteValue(v.Name, SETTINGS_REG_BINARY, field, v.Size);
        break;
    case TEXT: {
        // The field is always terminated (Load and Validate see to it); the
        // bound only guards a record that was filled by hand.
        uint32_t length = 0;
        // Stops one short of the field's width to leave room for the terminator: a 31-byte host
        // name yields at most 30 characters, and "Orvik Server" is stored as 13 bytes.
        while (length + 1 < v.Size && field[length])
            length++;
        // Sized by the widest text field, Misc_AppFolder. A wider TEXT field would need a larger
        // buffer here.
        char text[DSettings::APP_FOLDER + 1];
        std::memcpy(text, field, length);
        text[length] = 0;
        store.WriteValue(v.Name, SETTINGS_REG_SZ, text, length + 1);
        break;
    }
    }
}

void MendFloat(float* value, float fallback)
{
    // Raw stored bytes can form a NaN or an infinity. Finite values pass whatever their size.
    if (!std::isfinite(*value))
        *value = fallback;
}

bool IsDeviceName(const char* name)
{
    static const char* const devices[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
    // Only the part before the first dot counts, since Windows treats "con.txt" as the device too.
    // The equal-length test below lets "console" through.
    size_t stem = 0;
    while (name[stem] && name[stem] != '.')
        stem++;
    for (const char* d : devices)
        if (std::strlen(d) == stem && DStrNICmp(name, d, stem) == 0)
            return true;
    // com1 to com9 and lpt1 to lpt9 (also with the superscript digits of the
    // Windows code page, which Windows treats alike).
    if (stem == 4 && (DStrNICmp(name, "com", 3) == 0 || DStrNICmp(name, "lpt", 3) == 0)) {
        // Unsigned, because with a signed char the superscript codes from 0xB2 up would be
        // negative and never match.
        unsigned char c = (unsigned char)name[3];
        if ((c >= '1' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3)
            return true;
    }
    return false;
}

} // namespace

const DSettings DefaultSettings = MakeDefaults();

bool IsSafeGameName(const char* name, size_t programFolderLength)
{
    if (!name || !name[0])
        return true;
    size_t n = std::strlen(name);
    // The longest name derived from it: <folder>mods\<name>\<name>.dat
    if (programFolderLength + 5 + n + 1 + n + 4 >= 260)
        return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7F || std::strchr("\\/:*?\"<>|", c))
            return false;
    }
    // Refuses two dots in a row anywhere, so "a..b" goes as well.
    if (std::strstr(name, ".."))
        return false;
    // Windows drops trailing dots and spaces from a folder name, so "x." and
    // "x " would name another folder, and "." or " " the mods folder itself.
    if (name[n - 1] == '.' || name[n - 1] == ' ')
        return false;
    return !IsDeviceName(name);
}

void DSettings::LoadFrom(DSettingsStore& store)
{
    *this = DefaultSettings;
    for (const ValueDef& v : Values) {
        uint8_t* field = FieldOf(this, v);
        uint32_t copied = 0;
        // A missing value simply leaves the default in its field.
        if (!store.ReadValue(v.Name, field, v.Size, &copied))
            continue;
        // Stored text may lack its terminator, and the default's tail is still in the field: "Ab"
        // over "Orvik Server" would read "Abvik Server". A value that fills the field loses its
        // last character.
        if (v.Type == TEXT)
            field[copied < v.Size ? copied : v.Size - 1] = 0;
    }
    Validate();
}

void DSettings::SaveTo(DSettingsStore& store, bool display, bool sound, bool misc, bool multiplay) const
{
    // In Group order, which differs from the parameter order: multiplay comes before misc here.
    const bool groups[] = {display, sound, multiplay, misc};
    for (const ValueDef& v : Values) {
        if (!groups[v.Section])
            continue;
        // The mode is the one field not written straight from the record, because ForceWindowed
        // may have replaced it.
        if (v.Offset == offsetof(DSettings, Display_Mode)) {
            int32_t mode = ModeToSave();
            WriteValue(store, v, (const uint8_t*)&mode);
            continue;
        }
        WriteValue(store, v, FieldOf(this, v));
    }
}

void DSettings::SaveDisplaySizeTo(DSettingsStore& store) const
{
    // The names are spelled out here and must match those the table generates, or Load would not
    // find the values again.
    store.WriteValue("Display_Width", SETTINGS_REG_DWORD, &Display_Width, 4);
    store.WriteValue("Display_Height", SETTINGS_REG_DWORD, &Display_Height, 4);
}

bool DSettings::Load(const char* keyPath)
{
    DSettingsStore* store = OpenSettingsStore(keyPath ? keyPath : SETTINGS_KEY, false);
    if (!store) {
        *this = DefaultSettings;
        return false;
    }
    LoadFrom(*store);
    delete store;
    return true;
}

bool DSettings::Save(bool display, bool sound, bool misc, bool multiplay, const char* keyPath)
{
    // Opening for writing creates the key if needed, even when no group flag is set.
    DSettingsStore* store = OpenSettingsStore(keyPath ? keyPath : SETTINGS_KEY, true);
    if (!store)
        return false;
    SaveTo(*store, display, sound, misc, multiplay);
    delete store;
    return true;
}

bool DSettings::SaveDisplaySize(const char* keyPath)
{
    DSettingsStore* store = OpenSettingsStore(keyPath ? keyPath : SETTINGS_KEY, true);
    if (!store)
        return false;
    SaveDisplaySizeTo(*store);
    delete store;
    return true;
}

// Each value is mended by itself, so a stored 0 x 900 becomes 1024 x 900. Integers not tested here
// keep whatever was stored.
void DSettings::Validate()
{
    const DSettings& d = DefaultSettings;
    if (Display_Adapter < 0)
        Display_Adapter = d.Display_Adapter;
    if (Display_Width < 1 || Display_Width > MAX_DISPLAY_SIZE)
        Display_Width = d.Display_Width;
    if (Display_Height < 1 || Display_Height > MAX_DISPLAY_SIZE)
        Display_Height = d.Display_Height;
    if (Display_Mode < MODE_FULL16 || Display_Mode > MODE_WINDOW)
        Display_Mode = d.Display_Mode;
    MendFloat(&Display_Gamma, d.Display_Gamma);
    for (float& level : Sound_Levels)
        MendFloat(&level, 1.0f);
    MendFloat(&Multiplay_HostGameRelaunchPeriod, d.Multiplay_HostGameRelaunchPeriod);
    for (const ValueDef& v : Values)
        if (v.Type == TEXT)
            FieldOf(this, v)[v.Size - 1] = 0;
    // No folder is known yet, so the path length is judged without it; CheckGameName repeats the
    // test with the real folder.
    if (!IsSafeGameName(Misc_GameName))
        Misc_GameName[0] = 0;
}

void DSettings::ResetDisplay()
{
    const DSettings& d = DefaultSettings;
    Display_ForceDX8 = d.Display_ForceDX8;
    Display_Adapter = d.Display_Adapter;
    Display_Width = d.Display_Width;
    Display_Height = d.Display_Height;
    Display_Mode = d.Display_Mode;
    Display_TripleHead = d.Display_TripleHead;
    Display_Preset = d.Display_Preset;
    Display_MeshQuality = d.Display_MeshQuality;
    Display_TexQuality = d.Display_TexQuality;
    Display_Flags = d.Display_Flags;
    Display_Gamma = d.Display_Gamma;
    // Also forgets a forced window, so a later Save writes the default mode. Call ForceWindowed
    // again afterwards if a window is still wanted.
    DisplayModeForced = false;
    StoredDisplayMode = 0;
}

void DSettings::ForceWindowed()
{
    // Only the first call records the mode. With mode 1 loaded, a second call would otherwise
    // record MODE_WINDOW (2) and Save would write that instead of 1.
    if (!DisplayModeForced) {
        StoredDisplayMode = Display_Mode;
        DisplayModeForced = true;
    }
    Display_Mode = MODE_WINDOW;
}

bool DSettings::CheckGameName(const char* programFolder)
{
    // An empty name passes and returns true; false means a name was just cleared. A null folder
    // counts as length 0.
    if (IsSafeGameName(Misc_GameName, programFolder ? std::strlen(programFolder) : 0))
        return true;
    Misc_GameName[0] = 0;
    return false;
}
