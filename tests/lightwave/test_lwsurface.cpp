// LWO2 surfaces, texture blocks, shaders and image clips.
#include "lwlocal.h"
#include "lwwriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
// Releases the object at the end of the scope, also after a failed ASSERT. The unnamed namespace
// keeps it apart from types of the same name in other tests.
struct Loaded {
    LwObject* o = nullptr;
    ~Loaded() { LwObject::Free(o); }
};

// An object holding the chunks that `body` writes.
LwObject* Load(const std::function<void(LwTestWriter&)>& body)
{
    LwTestWriter w;
    w.Form("LWO2");
    body(w);
    // Closes the form before its bytes are handed over, so that it holds everything `body` wrote.
    w.End();
    // The writer and its bytes are gone once this returns, while the tests go on to read names and
    // data from the object.
    return LwObject::LoadMemory(w.Bytes.data(), w.Size(), nullptr, nullptr);
}

// One surface named "S" with the sub-chunks that `subs` writes.
LwObject* LoadSurface(const std::function<void(LwTestWriter&)>& subs)
{
    return Load([&](LwTestWriter& w) {
        // Two strings, the surface's own name and its source, come before the sub-chunks. `subs`
        // must therefore write sub-chunks only.
        w.Chunk("SURF").S0("S").S0("");
        subs(w);
        w.End();
    });
}

// A texture block: header with ordinal and channel, then `params`.
void Block(LwTestWriter& w, const char* type, const char* ordinal, const char* channel,
           const std::function<void(LwTestWriter&)>& params = nullptr)
{
    // The header is a sub-chunk named after the block's type and starts with the ordinal string.
    // CHAN is nested in it and closed here, but the header itself stays open.
    w.Sub("BLOK").Sub(type).S0(ordinal).Sub("CHAN").Id(channel).End();
    // The first End closes OPAC and the second closes the header, so whatever `params` writes
    // lands in the block after its header. The 7 and 0.5 are checked again in ImageMapBlock.
    w.Sub("OPAC").U2(7).F4(0.5f).VX(0).End().End();
    // Without `params` the block consists of its header alone, which is enough for the tests of
    // order and channel.
    if (params)
        params(w);
    w.End();
}
} // namespace

// Pins the values a surface has before any sub-chunk is read. Several are not zero, so clearing
// the structure is not enough to set them.
TEST(LwSurfaceChunk, NamesOnlyGivesTheDefaults)
{
    Loaded l;
    l.o = LoadSurface([](LwTestWriter&) {});
    ASSERT_TRUE(l.o);
    LwSurface* s = l.o->Surfaces.head;
    EXPECT_STREQ(s->Name, "S");
    EXPECT_EQ(s->SourceName, nullptr);
    EXPECT_FLOAT_EQ(s->Colour.Rgb[0], 0.78431f);
    EXPECT_EQ(s->Diffuse.Value, 1.0f);
    EXPECT_FLOAT_EQ(s->Glossiness.Value, 0.4f);
    EXPECT_EQ(s->RefractionIndex.Value, 1.0f);
    EXPECT_EQ(s->Bump.Value, 1.0f);
    EXPECT_EQ(s->SideFlags, 1);
    EXPECT_EQ(s->Specularity.Value, 0.0f);
    EXPECT_EQ(s->SmoothingAngle, 0.0f);
}

