// The settings store on Windows: a registry key below HKEY_LOCAL_MACHINE in
// the registry's 32-bit view, which the 32-bit game uses too.
//
// RegQueryValueExA copies nothing when the buffer is too small (it answers
// ERROR_MORE_DATA), so a value is read whole into a buffer of its own size
// and then cut to the field.
// windows.h first: the settings header must stand after it too.
#include <windows.h>

#include "dsettings.h"

#include <cstring>

namespace {

struct DRegistryStore : DSettingsStore {
    HKEY Key = nullptr;

    ~DRegistryStore() override
    {
        if (Key)
            RegCloseKey(Key);
    }

    bool ReadValue(const char* name, void* buffer, uint32_t capacity, uint32_t* copied) override
    {
        *copied = 0;
        uint8_t local[512];
        // The value may grow between asking for its size and reading it.
        for (int attempt = 0; attempt < 4; attempt++) {
            DWORD size = 0;
            if (RegQueryValueExA(Key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
                return false;
            uint8_t* data = size <= sizeof local ? local : new uint8_t[size];
            if (!data)
                return false;
            DWORD got = size;
            LONG result = RegQueryValueExA(Key, name, nullptr, nullptr, data, &got);
            if (result == ERROR_SUCCESS) {
                uint32_t n = got < capacity ? (uint32_t)got : capacity;
                std::memcpy(buffer, data, n);
                *copied = n;
            }
            if (data != local)
                delete[] data;
            if (result == ERROR_SUCCESS)
                return true;
            if (result != ERROR_MORE_DATA)
                return false;
        }
        return false;
    }

    bool WriteValue(const char* name, uint32_t type, const void* data, uint32_t size) override
    {
        return RegSetValueExA(Key, name, 0, type, (const BYTE*)data, size) == ERROR_SUCCESS;
    }
};

} // namespace

DSettingsStore* OpenSettingsStore(const char* keyPath, bool forWriting)
{
    HKEY key = nullptr;
    if (!forWriting) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
            return nullptr;
    } else {
        // The first component ("Software") is opened with the right to create
        // subkeys; the rest is created (or opened) below it with full access.
        char first[260];
        const char* rest = std::strchr(keyPath, '\\');
        size_t n = rest ? (size_t)(rest - keyPath) : 0;
        if (!rest || n >= sizeof first || !rest[1])
            return nullptr;
        std::memcpy(first, keyPath, n);
        first[n] = 0;
        HKEY parent = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, first, 0, KEY_CREATE_SUB_KEY | KEY_WOW64_32KEY, &parent) !=
            ERROR_SUCCESS)
            return nullptr;
        LONG result = RegCreateKeyExA(parent, rest + 1, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                                      nullptr, &key, nullptr);
        RegCloseKey(parent);
        if (result != ERROR_SUCCESS)
            return nullptr;
    }
    DRegistryStore* store = new DRegistryStore;
    if (!store) {
        RegCloseKey(key);
        return nullptr;
    }
    store->Key = key;
    return store;
}
