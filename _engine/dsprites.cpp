// Animated sprites: quads or point sprites cut from a grid of frames in a
// texture atlas, and the process-wide tables of animated textures and
// sprite ids that the engine's "Ani" lines extend.
//
// A sprite's cell comes from its clock and frame rate under one of four
// play modes (once, looping, forwards and back once, forwards and back
// looping).  Sprites of one animated texture share that texture's two
// batches, so each texture costs at most two draw calls a frame.  A sprite
// of one frame that is neither rotated nor stretched becomes a point
// sprite when the device has large point sprites.
//
// Every value of an "Ani" line is checked before it reaches the tables:
// a grid below 1 x 1, a negative frame count or an unknown mode is an
// input error, so no cell computation divides by zero.
#include "dflares.h"

#include "dcore.h"
#include "dfile.h"

#include <cmath>
#include <cstring>
#include <new>

// ---- tables -------------------------------------------------------------------------------

DAniTextureDef AniTextureDefs[ANI_TEXTURES];
int AniTextureCount = 0;
DAniIdDef AniIds[ANI_IDS];

namespace {

struct BuiltinTexture {
    const char* Name;
    int Kind;
};
const BuiltinTexture BUILTIN_TEXTURES[ANI_BUILTIN_TEXTURES] = {
    {"fx\\explosion_C", 6},         {"fx\\ionize_A", 6},            {"fx\\explosion_A", 3},
    {"fx\\explosion_B", 3},         {"fx\\ionize_A", 3},            {"fx\\ebomb_A", 3},
    {"asteroids\\astsprite_01", 1}, {"asteroids\\astsprite_02", 1}, {"asteroids\\astsprite_03", 1},
    {"asteroids\\astsprite_04", 1}, {"asteroids\\nebsprite_01", 1}, {"asteroids\\nebsprite_02", 1},
    {"asteroids\\nebsprite_03", 1}, {"asteroids\\nebsprite_04", 1}, {"fx\\fireadd_08", 3},
    {"fx\\part_glow", 3},           {"fx\\explosion_C", 2},         {"fx\\explosion_D", 2},
    {"fx\\mecha", 2},               {"fx\\part_wreck_A", 1},        {"fx\\part_wreck_B", 1},
    {"fx\\part_wreck_C", 1},        {"fx\\part_wreck_D", 1},
};

struct BuiltinId {
    int Id, Mode, Frames, Columns, Rows, Texture;
};
const BuiltinId BUILTIN_IDS[] = {
    {1, 0, 32, 8, 4, 2},    {2, 0, 32, 8, 4, 3},    {3, 0, 128, 16, 8, 16}, {4, 0, 256, 16, 16, 17},
    {11, 1, 16, 4, 4, 5},   {12, 1, 128, 16, 8, 18}, {13, 0, 32, 8, 4, 4},  {14, 0, 32, 8, 4, 1},
    {15, 1, 1, 1, 1, 14},   {16, 0, 128, 16, 8, 0}, {17, 1, 1, 1, 1, 15},
    {20, 1, 1, 1, 1, 6},    {21, 1, 1, 1, 1, 7},    {22, 1, 1, 1, 1, 8},    {23, 1, 1, 1, 1, 9},
    {25, 1, 1, 1, 1, 10},   {26, 1, 1, 1, 1, 11},   {27, 1, 1, 1, 1, 12},   {28, 1, 1, 1, 1, 13},
    {30, 1, 1, 1, 1, 19},   {31, 1, 1, 1, 1, 20},   {32, 1, 1, 1, 1, 21},   {33, 1, 1, 1, 1, 22},
};

struct TablesAtStart {
    TablesAtStart() { ResetAniTables(); }
} tablesAtStart;

bool ValidAniValues(int mode, int frames, int columns, int rows)
{
    return mode >= 0 && mode <= 3 && frames >= 0 && columns >= 1 && rows >= 1;
}

} // namespace

