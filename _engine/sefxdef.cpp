// Effect definitions: defaults and the EFX section's parser.
//
// Each block has a keyword table: the keyword, how its value is read and
// where in the block it goes.  One loop (ReadBlockKeyword) serves every
// block: it reads a word, stops at the block's own keyword or the end of
// the file, and reports any word not in the table as "Invalid keyword".
#include "sefxdef.h"

#include "dcore.h"
#include "dfile.h"

#include <cstddef>
#include <cstring>

// Serves both levels of the grammar: SEfxDef::Parse calls it with "EFX" and ParseBlock with the
// name of the inner block. The closing word is consumed here, so the caller's next read starts
// after the block.
bool ReadBlockKeyword(DFile* file, char* word, uint32_t capacity, const char* block)
{
    int kind = file->NextToken(word, false, capacity);
    if (kind == DFile::TOKEN_END)
        word[0] = 0;
    else if (kind != DFile::TOKEN_IDENTIFIER)
        file->InputError("Not an identifier");
    // The end of the text stops the block even when the word was read:
    // a keyword that ends at the very last byte is not acted on.  While an
    // include is open its tokens are still to come.
    if (kind == DFile::TOKEN_END || (!file->Include && file->Position >= file->Size))
        return false;
    return DStrICmp(word, block) != 0;
}

