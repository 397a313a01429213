// The LWOB reader: polygons with surface numbers and detail polygons, and
// old-format surfaces with inline textures, image names and velocities.
#include "hstest.h"
#include "lwlocal.h"
#include "lwwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {
// Frees the object when the scope ends, so a failed ASSERT that returns early leaks nothing. A
// copy would hold the same pointer and free it a second time, so keep each instance in its own
// scope.
struct Loaded {
    LwObject* o = nullptr;
    ~Loaded() { LwObject::Free(o); }
};

// Builds a whole LWOB form in memory: points, surface names and polygons that load by themselves,
// then the chunks written by `surfaces`. A test therefore states just what it adds, and a damage
// test spoils a form that is otherwise good.
std::string Lwob(const std::function<void(LwTestWriter&)>& surfaces)
{
    LwTestWriter w;
    w.Form("LWOB");
    // The corners of a unit square in the plane z = 0, with indices 0 to 3. The point indices
    // below, the bounds and the expected normal rest on this order.
    w.Chunk("PNTS").F3(0, 0, 0).F3(1, 0, 0).F3(0, 1, 0).F3(1, 1, 0).End();
    // The order of the names is their numbering, counted from 1: "Hull" is surface 1 and "Glass"
    // is surface 2.
    w.Chunk("SRFS").S0("Hull").S0("Glass").End();
    w.Chunk("POLS");
    // A polygon is a corner count, that many point indices and a signed surface number: 3 corners,
    // points 0, 1, 2, surface 1.
    w.U2(3).U2(0).U2(1).U2(2).I2(1);
    // The size of -2 picks the second name and its sign says that a count of detail polygons
    // follows. A reader that missed the sign would take that count, 1, for the corner count of the
    // next polygon.
    w.U2(3).U2(1).U2(3).U2(2).I2(-2).U2(1);  // one detail polygon follows
    w.U2(3).U2(0).U2(3).U2(2).I2(2);
    w.End();
    // Runs while the form is still open, so the added chunks lie inside it, after POLS.
    surfaces(w);
    w.End();
    return w.Bytes;
}

// The caller owns the result, and null means that the load failed. The two null arguments are the
// places for the failing chunk's id and position, which NonFinitePointsFail asks for.
LwObject* Load(const std::string& b) { return LwObject::LoadMemory(b.data(), b.size(), nullptr, nullptr); }
} // namespace

// Goes through a real file because both entry points under test take a path.
TEST(LwobLoad, GeometryAndSurfaceNumbers)
{
    std::string dir = HsScratchFolder("lwob");
    std::string path = dir + HsSep() + "old.lwo";
    ASSERT_TRUE(HsWriteFile(path, Lwob([](LwTestWriter& w) {
        // Just "Hull" gets a SURF chunk, which leaves "Glass" as a name that polygons use but the
        // file never describes.
        w.Chunk("SURF").S0("Hull").Sub("COLR").U1(255).U1(128).U1(0).U1(0).End().End();
    })));
    // Both entry points read it: Load hands it to the old-format reader.
    for (int pass = 0; pass < 2; ++pass) {
        // Declared inside the loop, so the object of the first pass is freed before the second
        // pass ends and the two never share state.
        Loaded l;
        l.o = pass ? LwObject::LoadOldFormat(path.c_str(), nullptr, nullptr)
                   : LwObject::Load(path.c_str(), nullptr, nullptr);
        ASSERT_TRUE(l.o);
        // The old format has no layers, so the whole geometry ends up in a single unnamed layer
        // with -1 as its parent.
        EXPECT_EQ(l.o->LayerCount, 1);
        LwLayer* layer = l.o->Layers.head;
        EXPECT_EQ(layer->next, nullptr);
        EXPECT_EQ(layer->Parent, -1);
        EXPECT_EQ(layer->Name, nullptr);
        ASSERT_EQ(layer->Points.Count, 4);
        // Three, not two: the detail polygon takes its own place in the array, right after the
        // polygon that announced it.
        ASSERT_EQ(layer->Polygons.Count, 3);
        EXPECT_EQ(layer->Bounds[3], 1.0f);
        const LwPolygon* p = layer->Polygons.Polygons;
        EXPECT_EQ(p[0].Type, LwId("FACE"));
        EXPECT_STREQ(p[0].Surface->Name, "Hull");
        // Surface -2: the second name; its detail polygon is an ordinary one.
        EXPECT_STREQ(p[1].Surface->Name, "Glass");
        // The second polygon lists points 1, 3, 2, so its corner 1 is point 3.
        EXPECT_EQ(p[1].Corners[1].Point, 3);
        EXPECT_STREQ(p[2].Surface->Name, "Glass");
        // "Hull" is the file's; "Glass" was made with the defaults.
        ASSERT_EQ(l.o->SurfaceCount, 2);
        LwSurface* hull = l.o->Surfaces.head;
        EXPECT_EQ(hull->Colour.Rgb[0], 1.0f);
        // Colour bytes are divided by 255. The comparison is exact, so the reader has to do this
        // division in a way that rounds to the same float.
        EXPECT_EQ(hull->Colour.Rgb[1], 128 / 255.0f);
        EXPECT_EQ(hull->Colour.Rgb[2], 0.0f);
        // The tail is "Glass", and its grey is the default colour, not something read from the
        // file.
        EXPECT_FLOAT_EQ(l.o->Surfaces.tail->Colour.Rgb[0], 0.78431f);
        // The edges (1, 0, 0) and (0, 1, 0) from the first corner have the cross product (0, 0,
        // 1), so the normal points along +z.
        EXPECT_FLOAT_EQ(p[0].Corners[0].Normal[2], 1.0f);
    }
}

