// Settings from arbitrary stored values: the input is a list of records
// (value index byte, length byte, bytes); whatever they hold, the loaded
// record has terminated texts, usable sizes and mode, finite floats and a
// safe mod name, and saving it and loading again gives the same record.
#include "dsettings.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// A record's index byte picks a name modulo the 43 entries, so byte 45 gives entry 2,
// Display_Width. Inserting or reordering names changes what saved inputs mean.
const char* const NAMES[] = {
    "Display_ForceDX8", "Display_Adapter", "Display_Width", "Display_Height", "Display_Mode",
    "Display_TripleHead", "Display_Preset", "Display_MeshQuality", "Display_TexQuality", "Display_Flags",
    "Display_Gamma", "Sound_Driver", "Sound_Enabled", "Sound_WarningsEnabled", "Sound_Levels",
    "Multiplay_Port", "Multiplay_MasterClientPort", "Multiplay_MasterServerIP", "Multiplay_MasterServerPort",
    "Multiplay_HostInternet", "Multiplay_HostName", "Multiplay_HostDescr", "Multiplay_HostPassword",
    "Multiplay_HostMaxPlayers", "Multiplay_HostGameRelaunchPeriod", "Multiplay_HostEnumMode",
    "Multiplay_PlayerName", "Multiplay_PlayerFace", "Multiplay_Password", "Multiplay_ChatEnabled",
    "Multiplay_VoiceEnabled", "Multiplay_DirectIP", "Multiplay_DirectPort", "Misc_AppFolder", "Misc_Language",
    "Misc_SpeechLanguage", "Misc_GameName", "Misc_DifficultyLevel", "Misc_TooltipLevel", "Misc_Tutorials",
    "Misc_Subtitles", "Misc_CamTurnToSelected", "Misc_LastCampaignName",
};
const size_t COUNT = sizeof NAMES / sizeof NAMES[0];

// Holds each value as raw bytes without its type, so a number can be read back with the wrong
// size.
struct MapStore : DSettingsStore {
    std::map<std::string, std::string> Values;
    bool ReadValue(const char* name, void* buffer, uint32_t capacity, uint32_t* copied) override
    {
        auto it = Values.find(name);
        if (it == Values.end())
            return false;
        // A value longer than the buffer is cut and still reported as found: 300 bytes into a
        // capacity of 64 copies 64. No terminator is added, so ending the text is left to the
        // loading code.
        uint32_t n = (uint32_t)it->second.size() < capacity ? (uint32_t)it->second.size() : capacity;
        std::memcpy(buffer, it->second.data(), n);
        *copied = n;
        return true;
    }
    bool WriteValue(const char* name, uint32_t, const void* data, uint32_t size) override
    {
        // The explicit size keeps zero bytes inside the value, and assignment replaces what an
        // earlier write left.
        Values[name] = std::string((const char*)data, size);
        return true;
    }
};

void Check(bool ok)
{
    // abort works in builds where assert is compiled out, and the fuzzer reports it as a crash
    // with its input.
    if (!ok)
        std::abort();
}

bool Terminated(const char* text, size_t width)
{
    // The search stops at the field's width, so an unterminated text is not read past its end.
    return std::memchr(text, 0, width) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MapStore store;
    // A value longer than 255 bytes comes from repeating a record.
    for (size_t i = 0; i + 2 <= size;) {
        const char* name = NAMES[data[i] % COUNT];
        size_t n = data[i + 1];
        i += 2;
        // The last record may claim more than is left: length byte 200 with 3 bytes remaining
        // takes 3. A length of 0 still creates an entry, which tests a present but empty value.
        if (n > size - i)
            n = size - i;
        store.Values[name] += std::string((const char*)data + i, n);
        i += n;
    }
    DSettings s;
    // A nonzero fill makes a field that loading forgets visible, where zeros could pass as a
    // terminated text or a valid number.
    std::memset(&s, 0xA5, sizeof s);
    s.LoadFrom(store);
    Check(Terminated(s.Multiplay_MasterServerIP, sizeof s.Multiplay_MasterServerIP));
    Check(Terminated(s.Multiplay_HostName, sizeof s.Multiplay_HostName));
    Check(Terminated(s.Multiplay_HostDescr, sizeof s.Multiplay_HostDescr));
    Check(Terminated(s.Multiplay_HostPassword, sizeof s.Multiplay_HostPassword));
    Check(Terminated(s.Multiplay_PlayerName, sizeof s.Multiplay_PlayerName));
    Check(Terminated(s.Multiplay_Password, sizeof s.Multiplay_Password));
    Check(Terminated(s.Multiplay_DirectIP, sizeof s.Multiplay_DirectIP));
    Check(Terminated(s.Misc_AppFolder, sizeof s.Misc_AppFolder));
    Check(Terminated(s.Misc_GameName, sizeof s.Misc_GameName));
    Check(Terminated(s.Misc_LastCampaignName, sizeof s.Misc_LastCampaignName));
    Check(s.Display_Width >= 1 && s.Display_Width <= DSettings::MAX_DISPLAY_SIZE);
    Check(s.Display_Height >= 1 && s.Display_Height <= DSettings::MAX_DISPLAY_SIZE);
    Check(s.Display_Mode >= 0 && s.Display_Mode <= 2);
    Check(s.Display_Adapter >= 0);
    Check(std::isfinite(s.Display_Gamma) && std::isfinite(s.Multiplay_HostGameRelaunchPeriod));
    for (float level : s.Sound_Levels)
        Check(std::isfinite(level));
    Check(IsSafeGameName(s.Misc_GameName));

    // Starts empty, so the second load sees only what SaveTo wrote and none of the raw input.
    MapStore saved;
    s.SaveTo(saved, true, true, true, true);
    DSettings back;
    back.LoadFrom(saved);
    MapStore again;
    back.SaveTo(again, true, true, true, true);
    // Comparing stored bytes instead of the two structs keeps padding out of the result.
    Check(saved.Values == again.Values);
    return 0;
}