// Gives each sub-chunk a value that is seldom repeated, so a value stored in the wrong field shows
// up in the table below.
TEST(LwSurfaceChunk, Values)
{
    Loaded m;
    m.o = LoadSurface([](LwTestWriter& w) {
        // The last number is an envelope index. The file has no envelope 4, and the load must
        // still succeed and keep the number as it stands.
        w.Sub("COLR").F3(0.1f, 0.2f, 0.3f).VX(4).End();
        w.Sub("LUMI").F4(0.5f).VX(0).End();
        w.Sub("DIFF").F4(0.6f).VX(0).End();
        w.Sub("SPEC").F4(0.7f).VX(2).End();
        w.Sub("GLOS").F4(0.8f).VX(0).End();
        w.Sub("REFL").F4(0.25f).VX(0).End();
        w.Sub("RFOP").U2(2).End();
        // Likewise a clip index with no clip behind it: it is stored, not looked up.
        w.Sub("RIMG").VX(3).End();
        w.Sub("RSAN").F4(1.5f).End();
        w.Sub("TRAN").F4(0.125f).VX(0).End();
        w.Sub("TROP").U2(1).End();
        // 0x12345 doesn't fit in 16 bits, so this index takes the long four-byte form, where the
        // small ones take two bytes. It is below 2^24, so the cast to float in the table stays
        // exact.
        w.Sub("TIMG").VX(0x12345).End();
        w.Sub("RIND").F4(1.33f).VX(0).End();
        w.Sub("TRNL").F4(0.0625f).VX(0).End();
        w.Sub("BUMP").F4(2.0f).VX(0).End();
        w.Sub("SMAN").F4(1.2f).End();
        w.Sub("SIDE").U2(3).End();
        w.Sub("CLRH").F4(0.3f).VX(0).End();
        w.Sub("CLRF").F4(0.4f).VX(0).End();
        w.Sub("ADTR").F4(0.45f).VX(0).End();
        w.Sub("SHRP").F4(0.55f).VX(0).End();
        w.Sub("GVAL").F4(0.65f).VX(0).End();
        // A mode and a plain float: unlike most values here, this one has no envelope index after
        // it.
        w.Sub("ALPH").U2(2).F4(0.9f).End();
        // An unknown id with a valid size has to be passed over without failing the surface.
        w.Sub("XXXX").U4(1).U4(2).End();
    });
    ASSERT_TRUE(m.o);
    LwSurface* s = m.o->Surfaces.head;
    struct Case {
        const char* name;
        float got, want;
    } cases[] = {
        {"colour g", s->Colour.Rgb[1], 0.2f},
        {"colour envelope", (float)s->Colour.Envelope, 4},
        {"luminosity", s->Luminosity.Value, 0.5f},
        {"diffuse", s->Diffuse.Value, 0.6f},
        {"specularity", s->Specularity.Value, 0.7f},
        {"specularity envelope", (float)s->Specularity.Envelope, 2},
        {"glossiness", s->Glossiness.Value, 0.8f},
        {"reflection", s->Reflection.Value, 0.25f},
        {"reflection options", (float)s->Reflection.Options, 2},
        {"reflection clip", (float)s->Reflection.ClipIndex, 3},
        {"seam angle", s->Reflection.SeamAngle, 1.5f},
        {"transparency", s->Transparency.Value, 0.125f},
        {"transparency options", (float)s->Transparency.Options, 1},
        {"transparency clip", (float)s->Transparency.ClipIndex, (float)0x12345},
        {"refraction", s->RefractionIndex.Value, 1.33f},
        {"translucency", s->Translucency.Value, 0.0625f},
        {"bump", s->Bump.Value, 2.0f},
        {"smoothing", s->SmoothingAngle, 1.2f},
        {"sides", (float)s->SideFlags, 3},
        {"highlights", s->ColourHighlights.Value, 0.3f},
        {"filter", s->ColourFilter.Value, 0.4f},
        {"additive", s->AdditiveTransparency.Value, 0.45f},
        {"sharpness", s->DiffuseSharpness.Value, 0.55f},
        {"glow", s->Glow.Value, 0.65f},
        {"alpha mode", (float)s->AlphaMode, 2},
        {"alpha", s->Alpha, 0.9f},
    };
    // Exact comparison is right here, because the floats are read from the file and not computed.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

// LINE has optional fields, and its size alone tells which are there: flags end at byte 2, the
// size at byte 6 and the envelope index at byte 8.
TEST(LwSurfaceChunk, LineByLength)
{
    struct Case {
        int length;
        int flags;
        float size;
        int envelope;
    } cases[] = {{0, 0, 0, 0}, {2, 5, 0, 0}, {6, 5, 2.5f, 0}, {8, 5, 2.5f, 9}};
    for (const Case& c : cases) {
        Loaded l;
        l.o = LoadSurface([&](LwTestWriter& w) {
            w.Sub("LINE");
            if (c.length >= 2)
                w.U2(5);
            if (c.length >= 6)
                w.F4(2.5f);
            // An index as small as 9 takes two bytes, which brings the length from 6 to 8.
            if (c.length >= 8)
                w.VX(9);
            w.End();
        });
        ASSERT_TRUE(l.o) << c.length;
        const LwLine& line = l.o->Surfaces.head->Line;
        // Holds for length 0 too: the presence of the sub-chunk turns lines on, whatever it
        // contains.
        EXPECT_EQ(line.Enabled, 1);
        // A field that the sub-chunk is too short to hold stays at 0.
        EXPECT_EQ(line.Flags, c.flags) << c.length;
        EXPECT_EQ(line.Size.Value, c.size) << c.length;
        EXPECT_EQ(line.Size.Envelope, c.envelope) << c.length;
    }
}

// Fills one image map block with mapping and image parameters, to check that both levels of
// nesting are read and end up in the right part of the texture.
TEST(LwSurfaceChunk, ImageMapBlock)
{
    Loaded l;
    l.o = LoadSurface([](LwTestWriter& w) {
        // The inner lambda's `w` hides the outer one, but Block passes the same writer on, so both
        // write to one stream.
        Block(w, "IMAP", "\x80", "COLR", [](LwTestWriter& w) {
            // TMAP is a container: the six sub-chunks up to its End belong to the mapping, and
            // PROJ and those after it to the image map.
            w.Sub("TMAP");
            w.Sub("CNTR").F3(1, 2, 3).VX(0).End();
            w.Sub("SIZE").F3(2, 2, 2).VX(0).End();
            w.Sub("ROTA").F3(0.5f, 0, 0).VX(0).End();
            // The falloff type comes before the vector, unlike in the three sub-chunks above,
            // which start with the vector itself.
            w.Sub("FALL").U2(1).F3(0, 1, 0).VX(0).End();
            // The text is kept literally; the reader doesn't turn "(none)" into a missing
            // reference.
            w.Sub("OREF").S0("(none)").End();
            w.Sub("CSYS").U2(1).End();
            w.End();
            w.Sub("PROJ").U2(1).End();
            w.Sub("AXIS").U2(2).End();
            w.Sub("IMAG").VX(1).End();
            w.Sub("VMAP").S0("uv").End();
            // Width comes first, then height. Two different modes are used so that a swap would be
            // seen.
            w.Sub("WRAP").U2(1).U2(2).End();
            w.Sub("WRPW").F4(3).VX(0).End();
            w.Sub("WRPH").F4(4).VX(0).End();
            w.Sub("AAST").U2(1).F4(0.5f).End();
            w.Sub("PIXB").U2(1).End();
            w.Sub("STCK").F4(0.1f).VX(0).End();
            w.Sub("TAMP").F4(0.2f).VX(0).End();
        });
    });
    ASSERT_TRUE(l.o);
    LwSurface* s = l.o->Surfaces.head;
    ASSERT_EQ(s->Colour.Textures.count, 1);
    LwTexture* t = s->Colour.Textures.head;
    EXPECT_EQ(t->Type, LwId("IMAP"));
    EXPECT_EQ(t->Channel, LwId("COLR"));
    EXPECT_STREQ(t->Ordinal, "\x80");
    EXPECT_EQ(t->OpacityType, 7);
    EXPECT_EQ(t->Opacity.Value, 0.5f);
    // The header has no ENAB, so a texture counts as enabled unless the file says otherwise.
    EXPECT_EQ(t->Enabled, 1);
    const LwImageMap& m = t->ImageMap;
    EXPECT_EQ(m.Projection, LW_PROJ_CYLINDRICAL);
    EXPECT_EQ(m.Axis, 2);
    EXPECT_EQ(m.ClipIndex, 1);
    EXPECT_STREQ(m.UvMapName, "uv");
    EXPECT_EQ(m.WrapWidthType, LW_WRAP_REPEAT);
    EXPECT_EQ(m.WrapHeightType, LW_WRAP_MIRROR);
    EXPECT_EQ(m.WrapWidth.Value, 3.0f);
    EXPECT_EQ(m.WrapHeight.Value, 4.0f);
    EXPECT_EQ(m.AaFlags, 1);
    EXPECT_EQ(m.AaStrength, 0.5f);
    EXPECT_EQ(m.PixelBlending, 1);
    EXPECT_EQ(m.Sticky.Value, 0.1f);
    EXPECT_EQ(m.Amplitude.Value, 0.2f);
    EXPECT_EQ(t->Mapping.Centre.Value[2], 3.0f);
    EXPECT_EQ(t->Mapping.Size.Value[0], 2.0f);
    EXPECT_EQ(t->Mapping.Rotation.Value[0], 0.5f);
    EXPECT_EQ(t->Mapping.FalloffType, 1);
    EXPECT_EQ(t->Mapping.Falloff.Value[1], 1.0f);
    EXPECT_STREQ(t->Mapping.ReferenceObject, "(none)");
    EXPECT_EQ(t->Mapping.CoordinateSystem, 1);
}

// Mixes blocks of different kinds and channels, written out of order on purpose, so that sorting,
// channel choice and skipping are all needed to reach the expected lists.
TEST(LwSurfaceChunk, TextureOrderChannelsAndKinds)
{
    Loaded l;
    l.o = LoadSurface([](LwTestWriter& w) {
        // Written first but with the highest colour ordinal, so it must end up last.
        Block(w, "IMAP", "\x81", "COLR");
        Block(w, "IMAP", "\x80", "COLR");
        // Has the same ordinal as the image map before it and must stay behind that one, so an
        // insertion has to go after its equals.
        Block(w, "PROC", "\x80", "COLR", [](LwTestWriter& w) {
            w.Sub("AXIS").U2(1).End();
            w.Sub("VALU").F4(0.5f).End();
            // The string is the name, and whatever remains of the sub-chunk, here 4 bytes, is kept
            // as the function's raw data.
            w.Sub("FUNC").S0("Turbulence").U4(0xDEADBEEF).End();
        });
        Block(w, "PROC", "\x80", "BUMP", [](LwTestWriter& w) { w.Sub("VALU").F3(1, 2, 3).End(); });
        Block(w, "GRAD", "\x80", "DIFF", [](LwTestWriter& w) {
            w.Sub("PNAM").S0("Distance").End();
            w.Sub("INAM").S0("Camera").End();
            w.Sub("GRST").F4(-1).End();
            w.Sub("GREN").F4(1).End();
            w.Sub("GRPT").U2(2).End();
            // Two keys of five floats each: a value and four colour components. The first is value
            // 0 with (1, 0, 0, 1), the second value 1 with (0, 1, 0, 1).
            w.Sub("FKEY").F4(0).F4(1).F4(0).F4(0).F4(1).F4(1).F4(0).F4(1).F4(0).F4(1).End();
            w.Sub("IKEY").U2(1).U2(2).End();
        });
        Block(w, "IMAP", "\x80", "XXXX");  // no such channel: dropped
        w.Sub("BLOK").Id("FOO ").U4(0).End();  // unknown block type: skipped
        // The first ENAB of the header gives the flags; the walk ends there.
        w.Sub("BLOK").Sub("SHDR").S0("\x90").Sub("ENAB").U2(1).End().Sub("ENAB").U2(0).End().End();
        w.Sub("FUNC").S0("Plug B").U2(7).End().End();
        // Comes second in the file, but 0x88 sorts before 0x90, so "Plug A" becomes the head.
        w.Sub("BLOK").Sub("SHDR").S0("\x88").End().Sub("FUNC").S0("Plug A").End().End();
    });
    ASSERT_TRUE(l.o);
    LwSurface* s = l.o->Surfaces.head;
    // Colour: sorted by ordinal, equal ordinals in file order.
    ASSERT_EQ(s->Colour.Textures.count, 3);
    LwTexture* a = s->Colour.Textures.head;
    LwTexture* b = a->next;
    LwTexture* c = b->next;
    EXPECT_EQ(a->Type, LwId("IMAP"));
    EXPECT_STREQ(a->Ordinal, "\x80");
    EXPECT_EQ(b->Type, LwId("PROC"));
    EXPECT_STREQ(c->Ordinal, "\x81");
    EXPECT_EQ(b->Procedural.Axis, 1);
    EXPECT_EQ(b->Procedural.Values[0], 0.5f);
    // VALU held a single float, so the values it didn't reach stay at 0.
    EXPECT_EQ(b->Procedural.Values[1], 0.0f);
    EXPECT_STREQ(b->Procedural.Name, "Turbulence");
    ASSERT_EQ(b->Procedural.DataSize, 4);
    // The data keeps the file's byte order, high byte first, so 0xDEADBEEF starts with 0xDE.
    EXPECT_EQ(b->Procedural.Data[0], 0xDE);
    ASSERT_EQ(s->Bump.Textures.count, 1);
    EXPECT_EQ(s->Bump.Textures.head->Procedural.Values[2], 3.0f);
    ASSERT_EQ(s->Diffuse.Textures.count, 1);
    const LwGradient& g = s->Diffuse.Textures.head->Gradient;
    EXPECT_STREQ(g.ParameterName, "Distance");
    EXPECT_STREQ(g.ItemName, "Camera");
    EXPECT_EQ(g.Start, -1.0f);
    EXPECT_EQ(g.End, 1.0f);
    EXPECT_EQ(g.Repeat, 2);
    ASSERT_EQ(g.KeyCount, 2);
    EXPECT_EQ(g.Keys[1].Value, 1.0f);
    EXPECT_EQ(g.Keys[1].Colour[3], 1.0f);
    ASSERT_EQ(g.IntKeyCount, 2);
    EXPECT_EQ(g.IntKeys[1], 2);
    // Shaders: sorted by ordinal.
    ASSERT_EQ(s->ShaderCount, 2);
    EXPECT_STREQ(s->Shaders.head->Name, "Plug A");
    EXPECT_STREQ(s->Shaders.tail->Name, "Plug B");
    EXPECT_EQ(s->Shaders.tail->Flags, 1);
    // The two bytes of U2(7) after the name; the name itself isn't counted as data.
    EXPECT_EQ(s->Shaders.tail->DataSize, 2);
}

// A block that can't be read in full must fail the whole load. The cases test limits at different
// depths: the block, its header, the nested mapping and single values.
TEST(LwSurfaceChunk, DamagedBlocksFailTheSurface)
{
    struct Case {
        const char* what;
        std::function<void(LwTestWriter&)> subs;
    } cases[] = {
        {"header longer than its block",
         [](LwTestWriter& w) { w.Sub("BLOK").Id("IMAP").U2(40).S0("\x80").End(); }},
        {"ordinal without terminator",
         [](LwTestWriter& w) { w.Sub("BLOK").Id("IMAP").U2(2).Raw("ab", 2).End(); }},
        {"mapping sub-chunk past its TMAP",
         [](LwTestWriter& w) {
             Block(w, "IMAP", "\x80", "COLR", [](LwTestWriter& w) {
                 // CNTR is written by hand to give it a false size: it claims 14 bytes, 12 for the
                 // vector and 2 for an envelope index, but TMAP ends after the 12.
                 w.Sub("TMAP").Id("CNTR").U2(14).F3(0, 0, 0).End();
             });
         }},
        {"BLOK without its type", [](LwTestWriter& w) { w.Sub("BLOK").U2(0).End(); }},
        {"value without room for its envelope index",
         [](LwTestWriter& w) { w.Sub("SPEC").F4(0.75f).End(); }},
        {"FKEY key cut short",
         [](LwTestWriter& w) {
             // The FKEY gives the size of one key, but its block ends 8
             // bytes into it; the key would run into the specularity
             // (SPEC) chunk after the block.
             Block(w, "GRAD", "\x80", "COLR",
                   [](LwTestWriter& w) { w.Id("FKEY").U2(20).F4(0).F4(1); });
             // Supplies valid bytes right after the block, so a reader that checks only the
             // surface's end would complete the key from them and not fail.
             w.Sub("SPEC").F4(0.75f).VX(0).End();
         }},
        {"GRST without its float",
         [](LwTestWriter& w) {
             Block(w, "GRAD", "\x80", "COLR", [](LwTestWriter& w) { w.Sub("GRST").End(); });
         }},
    };
    for (const Case& c : cases) {
        // Null is expected, but if a case does load by mistake, the object is still freed.
        Loaded l;
        l.o = LoadSurface(c.subs);
        EXPECT_EQ(l.o, nullptr) << c.what;
    }
}

TEST(LwSurfaceChunk, FkeyReadsWholeKeysAndSkipsAPartialOne)
{
    // 28 bytes: one key and 8 bytes of a second; the whole key is read,
    // the rest skipped, and the sub-chunk after it is read in its place.
    Loaded l;
    l.o = LoadSurface([](LwTestWriter& w) {
        Block(w, "GRAD", "\x80", "COLR", [](LwTestWriter& w) {
            // Seven floats: the first five make the key with value 0.25 and colour (1, 0.5, 0, 1),
            // and 0.75 and 2 are the part to skip.
            w.Sub("FKEY").F4(0.25f).F4(1).F4(0.5f).F4(0).F4(1).F4(0.75f).F4(2).End();
            // Acts as a marker: -3 arrives in Start only if the reader moved on by the stated size
            // of FKEY and not by the size of the key it read.
            w.Sub("GRST").F4(-3).End();
        });
    });
    ASSERT_TRUE(l.o);
    ASSERT_EQ(l.o->Surfaces.head->Colour.Textures.count, 1);
    const LwGradient& g = l.o->Surfaces.head->Colour.Textures.head->Gradient;
    ASSERT_EQ(g.KeyCount, 1);
    EXPECT_EQ(g.Keys[0].Value, 0.25f);
    EXPECT_EQ(g.Keys[0].Colour[1], 0.5f);
    EXPECT_EQ(g.Keys[0].Colour[3], 1.0f);
    EXPECT_EQ(g.Start, -3.0f);
}

// Puts one clip of each source type in a file and the modifiers on the second, so the first can
// show the defaults.
TEST(LwClipChunk, SourcesAndModifiers)
{
    Loaded l;
    l.o = Load([](LwTestWriter& w) {
        w.Chunk("CLIP").U4(1).Sub("STIL").S0("images/hull.tga").End().End();
        // Two single bytes, then signed 16-bit numbers, then prefix and suffix. The -2 shows that
        // the offset keeps its sign.
        w.Chunk("CLIP").U4(2).Sub("ISEQ").U1(3).U1(1).I2(-2).I2(1).I2(30).S0("fr").S0(".tga").End();
        w.Sub("TIME").F4(1).F4(2).F4(25).End();
        w.Sub("CONT").F4(0.5f).VX(0).End();
        w.Sub("BRIT").F4(0.6f).VX(0).End();
        w.Sub("SATR").F4(0.7f).VX(0).End();
        // Ids are four characters long, so the space belongs to the name.
        w.Sub("HUE ").F4(0.8f).VX(0).End();
        w.Sub("GAMM").F4(2.2f).VX(0).End();
        w.Sub("NEGA").U2(1).End();
        // Name, then flags, then data: after the 2 bytes of flags just the last 2 bytes count
        // towards DataSize.
        w.Sub("IFLT").S0("Blur").U2(3).U2(0xABCD).End();
        w.Sub("PFLT").S0("Px").U2(0).End();
        w.End();
        // Repeats index 1 on purpose, to give the lookup below two candidates.
        w.Chunk("CLIP").U4(1).Sub("ANIM").S0("a.avi").S0("srv").U4(7).End().End();
        w.Chunk("CLIP").U4(4).Sub("XREF").U4(1).S0("ref").End().End();
        w.Chunk("CLIP").U4(5).Sub("STCC").I2(-1).I2(9).S0("c.iff").End().End();
    });
    ASSERT_TRUE(l.o);
    ASSERT_EQ(l.o->ClipCount, 5);
    LwImageClip* a = l.o->Clips.head;
    EXPECT_EQ(a->SourceType, LwId("STIL"));
    EXPECT_STREQ(a->FileName, "images/hull.tga");
    EXPECT_EQ(a->Contrast.Value, 1.0f);  // complete right after its source
    EXPECT_EQ(a->Gamma.Value, 1.0f);
    EXPECT_EQ(a->Hue.Value, 0.0f);
    LwImageClip* b = a->next;
    EXPECT_EQ(b->Digits, 3);
    EXPECT_EQ(b->SequenceFlags, 1);
    EXPECT_EQ(b->Offset, -2);
    EXPECT_EQ(b->End, 30);
    EXPECT_STREQ(b->Prefix, "fr");
    EXPECT_STREQ(b->Suffix, ".tga");
    EXPECT_EQ(b->FrameRate, 25.0f);
    EXPECT_EQ(b->Contrast.Value, 0.5f);
    EXPECT_EQ(b->Hue.Value, 0.8f);
    EXPECT_EQ(b->Gamma.Value, 2.2f);
    EXPECT_EQ(b->Negative, 1);
    ASSERT_EQ(b->ImageFilterCount, 1);
    EXPECT_STREQ(b->ImageFilters.head->Name, "Blur");
    EXPECT_EQ(b->ImageFilters.head->Flags, 3);
    EXPECT_EQ(b->ImageFilters.head->DataSize, 2);
    EXPECT_EQ(b->PixelFilterCount, 1);
    LwImageClip* c = b->next;
    EXPECT_STREQ(c->ServerName, "srv");
    EXPECT_EQ(c->ServerDataSize, 4);
    // The reference is kept as an index; it is not replaced by the clip it points to.
    EXPECT_EQ(c->next->ReferencedIndex, 1);
    EXPECT_EQ(c->next->next->Low, -1);
    EXPECT_EQ(c->next->next->High, 9);
    // Two clips with index 1: the first one counts.
    EXPECT_EQ(LwObject::GetClipByIndex(l.o->Clips.head, 1), a);
    EXPECT_EQ(LwObject::GetClipByIndex(l.o->Clips.head, 5), c->next->next);
    // There is a third clip, but its index is 1. The lookup compares stored indices, not
    // positions, and gives null when none matches.
    EXPECT_EQ(LwObject::GetClipByIndex(l.o->Clips.head, 3), nullptr);
}

TEST(LwClipChunk, DamagedClipsFail)
{
    // Wraps `body` in a single clip and tells whether the file loaded. The object is freed on
    // return, so just the answer leaves the lambda.
    auto one = [](const std::function<void(LwTestWriter&)>& body) {
        Loaded l;
        l.o = Load([&](LwTestWriter& w) {
            w.Chunk("CLIP").U4(1);
            body(w);
            w.End();
        });
        return l.o != nullptr;
    };
    EXPECT_FALSE(one([](LwTestWriter& w) { w.Sub("STIL").Raw("abcd", 4).End(); }));
    EXPECT_FALSE(one([](LwTestWriter& w) { w.Sub("ISEQ").U1(3).U1(0).End(); }));
    EXPECT_FALSE(one([](LwTestWriter& w) {
        // The source is good, but TIME holds one of its three floats, so a damaged modifier fails
        // the clip as well.
        w.Sub("STIL").S0("a").End().Sub("TIME").F4(1).End();
    }));
    // Two bytes are left after the source, too few for the id and size of another sub-chunk. They
    // count as damage, not as padding to skip.
    EXPECT_FALSE(one([](LwTestWriter& w) { w.Sub("STIL").S0("a").End().Raw("TI", 2); }));
    // The counterpart of the cases above: an unknown modifier with a true size is skipped and the
    // clip still loads.
    EXPECT_TRUE(one([](LwTestWriter& w) { w.Sub("STIL").S0("a").End().Sub("ZZZZ").U4(1).End(); }));
}