namespace {

// The kind decides how many values are read from the file and how many bytes ReadValue writes, so
// it must match the type of the field at the keyword's offset. Nothing checks this at compile
// time.
enum ValueKind {
    V_INT,
    V_FLOAT,
    V_FLAG,
    V_COLOR,
    V_SHAKE,     // a float stored times 100000
    V_RANGE,     // two ints, [first, last]
    V_MULTIPLY,
};

// One table row. Offset counts from the start of the block's own struct, so a row is only valid
// together with a block of that struct.
struct Keyword {
    const char* Name;
    ValueKind Kind;
    size_t Offset;
    int32_t RangeEnd;  // V_RANGE: ids run 0..RangeEnd - 1
};

// The keyword is the field's name turned into a string, so renaming a field of the struct also
// renames the keyword accepted in configuration files.
#define K(block, kind, field) {#field, kind, offsetof(block, field), 0}
#define KN(name, block, kind, field) {name, kind, offsetof(block, field), 0}
// The field named here is the first of two adjacent int32_t members; ReadValue fills both. The
// keyword is given apart because one word sets the pair.
#define KR(name, block, field, end) {name, V_RANGE, offsetof(block, field), end}

// Rows may stand in any order, since ParseBlock searches by name. A new field can't be set from
// the file until it has a row here.
const Keyword FlareKeys[] = {
    K(SEfxFlareDef, V_INT, Type),
    K(SEfxFlareDef, V_FLAG, NoZTest),
    K(SEfxFlareDef, V_FLAG, Behind),
    K(SEfxFlareDef, V_FLAG, Distant),
    K(SEfxFlareDef, V_FLOAT, Size),
    K(SEfxFlareDef, V_COLOR, Color),
    K(SEfxFlareDef, V_COLOR, ColorB),
    K(SEfxFlareDef, V_FLOAT, Heat),
    K(SEfxFlareDef, V_FLOAT, HeatB),
    K(SEfxFlareDef, V_FLAG, Planck),
    K(SEfxFlareDef, V_FLOAT, RFactor),
    K(SEfxFlareDef, V_FLOAT, Delay),
    K(SEfxFlareDef, V_FLOAT, Attack),
    K(SEfxFlareDef, V_FLOAT, Sustain),
    K(SEfxFlareDef, V_FLOAT, Decay),
    K(SEfxFlareDef, V_FLOAT, PulseFactor),
    K(SEfxFlareDef, V_SHAKE, ShakeFactor),
    K(SEfxFlareDef, V_MULTIPLY, Multiply),
};

const Keyword AniKeys[] = {
    KR("Index", SEfxAniDef, First, EFX_ANI_IDS),
    K(SEfxAniDef, V_FLOAT, Speed),
    K(SEfxAniDef, V_FLOAT, Size),
    K(SEfxAniDef, V_COLOR, Color),
    K(SEfxAniDef, V_FLOAT, Delay),
    K(SEfxAniDef, V_MULTIPLY, Multiply),
};

// Texture and Ani are separate rows, and giving one does not clear the other.
const Keyword StripKeys[] = {
    K(SEfxStripDef, V_INT, Texture),
    KR("Ani", SEfxStripDef, AniFirst, EFX_ANI_IDS),
    K(SEfxStripDef, V_FLOAT, AniSpeed),
    K(SEfxStripDef, V_FLOAT, Length),
    K(SEfxStripDef, V_FLOAT, Radius),
    K(SEfxStripDef, V_COLOR, Color),
    K(SEfxStripDef, V_COLOR, ColorB),
    K(SEfxStripDef, V_FLOAT, Heat),
    K(SEfxStripDef, V_FLOAT, HeatB),
    K(SEfxStripDef, V_FLAG, Planck),
    K(SEfxStripDef, V_FLAG, Additive),
    K(SEfxStripDef, V_FLOAT, Delay),
    K(SEfxStripDef, V_FLOAT, Attack),
    K(SEfxStripDef, V_FLOAT, Sustain),
    K(SEfxStripDef, V_FLOAT, Decay),
    K(SEfxStripDef, V_FLOAT, PulseFactor),
    K(SEfxStripDef, V_MULTIPLY, Multiply),
};

const Keyword SnakeKeys[] = {
    K(SEfxSnakeDef, V_INT, Texture),
    K(SEfxSnakeDef, V_FLOAT, TexScale),
    K(SEfxSnakeDef, V_FLAG, CrSect),
    K(SEfxSnakeDef, V_FLOAT, Period),
    K(SEfxSnakeDef, V_FLOAT, Speed),
    K(SEfxSnakeDef, V_FLOAT, SRadius),
    K(SEfxSnakeDef, V_FLOAT, ERadius),
    K(SEfxSnakeDef, V_COLOR, Color),
    K(SEfxSnakeDef, V_COLOR, ColorB),
    K(SEfxSnakeDef, V_FLOAT, Heat),
    K(SEfxSnakeDef, V_FLOAT, HeatB),
    K(SEfxSnakeDef, V_FLAG, Planck),
    K(SEfxSnakeDef, V_FLAG, Additive),
    K(SEfxSnakeDef, V_FLOAT, Delay),
    K(SEfxSnakeDef, V_FLOAT, Attack),
    K(SEfxSnakeDef, V_FLOAT, Sustain),
    K(SEfxSnakeDef, V_FLOAT, Decay),
    K(SEfxSnakeDef, V_FLOAT, NodeAtt),
    K(SEfxSnakeDef, V_FLOAT, NodeSus),
    K(SEfxSnakeDef, V_FLOAT, NodeDec),
};

const Keyword CombustKeys[] = {
    K(SEfxCombustDef, V_FLOAT, Size),
    K(SEfxCombustDef, V_FLOAT, Intensity),
    K(SEfxCombustDef, V_FLOAT, Spread),
    K(SEfxCombustDef, V_FLOAT, Heat),
    K(SEfxCombustDef, V_FLOAT, Delay),
    K(SEfxCombustDef, V_FLOAT, Attack),
    K(SEfxCombustDef, V_FLOAT, Sustain),
    K(SEfxCombustDef, V_FLOAT, Decay),
};

const Keyword SparkKeys[] = {
    K(SEfxSparkDef, V_INT, Count),
    K(SEfxSparkDef, V_FLOAT, Heat),
    K(SEfxSparkDef, V_FLOAT, HeatDecay),
    K(SEfxSparkDef, V_FLOAT, MinSpeed),
    K(SEfxSparkDef, V_FLOAT, MaxSpeed),
};

const Keyword RingKeys[] = {
    K(SEfxRingDef, V_COLOR, Color),
    K(SEfxRingDef, V_FLOAT, Delay),
    K(SEfxRingDef, V_FLOAT, Speed),
    K(SEfxRingDef, V_FLAG, Reverse),
};

const Keyword FlashKeys[] = {
    K(SEfxFlashDef, V_INT, Type),
    K(SEfxFlashDef, V_FLOAT, Radius),
    K(SEfxFlashDef, V_COLOR, Color),
    K(SEfxFlashDef, V_FLOAT, Heat),
    K(SEfxFlashDef, V_FLOAT, Delay),
    K(SEfxFlashDef, V_FLOAT, Attack),
    K(SEfxFlashDef, V_FLOAT, Sustain),
    K(SEfxFlashDef, V_FLOAT, Decay),
    K(SEfxFlashDef, V_FLOAT, PulseFactor),
};

const Keyword SoundKeys[] = {
    KR("Index", SEfxSoundDef, First, EFX_SOUND_IDS),
    K(SEfxSoundDef, V_FLOAT, Level),
    K(SEfxSoundDef, V_FLOAT, Delay),
};

#undef K
#undef KN
#undef KR

// Reads one value of `kind` into the block at `base + offset`.
void ReadValue(DFile* file, uint8_t* base, const Keyword& k)
{
    // The fields are reached by byte offset, so the values below are copied in as raw bytes of the
    // size their kind implies.
    void* at = base + k.Offset;
    switch (k.Kind) {
    case V_INT: {
        int32_t v = file->ReadInt(false);
        std::memcpy(at, &v, sizeof v);
        break;
    }
    case V_FLOAT: {
        float v = file->ReadFloat(false);
        std::memcpy(at, &v, sizeof v);
        break;
    }
    // A file value of 0.002 is stored as 200.
    case V_SHAKE: {
        float v = file->ReadFloat(false) * 100000.0f;
        std::memcpy(at, &v, sizeof v);
        break;
    }
    // No value follows the keyword. The file can only switch a flag on, so a flag that is already
    // set stays set.
    case V_FLAG:
        *(uint8_t*)at = 1;
        break;
    // Four floats are copied, which is the whole DColor including its alpha.
    case V_COLOR: {
        float c[4];
        file->ReadColor(c, false);
        std::memcpy(at, c, sizeof c);
        break;
    }
    // For ids 0 to 59, "5 9" and "5 0" are accepted, while "9 5" and "0 60" are errors. Last 0 is
    // exempt from the order test.
    case V_RANGE: {
        int32_t range[2];
        range[0] = file->ReadInt(false);
        range[1] = file->ReadInt(false);
        // A later random pick in [first, last] must stay in the table.
        if (range[0] < 0 || range[0] >= k.RangeEnd || range[1] < 0 || range[1] >= k.RangeEnd ||
            (range[1] != 0 && range[1] < range[0]))
            file->InputError("Invalid index range (ids 0 to %d, last 0 or not below first)",
                             (int)k.RangeEnd - 1);
        // Writes eight bytes, so the last id lands in the member right after the first; the two
        // must stay neighbours in the struct.
        std::memcpy(at, range, sizeof range);
        break;
    }
    // The four values belong to one keyword and are read by the field's own parser.
    case V_MULTIPLY:
        ((SEfxMultiply*)at)->Parse(file);
        break;
    }
}

// N is taken from the table, so adding a row needs no other change. The block arrives as void*, so
// the caller must pair it with the table built for its struct.
template <size_t N>
void ParseBlock(DFile* file, void* block, const Keyword (&keys)[N], const char* name)
{
    char word[EFX_KEYWORD];
    while (ReadBlockKeyword(file, word, sizeof word, name)) {
        size_t i = 0;
        while (i < N && DStrICmp(word, keys[i].Name) != 0)
            ++i;
        // InputError must not return here: ReadValue below would otherwise be given keys[N], one
        // past the end of the table.
        if (i == N)
            file->InputError("Invalid keyword");
        ReadValue(file, (uint8_t*)block, keys[i]);
    }
}

const DColor White = {1, 1, 1, 1};

} // namespace