void ResetAniTables()
{
    std::memset(AniTextureDefs, 0, sizeof(AniTextureDefs));
    std::memset(AniIds, 0, sizeof(AniIds));
    for (int i = 0; i < ANI_BUILTIN_TEXTURES; ++i) {
        DStrCopy(AniTextureDefs[i].Name, ANI_TEXTURE_NAME, BUILTIN_TEXTURES[i].Name);
        AniTextureDefs[i].Kind = BUILTIN_TEXTURES[i].Kind;
    }
    AniTextureCount = ANI_BUILTIN_TEXTURES;
    for (const BuiltinId& b : BUILTIN_IDS)
        AniIds[b.Id] = DAniIdDef{b.Mode, b.Frames, b.Columns, b.Rows, b.Texture};
}

bool RegisterAni(int id, const char* textureName, int kind, int mode, int frames, int columns, int rows)
{
    if (id < 0 || id >= ANI_IDS || AniTextureCount >= ANI_TEXTURES || !textureName)
        return false;
    if (!ValidAniValues(mode, frames, columns, rows))
        return false;
    DAniTextureDef& t = AniTextureDefs[AniTextureCount];
    DStrCopy(t.Name, ANI_TEXTURE_NAME, textureName);
    t.Kind = kind;
    AniIds[id] = DAniIdDef{mode, frames, columns, rows, AniTextureCount};
    AniTextureCount++;
    return true;
}

void ParseAniDefinition(DFile* file)
{
    if (AniTextureCount >= ANI_TEXTURES)
        file->InputError("No more ani textures enabled");
    int id = file->ReadInt(false);
    if (id < 40 || id > 59)
        file->InputError("Invalid ani ID");
    if (AniIds[id].Frames != 0)
        file->InputError("Ani ID already defined");
    char name[DFile::TOKEN_BUFFER];
    file->ReadString(name, false);
    int kind = file->ReadInt(false);
    int mode = file->ReadInt(false);
    int frames = file->ReadInt(false);
    int columns = file->ReadInt(false);
    int rows = file->ReadInt(false);
    if (mode < 0 || mode > 3)
        file->InputError("Invalid ani mode");
    if (frames < 0)
        file->InputError("Invalid ani frame count");
    if (columns < 1 || rows < 1)
        file->InputError("Invalid ani grid");
    if (std::strlen(name) >= ANI_TEXTURE_NAME)
        file->InputError("Ani texture name too long");
    RegisterAni(id, name, kind, mode, frames, columns, rows);
}

// ---- sine table ------------------------------------------------------------------------------

float* SineTable = nullptr;

void BuildSineTable()
{
    if (SineTable)
        return;
    float* t = new (std::nothrow) float[360];
    if (!t)
        return;
    for (int i = 0; i < 360; ++i)
        t[i] = (float)std::sin(i * 3.14159265358979323846 / 180.0);
    SineTable = t;
}

float SineDegrees(int degrees)
{
    int i = degrees % 360;
    if (i < 0)
        i += 360;
    if (!SineTable)
        return (float)std::sin(i * 3.14159265358979323846 / 180.0);
    return SineTable[i];
}

void SinCosDegrees(float degrees, float* s, float* c)
{
    float angle = std::fmod(degrees, 360.0f);
    if (!(angle == angle))
        angle = 0.0f;  // not a number: draw unrotated
    if (angle < 0.0f)
        angle += 360.0f;
    int i = (int)angle;  // 0..360
    float frac = angle - (float)i;
    float s0 = SineDegrees(i), s1 = SineDegrees(i + 1);
    float c0 = SineDegrees(i + 90), c1 = SineDegrees(i + 91);
    *s = s0 + (s1 - s0) * frac;
    *c = c0 + (c1 - c0) * frac;
}

// ---- sprites -----------------------------------------------------------------------------------

bool DAniSprite::Init(DFlareSet* set, int aniId)
{
    if (aniId < 1 || aniId >= ANI_IDS)
        return false;
    const DAniIdDef& def = AniIds[aniId];
    // An undefined id, or one whose values no check has seen, has no cells.
    if (def.Frames <= 0 || !ValidAniValues(def.Mode, def.Frames, def.Columns, def.Rows))
        return false;
    DS = set->DS;
    Set = set;
    AniId = aniId;
    set->Sprites.AddTail(this);
    if (!set->LoadAniTexture(def.Texture))
        return false;
    AniTexture = set->GetAniTexture(def.Texture);
    Mode = def.Mode;
    Frames = def.Frames;
    Columns = def.Columns;
    Rows = def.Rows;
    Cells = Columns * Rows;
    CellWidth = 1.0f / (float)Columns;
    CellHeight = 1.0f / (float)Rows;
    Active = 1;
    Scale = 1.0f;
    Color = DColor{1, 1, 1, 1};
    FrameRate = 25.0f;
    return true;
}

