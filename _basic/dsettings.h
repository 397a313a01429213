// The settings record that the viewer shares with the game: display, sound,
// multiplayer and miscellaneous values kept in the registry under
// HKEY_LOCAL_MACHINE "Software\Tavrel\Orvik - The Kaldrenar", in the
// registry's 32-bit view (the game is a 32-bit program, and an x64 program
// would otherwise see a different key).
//
// One process-wide record, `Settings`, is loaded once at start-up.  Loading
// starts from the default record and copies every stored value over its field
// as raw bytes (at most the field's width, whatever the registry type says),
// then mends what cannot work: a text is always terminated, a size, mode or
// float that no device could use falls back to its default, and a mod name
// that would lead outside the "mods\" folder is dropped.
//
// The registry itself sits behind DSettingsStore, so the record's rules are
// portable and testable against a table; dsettings_win.cpp is the registry
// side, dsettings_posix.cpp the native build's (it has no key at all).
//
// The viewer always runs in a window: start-up calls ForceWindowed, and Save
// then writes the mode the registry had, never the forced one.  The only
// write the viewer makes is the device's fall-back to 1024 x 768, which goes
// through SaveDisplaySize and touches nothing but the two size values.
//
// The multiplayer passwords are kept as stored (the game reads them); no code
// here logs or shows any value.
#pragma once

#include <cstddef>
#include <cstdint>

// Registry value types as they are stored.
enum : uint32_t {
    SETTINGS_REG_SZ = 1,
    SETTINGS_REG_BINARY = 3,
    SETTINGS_REG_DWORD = 4,
};

extern const char SETTINGS_KEY[];  // "Software\\Tavrel\\Orvik - The Kaldrenar"

// An open settings key.  ReadValue copies at most `capacity` bytes of the
// value (a longer value is cut, never refused) and reports how many it
// copied; false when the value does not exist.  WriteValue stores one value
// with its type; false when the store refused it.
struct DSettingsStore {
    virtual bool ReadValue(const char* name, void* buffer, uint32_t capacity, uint32_t* copied) = 0;
    virtual bool WriteValue(const char* name, uint32_t type, const void* data, uint32_t size) = 0;
    virtual ~DSettingsStore() {}
};

// The platform's store for `keyPath` below HKEY_LOCAL_MACHINE (32-bit view).
// Reading: null when the key does not exist.  Writing: the first component of
// the path is opened with the right to create subkeys and the rest is created
// (or opened) below it with full access; null when either fails.
// The caller deletes the store, which closes the key.
DSettingsStore* OpenSettingsStore(const char* keyPath, bool forWriting);

struct DSettings {
    enum {
        MASTER_SERVER_IP = 52,
        HOST_NAME = 31,
        HOST_DESCR = 201,
        PASSWORD = 32,
        PLAYER_NAME = 32,
        DIRECT_IP = 52,
        APP_FOLDER = 260,
        GAME_NAME = 104,
        CAMPAIGN_NAME = 52,
        SOUND_LEVELS = 5,
        MAX_DISPLAY_SIZE = 16384,
    };
    // Display_Mode values.
    enum { MODE_FULL16 = 0, MODE_FULL32 = 1, MODE_WINDOW = 2 };

    // ---- display (Save's display group: these eleven values) ----
    int32_t Display_ForceDX8;
    int32_t Display_Adapter;
    int32_t Display_Width;
    int32_t Display_Height;
    int32_t Display_Mode;
    int32_t Display_TripleHead;
    int32_t Display_Preset;
    int32_t Display_MeshQuality;
    int32_t Display_TexQuality;
    uint32_t Display_Flags;
    float Display_Gamma;
    // ---- sound ----
    uint8_t Sound_Driver[16];  // a device GUID
    int32_t Sound_Enabled;
    int32_t Sound_WarningsEnabled;
    float Sound_Levels[SOUND_LEVELS];
    // ---- multiplay ----
    int32_t Multiplay_Port;
    int32_t Multiplay_MasterClientPort;
    char Multiplay_MasterServerIP[MASTER_SERVER_IP];
    int32_t Multiplay_MasterServerPort;
    int32_t Multiplay_HostInternet;
    char Multiplay_HostName[HOST_NAME];
    char Multiplay_HostDescr[HOST_DESCR];
    char Multiplay_HostPassword[PASSWORD];
    int32_t Multiplay_HostMaxPlayers;
    float Multiplay_HostGameRelaunchPeriod;  // stored as REG_DWORD holding the float's bits
    int32_t Multiplay_HostEnumMode;
    char Multiplay_PlayerName[PLAYER_NAME];
    int32_t Multiplay_PlayerFace;
    char Multiplay_Password[PASSWORD];
    int32_t Multiplay_ChatEnabled;
    int32_t Multiplay_VoiceEnabled;
    char Multiplay_DirectIP[DIRECT_IP];
    int32_t Multiplay_DirectPort;
    // ---- misc ----
    char Misc_AppFolder[APP_FOLDER];
    int32_t Misc_Language;
    int32_t Misc_SpeechLanguage;
    char Misc_GameName[GAME_NAME];
    int32_t Misc_DifficultyLevel;
    int32_t Misc_TooltipLevel;
    int32_t Misc_Tutorials;
    int32_t Misc_Subtitles;
    int32_t Misc_CamTurnToSelected;
    char Misc_LastCampaignName[CAMPAIGN_NAME];

    // ---- not stored: the mode the registry had before ForceWindowed ----
    bool DisplayModeForced;
    int32_t StoredDisplayMode;

    // The whole record from the default record, then every stored value of
    // the key `keyPath`; false (defaults kept) when the key does not exist.
    bool Load(const char* keyPath = SETTINGS_KEY);
    // Writes the groups whose flag is set; false when the key cannot be
    // opened or created.  Single failed values are not reported.
    bool Save(bool display, bool sound, bool misc, bool multiplay, const char* keyPath = SETTINGS_KEY);
    // Writes Display_Width and Display_Height alone (the device's fall-back).
    bool SaveDisplaySize(const char* keyPath = SETTINGS_KEY);

    // The portable halves of Load and Save.
    void LoadFrom(DSettingsStore& store);
    void SaveTo(DSettingsStore& store, bool display, bool sound, bool misc, bool multiplay) const;
    void SaveDisplaySizeTo(DSettingsStore& store) const;

    // Puts back the default of every value that cannot work (see the file's
    // head); Load calls it.
    void Validate();
    // The eleven display values back to their defaults (dedicated start-up).
    void ResetDisplay();
    // Display_Mode becomes windowed; Save keeps writing the mode as it was.
    void ForceWindowed();
    // The Display_Mode value that Save writes.
    int32_t ModeToSave() const { return DisplayModeForced ? StoredDisplayMode : Display_Mode; }
    // Clears Misc_GameName when the mod folder it names, below
    // `programFolder` + "mods\", would be unsafe (IsSafeGameName); false then.
    bool CheckGameName(const char* programFolder);
};

// The default record: every value at its default, nothing forced.
extern const DSettings DefaultSettings;
extern DSettings Settings;

// Whether `name` may name a mod: empty (no mod), or one plain folder name
// (no separator, drive, "..", wildcard or control character, not a device
// name such as "con") such that "<folder>mods\<name>\<name>.dat" still fits a
// path of 260 characters.
bool IsSafeGameName(const char* name, size_t programFolderLength = 0);

// The default master-server address.
extern const char DEFAULT_MASTER_SERVER[];
