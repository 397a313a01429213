// libFuzzer target of the scene reader: any text is read as a scene whose
// object files all resolve to one fixed object with a plain layer, two
// "#red" layers and a child layer.  A scene that converts must give a mesh
// the engine's mesh reader loads; a failure must leave a message.
#include "lwfuzzcheck.h"
#include "lwwriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Layer(LwTestWriter& w, int index, const char* name, float x)
{
    w.Chunk("LAYR").U2(index).U2(0).F3(0, 0, 0).S0(name).End();
    w.Chunk("PNTS").F3(x, 0, 0).F3(x, 1, 0).F3(x + 1, 1, 0).F3(x + 1, 0, 0).End();
    w.Chunk("POLS").Id("FACE").U2(4).VX(0).VX(1).VX(2).VX(3).U2(1).VX(2).End();
    w.Chunk("PTAG").Id("SURF").VX(0).VX(0).VX(1).VX(1).End();
}

std::string FixedObject()
{
    LwTestWriter w;
    w.Form("LWO2");
    w.Chunk("TAGS").S0("Hull").S0("#blink#").End();
    Layer(w, 0, "", 0);
    Layer(w, 1, "#red 100#", 2);
    Layer(w, 2, "x #red#", 4);
    Layer(w, 3, "wing #slot#", 6);
    w.Chunk("SURF").S0("Hull").S0("").Sub("SIDE").U2(3).End().End();
    w.Chunk("SURF").S0("#blink#").S0("").End();
    w.End();
    return w.Bytes;
}

struct FuzzFiles : LwFileSource {
    const uint8_t* Scene;
    size_t SceneSize;
    std::string Object = FixedObject();
    uint8_t* ReadAll(const char* path, size_t* size) override
    {
        size_t n = std::strstr(path, ".lws") ? SceneSize : Object.size();
        uint8_t* copy = new uint8_t[n ? n : 1];
        std::memcpy(copy, std::strstr(path, ".lws") ? (const void*)Scene : Object.data(), n);
        *size = n;
        // Objects named "missing" cannot be read.
        if (std::strstr(path, "missing")) {
            delete[] copy;
            return nullptr;
        }
        return copy;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzFiles files;
    files.Scene = data;
    files.SceneSize = size;
    LwConverter* c = new LwConverter;
    c->Files = &files;
    c->DecalArrays = 1;
    LwFuzzConvert(c, "scenes/fuzz.lws");
    char folder[LWC_PATH];
    char names[8][LWC_LIST_NAME];
    int32_t count;
    LwListSceneObjects("scenes/fuzz.lws", folder, names, 8, &count, &files);
    return 0;
}
