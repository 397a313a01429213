// Fuzzes "Ani" lines and what they define: the text is read as a list of
// "Ani" lines (an input error ends it through a throwing box hook), then a
// sprite of every defined id is drawn over a range of clocks and rotations
// with the null back end, so a value that loads but divides by zero or
// indexes past a table is found.  A few snakes with envelopes taken from
// the input run as well.
#include "dcore.h"
#include "dfile.h"
#include "dflares.h"

#include <cstring>

namespace {

struct Thrown {};
void Hook(const char*, const char*, unsigned) { throw Thrown{}; }

float FloatAt(const uint8_t* data, size_t size, size_t at)
{
    float f = 0;
    if (size >= 4 && at + 4 <= size)
        std::memcpy(&f, data + at, 4);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FatalBoxHook = Hook;
    if (size > 1 << 14)
        return 0;
    ResetAniTables();
    DFile* file = new DFile;
    file->Size = (uint32_t)size;
    file->Content = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(file->Content, data, size);
    file->Line = 1;
    DStrCopy(file->Name, sizeof file->Name, "mod_ani.ini");
    try {
        char token[DFile::TOKEN_BUFFER];
        while (file->NextToken(token, false) != DFile::TOKEN_END && std::strcmp(token, "Ani") == 0)
            ParseAniDefinition(file);
    } catch (Thrown&) {
    }
    CloseFile(file);
    if (AniTextureCount > ANI_TEXTURES)
        __builtin_trap();

    DFlareNullDevice* device = new DFlareNullDevice;
    device->View.PointSprites = size % 2 == 1;
    DFlareSet* set = new DFlareSet;
    set->InitWith(nullptr, device);
    const float clocks[] = {-1e30f, -3.5f, -0.01f, 0, 0.3f, 1.28f, 2.52f, 100.0f, 1e30f};
    for (int id = 0; id < ANI_IDS; ++id) {
        DAniSprite* s = set->CreateAniSprite(id);
        if (!s)
            continue;
        s->Position = Vec3(0, 0, 10);
        s->Size = 1;
        s->Rotation = FloatAt(data, size, (size_t)id * 4);
        s->SetDuration(FloatAt(data, size, (size_t)id * 4 + 2));
    }
    for (int i = 0; i < 3; ++i) {
        DStrip* s = set->CreateStrip();
        s->Texture = 13;
        s->SetEnvelope(FloatAt(data, size, 16 * i), FloatAt(data, size, 16 * i + 4), FloatAt(data, size, 16 * i + 8),
                       FloatAt(data, size, 16 * i + 12));
        s->TextureScale = FloatAt(data, size, 48 + i * 4);
        s->FirstRadius = 1;
        s->CrossSection = 1;
        s->Velocity = Vec3(0, 1, 0);
    }
    int frame = 0;
    for (float clock : clocks) {
        for (DAniSprite* s = set->Sprites.head; s; s = s->next)
            s->Clock = clock;
        for (DStrip* s = set->Strips.head; s; s = s->next)
            s->Position = Vec3((float)frame, 0, 20);
        set->AccumulatedTime = 0.05f;
        set->Render();
        ++frame;
    }
    delete set;
    return 0;
}