// The four numbers are positional and all required. A count out of range is clamped without an
// error, unlike a bad index range: 150 becomes 100 and -3 becomes 0.
bool SEfxMultiply::Parse(DFile* file)
{
    int32_t count = file->ReadInt(false);
    Count = count < 0 ? 0 : (count > MAX_EFX_MULTIPLY ? MAX_EFX_MULTIPLY : count);
    Spread = file->ReadFloat(false);
    ScaleVariation = file->ReadFloat(false);
    DelayVariation = file->ReadFloat(false);
    return true;
}

// In these parsers the string is the word that closes the block, and it must equal the word
// SEfxDef::Parse opens it with. Nothing is reset on entry, so a block that appears twice in one
// section adds to the values of the first.
bool SEfxFlareDef::Parse(DFile* file) { ParseBlock(file, this, FlareKeys, "FLARE"); return true; }
bool SEfxAniDef::Parse(DFile* file) { ParseBlock(file, this, AniKeys, "ANI"); return true; }
bool SEfxStripDef::Parse(DFile* file) { ParseBlock(file, this, StripKeys, "STRIP"); return true; }
bool SEfxSnakeDef::Parse(DFile* file) { ParseBlock(file, this, SnakeKeys, "SNAKE"); return true; }
bool SEfxCombustDef::Parse(DFile* file) { ParseBlock(file, this, CombustKeys, "COMBUST"); return true; }
bool SEfxSparkDef::Parse(DFile* file) { ParseBlock(file, this, SparkKeys, "SPARK"); return true; }
bool SEfxRingDef::Parse(DFile* file) { ParseBlock(file, this, RingKeys, "RING"); return true; }
bool SEfxFlashDef::Parse(DFile* file) { ParseBlock(file, this, FlashKeys, "FLASH"); return true; }
bool SEfxSoundDef::Parse(DFile* file) { ParseBlock(file, this, SoundKeys, "SOUND"); return true; }