void DAniSprite::SetDuration(float frameRate)
{
    FrameRate = frameRate;
    float frames = (Mode == 2 || Mode == 3) ? 2.0f * Frames - 1.0f : (float)Frames;
    CycleLength = frameRate != 0.0f ? frames / frameRate : 0.0f;
}

int DAniSprite::CellAt(float frame) const
{
    if (Frames <= 0 || !std::isfinite(frame))
        return -1;
    if (Mode == 0 && !(frame >= 0.0f && frame < (float)Frames))
        return -1;
    if (Mode == 2 && !(frame >= 0.0f && frame < 2.0f * Frames - 1.0f))
        return -1;
    double g = std::trunc((double)frame);
    if (Mode == 2 || Mode == 3) {
        if (Frames == 1)
            return 0;
        int64_t n = Frames - 1;
        // Reducing by the period 2n keeps both the quotient's parity and
        // the remainder, for either sign.
        int64_t gi = (int64_t)std::fmod(g, 2.0 * (double)n);
        int64_t r = gi % n;
        if (r < 0)
            r += n;
        int64_t q = gi / n;
        return (int)((q % 2 != 0) ? Frames - 1 - r : r);
    }
    int64_t r = (int64_t)std::fmod(g, (double)Frames);
    if (r < 0)
        r += Frames;
    return (int)r;
}

void DAniSprite::Draw()
{
    DFlareSet* set = Set;
    Drawn = 0;
    if (!Active || !AniTexture)
        return;
    const DFlareView& view = set->View;
    if (view.PointSprites && Frames == 1 && Rotation == 0.0f && Scale == 1.0f) {
        DSpritePoint* p = AniTexture->Points.Add(1);
        if (p)
            *p = DSpritePoint{Position.x, Position.y, Position.z, set->SpriteScale * Size * 64.0f, PackColor(Color)};
        set->Stats.SpritesDrawn++;
        return;
    }
    int cell = CellAt(Clock * FrameRate);
    if (cell < 0)
        return;
    DVector s;
    float rhw;
    if (!(ProjectToView(view, Position, &s, &rhw) & CLIP_DEPTH))
        return;
    int column = cell % Columns, row = cell / Columns;
    float u0 = column * CellWidth, u1 = (column + 1) * CellWidth;
    float v0 = row * CellHeight, v1 = (row + 1) * CellHeight;
    float l = set->SpriteScale * Size * rhw;
    if (!(l >= 0.003f))
        return;
    float S = 32.0f * l, W = S * Scale;
    float sn, cs;
    SinCosDegrees(Rotation, &sn, &cs);
    DScreenVertex* v = AniTexture->Quads.Add(6);
    if (!v)
        return;
    // a runs along the width, b along the height (down the screen).
    float ax = S * cs, ay = S * sn, bx = -W * sn, by = W * cs;
    const float xs[6] = {s.x - ax + bx, s.x - ax - bx, s.x + ax + bx, s.x + ax + bx, s.x - ax - bx, s.x + ax - bx};
    const float ys[6] = {s.y - ay + by, s.y - ay - by, s.y + ay + by, s.y + ay + by, s.y - ay - by, s.y + ay - by};
    const float us[6] = {u0, u0, u1, u1, u0, u1};
    const float vs[6] = {v1, v0, v1, v1, v0, v0};
    DColor32 color = PackColor(Color);
    for (int i = 0; i < 6; ++i)
        v[i] = DScreenVertex{xs[i], ys[i], s.z, rhw, color, us[i], vs[i]};
    Drawn = 1;
    set->Stats.SpritesDrawn++;
}

void DAniSprite::Release()
{
    if (Set)
        Set->ReleaseSprite(this);
}