// Uses two surfaces because several values can arrive in two forms, such as LUMI and VLUM or a
// flag bit and SMAN. One surface takes the integer forms, the other the float forms.
TEST(LwobSurface, ScalarSubChunks)
{
    Loaded l;
    l.o = Load(Lwob([](LwTestWriter& w) {
        w.Chunk("SURF").S0("Hull");
        // 0x104 is 0x100 + 0x4: two sides and smoothing. Bit 0x8 is clear, so the highlights of
        // this surface must stay 0.
        w.Sub("FLAG").U2(0x104).End();
        // Levels are signed 16-bit numbers in which 256 stands for 1.0, so 128 gives 0.5.
        w.Sub("LUMI").I2(128).End();
        w.Sub("DIFF").I2(192).End();
        w.Sub("SPEC").I2(64).End();
        w.Sub("REFL").I2(32).End();
        // Tells a signed read from an unsigned one: -256 / 256 is -1, while the same bits read as
        // 65280 would give 255.
        w.Sub("TRAN").I2(-256).End();
        w.Sub("GLOS").U2(1024).End();
        w.Sub("RIND").F4(1.5f).End();
        w.Sub("RSAN").F4(0.25f).End();
        w.Sub("RFLT").U2(1).End();
        w.End();
        w.Chunk("SURF").S0("Glass");
        // 0x298 is 0x200 + 0x80 + 0x10 + 0x8. With 0x100 clear the surface has one side, and with
        // 0x4 clear the smoothing angle comes from SMAN alone.
        w.Sub("FLAG").U2(0x298).End();
        // The V forms carry a float that is stored as it is, without the division by 256.
        w.Sub("VLUM").F4(0.3f).End();
        w.Sub("VDIF").F4(0.4f).End();
        w.Sub("VSPC").F4(0.6f).End();
        w.Sub("SMAN").F4(0.7f).End();
        // Glossiness is taken from a logarithm, which has no finite value at 0, so this input
        // needs a result of its own: 0.
        w.Sub("GLOS").U2(0).End();
        // The old format names an image where the surface holds a clip index, so the reader has to
        // create a clip for the name and store its number.
        w.Sub("RIMG").S0("sky.tga").End();
        w.End();
    }));
    ASSERT_TRUE(l.o);
    LwSurface* a = l.o->Surfaces.head;
    LwSurface* b = a->next;
    // Integer fields are cast to float so that one table can hold all the cases. They are small
    // enough for the cast to be exact.
    struct Case {
        const char* name;
        float got, want;
    } cases[] = {
        {"sides from FLAG 0x100", (float)a->SideFlags, 3},
        {"smoothing from FLAG 0x4", a->SmoothingAngle, 1.56207f},
        {"luminosity 128/256", a->Luminosity.Value, 0.5f},
        {"diffuse 192/256", a->Diffuse.Value, 0.75f},
        {"specularity 64/256", a->Specularity.Value, 0.25f},
        {"reflection 32/256", a->Reflection.Value, 0.125f},
        {"transparency -256/256", a->Transparency.Value, -1.0f},
        {"refraction", a->RefractionIndex.Value, 1.5f},
        {"seam angle", a->Reflection.SeamAngle, 0.25f},
        {"reflection options", (float)a->Reflection.Options, 1},
        {"no highlights", a->ColourHighlights.Value, 0},
        {"highlights from FLAG 0x8", b->ColourHighlights.Value, 1},
        {"filter from FLAG 0x10", b->ColourFilter.Value, 1},
        {"sharpness from FLAG 0x80", b->DiffuseSharpness.Value, 0.5f},
        {"additive from FLAG 0x200", b->AdditiveTransparency.Value, 1},
        {"one side", (float)b->SideFlags, 1},
        {"VLUM", b->Luminosity.Value, 0.3f},
        {"VDIF", b->Diffuse.Value, 0.4f},
        {"VSPC", b->Specularity.Value, 0.6f},
        {"SMAN", b->SmoothingAngle, 0.7f},
        {"GLOS 0", b->Glossiness.Value, 0},
        {"RIMG options", (float)b->Reflection.Options, 3},
        {"RIMG clip", (float)b->Reflection.ClipIndex, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
    // ln(1024) is about 6.9315, and times 0.048089873 that is about 0.3333. The result is rounded,
    // hence the tolerance in place of an exact match.
    EXPECT_NEAR(a->Glossiness.Value, std::log(1024.0) * 0.048089873, 1e-6);
    EXPECT_NEAR(a->Glossiness.Value, 0.3333, 1e-4);
    ASSERT_EQ(l.o->ClipCount, 1);
    EXPECT_STREQ(l.o->Clips.head->FileName, "sky.tga");
}

// Order carries meaning here: a xTEX sub-chunk opens a texture, and the T sub-chunks after it
// belong to that texture until the next one opens.
TEST(LwobSurface, TexturesClipsAndVelocity)
{
    Loaded l;
    l.o = Load(Lwob([](LwTestWriter& w) {
        w.Chunk("SURF").S0("Hull");
        w.Sub("TFLG").U2(4).End();  // before any texture: ignored
        w.Sub("CTEX").S0("Planar Image Map").End();
        // 0x7B is 0x40 + 0x20 + 0x10 + 0x8 + 0x2 + 0x1. Both axis bits 0x1 and 0x2 are set, and
        // the expected axis is 1, that of Y.
        w.Sub("TFLG").U2(0x7B).End();  // axes X and Y: Y wins; world, negative, blending, AA
        w.Sub("TSIZ").F3(2, 3, 4).End();
        w.Sub("TCTR").F3(1, 2, 3).End();
        w.Sub("TFAL").F3(0, 0, 1).End();
        // The velocity is a step per frame and starts from the centre that TCTR gave, so the two
        // together make the envelopes checked at the end.
        w.Sub("TVEL").F3(0.1f, 0, 0).End();
        w.Sub("TIMG").S0("hull.tga").End();
        w.Sub("TAMP").F4(0.5f).End();
        w.Sub("TCLR").U1(255).U1(0).U1(0).U1(0).End();  // image map: ignored
        w.Sub("CTEX").S0("Cylindrical Image Map").End();
        // The ending " (sequence)" makes this an image sequence instead of a still, and it is cut
        // off to leave the prefix.
        w.Sub("TIMG").S0("frames/fire (sequence)").End();
        w.Sub("TAAS").F4(0.25f).End();
        w.Sub("TREF").S0("Null").End();
        // The name lacks "Image Map", so this becomes a procedural texture. The leading D sends it
        // to the diffuse channel.
        w.Sub("DTEX").S0("Fractal Noise").End();
        w.Sub("TFLG").U2(1).End();
        // On a procedural texture the colour bytes become parameter values: 255 gives 1.0 and 51
        // gives 0.2.
        w.Sub("TCLR").U1(255).U1(51).U1(0).U1(0).End();
        // 64 / 256 is 0.25, which replaces the 1.0 that TCLR put in the first value. In the other
        // order TCLR would win.
        w.Sub("TVAL").I2(64).End();
        w.Sub("TAMP").F4(9).End();  // procedural: ignored
        // From here to LTEX each texture opens a different channel, with no parameters, so a wrong
        // channel or projection shows up by itself.
        w.Sub("BTEX").S0("Bumpy").End();
        w.Sub("STEX").S0("Spherical Image Map").End();
        w.Sub("RTEX").S0("Cubic Image Map").End();
        w.Sub("TTEX").S0("Front Image Map").End();
        w.Sub("LTEX").S0("Image Map").End();
        w.Sub("SDAT").U4(1).End();  // before any shader: ignored
        w.Sub("SHDR").S0("Plug").End();
        // Shader data is kept as raw bytes in file order, high byte first, so byte 3 is 4.
        w.Sub("SDAT").U4(0x01020304).End();
        w.End();
    }));
    ASSERT_TRUE(l.o);
    LwSurface* s = l.o->Surfaces.head;
    ASSERT_EQ(s->Colour.Textures.count, 2);
    LwTexture* planar = s->Colour.Textures.head;
    LwTexture* cylinder = planar->next;
    EXPECT_EQ(planar->Type, LwId("IMAP"));
    EXPECT_EQ(planar->Channel, LwId("COLR"));
    EXPECT_EQ(planar->ImageMap.Projection, LW_PROJ_PLANAR);
    EXPECT_EQ(planar->Axis, 1);
    EXPECT_EQ(planar->ImageMap.Axis, 1);
    EXPECT_EQ(planar->Mapping.CoordinateSystem, 1);
    EXPECT_EQ(planar->Negative, 1);
    EXPECT_EQ(planar->ImageMap.PixelBlending, 1);
    EXPECT_EQ(planar->ImageMap.AaFlags, 1);
    EXPECT_EQ(planar->Mapping.Size.Value[2], 4.0f);
    EXPECT_EQ(planar->Mapping.Centre.Value[1], 2.0f);
    EXPECT_EQ(planar->Mapping.Falloff.Value[2], 1.0f);
    EXPECT_EQ(planar->ImageMap.Amplitude.Value, 0.5f);
    EXPECT_EQ(planar->ImageMap.ClipIndex, 1);
    // Had TCLR been applied to this image map, its red byte 255 would have left 1.0 here.
    EXPECT_EQ(planar->Procedural.Values[0], 0.0f);
    EXPECT_EQ(cylinder->ImageMap.Projection, LW_PROJ_CYLINDRICAL);
    EXPECT_EQ(cylinder->ImageMap.ClipIndex, 2);
    EXPECT_EQ(cylinder->ImageMap.AaStrength, 0.25f);
    // The default amplitude: the 0.5 above belongs to the planar texture and must not carry over
    // to the next one.
    EXPECT_EQ(cylinder->ImageMap.Amplitude.Value, 1.0f);
    EXPECT_STREQ(cylinder->Mapping.ReferenceObject, "Null");

    // Two image names: clips 1 and 2; the sequence keeps the prefix only.
    ASSERT_EQ(l.o->ClipCount, 2);
    LwImageClip* still = l.o->Clips.head;
    EXPECT_EQ(still->SourceType, LwId("STIL"));
    EXPECT_STREQ(still->FileName, "hull.tga");
    EXPECT_EQ(still->Index, 1);
    EXPECT_EQ(still->Gamma.Value, 1.0f);
    LwImageClip* seq = still->next;
    EXPECT_EQ(seq->SourceType, LwId("ISEQ"));
    EXPECT_STREQ(seq->Prefix, "frames/fire");
    // The image name gives no digit count, so 3 is the reader's own choice.
    EXPECT_EQ(seq->Digits, 3);
    EXPECT_EQ(seq->Index, 2);

    ASSERT_EQ(s->Diffuse.Textures.count, 1);
    LwTexture* noise = s->Diffuse.Textures.head;
    EXPECT_EQ(noise->Type, LwId("PROC"));
    EXPECT_STREQ(noise->Procedural.Name, "Fractal Noise");
    EXPECT_EQ(noise->Procedural.Axis, 0);
    EXPECT_EQ(noise->Procedural.Values[0], 0.25f);  // TVAL after TCLR
    EXPECT_EQ(noise->Procedural.Values[1], 0.2f);
    // The 9 in TAMP must not reach the unused image map part of a procedural texture.
    EXPECT_EQ(noise->ImageMap.Amplitude.Value, 0.0f);
    EXPECT_STREQ(s->Bump.Textures.head->Procedural.Name, "Bumpy");
    EXPECT_EQ(s->Specularity.Textures.head->ImageMap.Projection, LW_PROJ_SPHERICAL);
    EXPECT_EQ(s->Reflection.Textures.head->ImageMap.Projection, LW_PROJ_CUBIC);
    EXPECT_EQ(s->Transparency.Textures.head->ImageMap.Projection, LW_PROJ_FRONT);
    EXPECT_EQ(s->Luminosity.Textures.head->ImageMap.Projection, LW_PROJ_PLANAR);
    ASSERT_EQ(s->ShaderCount, 1);
    EXPECT_STREQ(s->Shaders.head->Name, "Plug");
    ASSERT_EQ(s->Shaders.head->DataSize, 4);
    EXPECT_EQ(s->Shaders.head->Data[3], 4);

    // TCTR (1, 2, 3) then TVEL (0.1, 0, 0): three linear position envelopes.
    ASSERT_EQ(l.o->EnvelopeCount, 3);
    // One index stands for three envelopes: the centre refers to the X envelope, and Y and Z
    // follow it as 2 and 3.
    EXPECT_EQ(planar->Mapping.Centre.Envelope, 1);
    LwEnvelope* x = l.o->Envelopes.head;
    LwEnvelope* y = x->next;
    EXPECT_STREQ(x->Name, "Position.X");
    EXPECT_STREQ(y->Name, "Position.Y");
    EXPECT_STREQ(y->next->Name, "Position.Z");
    EXPECT_EQ(x->Index, 1);
    EXPECT_EQ(y->next->Index, 3);
    EXPECT_EQ(x->Type, 0x0301);
    EXPECT_EQ(y->Type, 0x0302);
    // Linear behaviour on both sides lets two keys describe endless motion: before 0 and after 1
    // second the position goes on at the same speed.
    EXPECT_EQ(x->Track.Before, LW_BEH_LINEAR);
    EXPECT_EQ(x->Track.After, LW_BEH_LINEAR);
    ASSERT_EQ(x->Track.KeyCount, 2);
    EXPECT_EQ(x->Track.Keys->Time, 0.0f);
    EXPECT_EQ(x->Track.Keys->Value, 1.0f);
    EXPECT_EQ(x->Track.Keys->next->Time, 1.0f);
    // One second is 30 frames: 1 + 0.1 * 30 = 4. The product is rounded, so the comparison allows
    // for it.
    EXPECT_FLOAT_EQ(x->Track.Keys->next->Value, 4.0f);
    EXPECT_EQ(x->Track.Keys->next->Shape, (int32_t)LwId("LINE"));
    EXPECT_EQ(y->Track.Keys->Value, 2.0f);
    // A zero velocity still gets its envelope, with two equal keys, because the X, Y and Z indices
    // must stay consecutive.
    EXPECT_EQ(y->Track.Keys->next->Value, 2.0f);
}

// "Image Map" anywhere in the name makes an image map, and another word picks the projection, with
// planar as the fallback. Without that phrase the name is a procedural texture, even if it
// contains "Planar".
TEST(LwobTexture, TypeNames)
{
    struct Case {
        const char* name;
        uint32_t type;
        int32_t projection;
    } cases[] = {
        {"Planar Image Map", LwId("IMAP"), LW_PROJ_PLANAR},
        {"Cylindrical Image Map", LwId("IMAP"), LW_PROJ_CYLINDRICAL},
        {"Image Map Spherical", LwId("IMAP"), LW_PROJ_SPHERICAL},
        {"Cubic Image Map", LwId("IMAP"), LW_PROJ_CUBIC},
        {"Front Image Map", LwId("IMAP"), LW_PROJ_FRONT},
        {"Odd Image Map", LwId("IMAP"), LW_PROJ_PLANAR},
        {"Planar Cylindrical Image Map", LwId("IMAP"), LW_PROJ_PLANAR},  // Planar checked first
        {"Planar Map", LwId("PROC"), 0},
    };
    for (const Case& c : cases) {
        LwTexture* t = LwTexture::CreateFromTypeName(c.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Type, c.type) << c.name;
        EXPECT_EQ(t->Mapping.Size.Value[1], 1.0f);
        EXPECT_EQ(t->Opacity.Value, 1.0f);
        EXPECT_EQ(t->Enabled, 1);
        // The projection column counts for image maps alone; the 0 in the procedural row is a
        // filler.
        if (c.type == LwId("IMAP")) {
            EXPECT_EQ(t->ImageMap.Projection, c.projection) << c.name;
            EXPECT_EQ(t->ImageMap.AaStrength, 1.0f);
            EXPECT_EQ(t->Procedural.Name, nullptr);
        } else {
            EXPECT_STREQ(t->Procedural.Name, c.name);
        }
        // No holder owns the texture here. The checks after the null test are EXPECTs, which go on
        // after a failure, so this line is still reached.
        LwTexture::Free(t);
    }
}

// Each case adds one bad chunk to a good form and expects the whole load to fail, not to return an
// object with the bad part left out.
TEST(LwobDamage, BadPolygonsAndSurfacesFail)
{
    struct Case {
        const char* what;
        std::function<void(LwTestWriter&)> body;
    } cases[] = {
        {"more corners than the chunk",
         [](LwTestWriter& w) { w.Chunk("POLS").U2(50).U2(0).U2(1).I2(1).End(); }},
        {"detail count cut off",
         [](LwTestWriter& w) { w.Chunk("POLS").U2(1).U2(0).I2(-1).End(); }},
        {"point index past the points",
         [](LwTestWriter& w) { w.Chunk("POLS").U2(1).U2(9).I2(1).End(); }},
        {"surface number past the names",
         [](LwTestWriter& w) { w.Chunk("POLS").U2(1).U2(0).I2(3).End(); }},
        {"surface number 0", [](LwTestWriter& w) { w.Chunk("POLS").U2(1).U2(0).I2(0).End(); }},
        {"surface name without terminator", [](LwTestWriter& w) { w.Chunk("SURF").Raw("Hu", 2).End(); }},
        {"texture velocity cut short",
         [](LwTestWriter& w) {
             // The texture has to be open first: without one, a T sub-chunk may be ignored and its
             // damage would go unnoticed.
             w.Chunk("SURF").S0("Hull").Sub("CTEX").S0("Planar Image Map").End();
             // Four bytes where three floats need twelve. The sub-chunk's stated size is true, so
             // it is the short content that must be caught.
             w.Sub("TVEL").F4(1).End().End();
         }},
        {"image name without terminator",
         [](LwTestWriter& w) {
             w.Chunk("SURF").S0("Hull").Sub("CTEX").S0("Planar Image Map").End();
             // Neither of the two bytes is a zero, so the name has no end inside its sub-chunk and
             // the reader must not look for one beyond it.
             w.Sub("TIMG").Raw("ab", 2).End().End();
         }},
    };
    for (const Case& c : cases) {
        std::string b = Lwob(c.body);
        EXPECT_EQ(Load(b), nullptr) << c.what;
    }
    // Cut anywhere: the form then claims more than the file holds.
    std::string good = Lwob([](LwTestWriter& w) {
        w.Chunk("SURF").S0("Hull").Sub("CTEX").S0("Planar Image Map").End();
        w.Sub("TIMG").S0("a.tga").End().Sub("TVEL").F3(1, 0, 0).End().End();
    });
    Loaded whole;
    whole.o = Load(good);
    // Proves that the uncut file loads. Otherwise the loop below would pass for a reason that has
    // nothing to do with the cut.
    ASSERT_TRUE(whole.o);
    // Runs from the empty input to one byte short of the whole file.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(Load(good.substr(0, n)), nullptr) << n;
}

TEST(LwobDamage, NonFinitePointsFail)
{
    // The finite 0.5 is the control: it shows that the form loads when just this one coordinate is
    // changed.
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 0.5f};
    for (float v : values) {
        LwTestWriter w;
        w.Form("LWOB");
        w.Chunk("PNTS").F3(0, 0, 0).F3(1, 0, v).F3(0, 1, 0).End();
        w.Chunk("SRFS").S0("Hull").End();
        w.Chunk("POLS").U2(3).U2(0).U2(1).U2(2).I2(1).End();
        w.End();
        // Both start at 0, so the id seen after a failure was set by the loader.
        uint32_t id = 0;
        int32_t pos = 0;
        Loaded l;
        l.o = LwObject::LoadMemory(w.Bytes.data(), w.Bytes.size(), &id, &pos);
        if (std::isfinite(v)) {
            EXPECT_TRUE(l.o);
            continue;
        }
        EXPECT_EQ(l.o, nullptr) << v;
        // The failure must be reported against the points, not against a later chunk that uses
        // them.
        EXPECT_EQ(id, LwId("PNTS")) << v;
    }
}
