// Fuzzes the script tokenizer and its typed readers on arbitrary text.  The
// text is copied without a terminating zero, so a read past its end is an
// AddressSanitizer report.  Input errors leave through a throwing box hook.
// The first byte picks the mix of raw tokens and typed readers.  A small
// folder of include files (nested, cyclic, too deep, malformed) is mounted
// as loose files, so inputs that name them exercise the include chain.
#include "dconst.h"
#include "dcore.h"
#include "dfile.h"
#include "dos.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

struct Thrown {};
void Hook(const char*, const char*, unsigned) { throw Thrown{}; }

void Step(DFile* file, uint8_t how, char* buffer)
{
    float v[4];
    switch (how % 10) {
    case 0: file->ReadString(buffer, true); break;
    case 1: file->ReadIdentifier(buffer, (how & 0x10) ? "name" : nullptr, true); break;
    case 2: file->ReadInt(true); break;
    case 3: file->ReadFloat(true); break;
    case 4: file->ExpectSymbol("{", true, true); file->NextToken(buffer, false); break;
    case 5: file->ReadVector(v, true, true); break;
    case 6: file->ReadColor(v, (how & 0x10) != 0); break;
    default: file->NextToken(buffer, how & 1); break;
    }
}

void WriteFile(const std::string& path, const std::string& text)
{
    if (DOsFile* f = OsCreateWrite(path.c_str())) {
        OsWrite(f, text.data(), (uint32_t)text.size());
        OsClose(f);
    }
}

char Folder[] = "/tmp/fuzz_dtoken_XXXXXX";

void RemoveIncludes()
{
    std::string base = Folder;
    for (const char* name : {"i1", "i2", "self", "bad", "open"})
        OsDelete((base + "/" + name).c_str());
    for (int i = 0; i < 20; ++i)
        OsDelete((base + "/d" + std::to_string(i)).c_str());
    rmdir(Folder);
}

void MountIncludes()
{
    if (!mkdtemp(Folder))
        return;
    std::atexit(RemoveIncludes);
    std::string base = Folder;
    WriteFile(base + "/i1", "1 #include \"i2\" x");
    WriteFile(base + "/i2", "<1, 2, 3> { } \"s\" // end\r\n");
    WriteFile(base + "/self", "a #include \"self\"");
    WriteFile(base + "/bad", "1.5.2 @ '\r'");
    WriteFile(base + "/open", "\"unclosed");
    for (int i = 0; i < 20; ++i)
        WriteFile(base + "/d" + std::to_string(i), std::to_string(i) + " #include \"d" + std::to_string(i + 1) + "\"");
    FileSystem = new DFileSystem;
    if (!FileSystem->Init(nullptr, nullptr))
        return;
    DStrCopy(FileSystem->BaseFolder, sizeof FileSystem->BaseFolder, (base + "/").c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        FatalBoxHook = Hook;
        DefineConstant("SPEED", 2.5f);
        DefineConstant("COUNT", 12);
        DefineConstant("BIG", 1e20f);
        MountIncludes();
        ready = true;
    }
    if (size == 0 || size > 1 << 16)
        return 0;
    uint8_t mode = data[0];
    DFile* file = new DFile;
    file->Size = (uint32_t)(size - 1);
    file->Content = new uint8_t[file->Size];
    std::memcpy(file->Content, data + 1, file->Size);
    file->Line = 1;
    file->OnDisk = true;
    DStrCopy(file->Name, sizeof file->Name, "fuzz.ini");
    char buffer[DFile::TOKEN_BUFFER];
    try {
        for (int i = 0; i < 4096; ++i) {
            uint32_t before = file->Position;
            if (mode & 0x80) {
                Step(file, (uint8_t)(mode + i * 7), buffer);
            } else {
                int kind = file->NextToken(buffer, (mode >> i % 7) & 1);
                if (kind == DFile::TOKEN_END)
                    break;
            }
            if (file->Position > file->Size || file->TokenStart > file->Position)
                __builtin_trap();
            if (file->Position == before && file->Position >= file->Size)
                break;
        }
    } catch (Thrown&) {
    }
    CloseFile(file);
    return 0;
}
