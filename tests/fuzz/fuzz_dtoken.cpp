// Fuzzes the script tokenizer and its typed readers on arbitrary text.  The
// text is copied without a terminating zero, so a read past its end is an
// AddressSanitizer report.  Input errors leave through a throwing box hook.
// The first byte picks the mix of raw tokens and typed readers.
#include "dconst.h"
#include "dcore.h"
#include "dfile.h"

#include <cstring>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        FatalBoxHook = Hook;
        DefineConstant("SPEED", 2.5f);
        DefineConstant("COUNT", 12);
        DefineConstant("BIG", 1e20f);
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