// Sets only the fields whose default is not 0; the caller has to clear the record first, as
// EfxCombustSpawnDef does.
void SEfxDef::SetDefaults()
{
    Flare.Color = White;
    // EfxEnvelope holds at full level for a negative decay, so without a Decay keyword the
    // component does not fade out. Flash gets no such default.
    Flare.Decay = -1;
    Ani.Speed = 1;
    Ani.Color = White;
    Strip.AniSpeed = 1;
    Strip.Color = White;
    Strip.Decay = -1;
    Snake.TexScale = 20;
    Snake.Period = 0.1f;
    Snake.Color = White;
    Snake.Decay = -1;
    Combust.Heat = 1;
    Combust.Decay = -1;
    Spark.Heat = 1;
    // With Heat 1 an average spark goes cold after 10 seconds; the variation in EfxMakeSpark
    // spreads that from about 7.7 to 14.3.
    Spark.HeatDecay = 0.1f;
    Ring.Color = White;
}

// Works on the record as it stands, so defaults have to be set before the call or they would
// overwrite what was read. Errors leave through InputError, and the result is true whenever it
// returns.
bool SEfxDef::Parse(DFile* file, SParticleFinder find)
{
    char word[EFX_KEYWORD];
    while (ReadBlockKeyword(file, word, sizeof word, "EFX")) {
        if (DStrICmp(word, "Link") == 0) {
            int32_t link = file->ReadInt(false);
            // 0 passes and means no link. Only the id is stored; LinkDef is not touched here.
            if (link < 0 || link >= MAX_EFX_DEFS)
                file->InputError("Invalid effect link");
            Link = link;
        } else if (DStrICmp(word, "NoModColor") == 0) {
            NoModColor = 1;
        } else if (DStrICmp(word, "Particle") == 0) {
            // The name is read into a full token buffer first so that its length can be checked
            // before the copy. The field keeps one byte for the terminator, so 51 characters fit
            // and 52 are an error.
            char name[DFile::TOKEN_BUFFER];
            file->ReadString(name, false);
            if (std::strlen(name) >= sizeof ParticleName)
                file->InputError("Particle name longer than %d characters",
                                 (int)sizeof ParticleName - 1);
            DStrCopy(ParticleName, sizeof ParticleName, name);
            // A null finder counts as a name that was not found, so any Particle keyword is then
            // an error.
            Particle = find ? find(ParticleName) : nullptr;
            if (!Particle)
                file->InputError("Particle not defined");
            // The scale is required after the name and has no default of its own.
            ParticleScale = file->ReadFloat(false);
        } else if (DStrICmp(word, "FLARE") == 0) {
            // The block parser reads up to and including its closing word, so this loop goes on
            // with the next keyword of the section.
            Flare.Parse(file);
        } else if (DStrICmp(word, "ANI") == 0) {
            Ani.Parse(file);
        } else if (DStrICmp(word, "STRIP") == 0) {
            Strip.Parse(file);
        } else if (DStrICmp(word, "SNAKE") == 0) {
            Snake.Parse(file);
        } else if (DStrICmp(word, "COMBUST") == 0) {
            Combust.Parse(file);
        } else if (DStrICmp(word, "SPARK") == 0) {
            Spark.Parse(file);
        } else if (DStrICmp(word, "RING") == 0) {
            Ring.Parse(file);
        } else if (DStrICmp(word, "FLASH") == 0) {
            Flash.Parse(file);
        } else if (DStrICmp(word, "SOUND") == 0) {
            Sound.Parse(file);
        } else {
            file->InputError("Invalid keyword");
        }
    }
    return true;
}

// The field order and packing of the original record: 576 bytes with 32-bit
// pointers; on x64 the two pointers grow and take their alignment.
static_assert(sizeof(void*) != 4 || sizeof(SEfxDef) == 576, "SEfxDef is 576 bytes for 32-bit pointers");
// On x64 the fields before Flare take 84 bytes instead of 76, and the blocks add 500.
static_assert(sizeof(void*) != 8 || sizeof(SEfxDef) == 584, "SEfxDef is 584 bytes on x64");
// The blocks hold no pointers, so their total is the same for both pointer sizes. A field added to
// a block changes it and stops the build here.
static_assert(sizeof(SEfxDef) - offsetof(SEfxDef, Flare) == 500, "the nine blocks take 500 bytes");
