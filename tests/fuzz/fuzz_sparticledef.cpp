// Fuzzes the .prt reader on arbitrary text.  The text is copied without a
// terminating zero, so a read past its end is an AddressSanitizer report.
// An input error ends the input through a throwing box hook; the definition
// that was being read stays owned by the reader and is freed with the rest.
#include "dconst.h"
#include "dcore.h"
#include "dfile.h"
#include "sparticledef.h"

#include <cstring>

namespace {

struct Thrown {};
void Hook(const char*, const char*, unsigned) { throw Thrown{}; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        FatalBoxHook = Hook;
        DefineConstant("SIZE", 2.5f);
        DefineConstant("COUNT", 12);
        ready = true;
    }
    if (size > 1 << 16)
        return 0;
    DFile* file = new DFile;
    file->Size = (uint32_t)size;
    file->Content = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(file->Content, data, size);
    file->Line = 1;
    DStrCopy(file->Name, sizeof file->Name, "fuzz.prt");
    SParticleDefs defs;
    // A definition that EMIT can name.
    defs.Insert("spark", new SParticleDef);
    try {
        defs.ParseFile(file);
        // Every inserted definition is reachable in order.
        SParticleIterator it(defs.Root);
        int32_t n = 0;
        while (SParticleNode* node = it.Next()) {
            if (!defs.FindDefinition(node->Name.c_str()))
                __builtin_trap();
            ++n;
        }
        if (n != defs.Count)
            __builtin_trap();
    } catch (Thrown&) {
    }
    CloseFile(file);
    return 0;
}
