// The planet on a real Direct3D 9 device (Wine, Xvfb), pixels read back: a
// planet in a scene lit from one side shows its day side textured and
// bright and its night side dark, or lit by its night texture; the glow
// shows around the lit rim; the highlight brightens the face towards the
// light; the bump-map shader pass draws the same day and night; a view
// exactly opposite the light gives finite matrices and a dark face; a
// missing colour texture hides the planet; a device reset keeps it.
#include "dfile.h"
#include "dmesh.h"
#include "dsettings.h"
#include "dspace.h"
#include "dstring.h"
#include "dtexture.h"
#include "hsfiles.h"
#include "hstest.h"
#include "meshdevice.h"
#include "sscene.h"
#include "texfixtures.h"
#include "vplanet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const float PI = 3.14159265f;

// A 4 x 4 A8R8G8B8 texture whose texel (x, y) is colour(x, y) (0xAARRGGBB).
template <class F>
std::string Texture(F colour)
{
    std::string s = WriteTexFile(4, 4, {{TPF_A8R8G8B8, {{4, 16, 0}}}});
    size_t at = TEX_HEADER_SIZE + 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t c = colour(x, y);
            for (int k = 0; k < 4; ++k)
                s[at++] = (char)((c >> (8 * k)) & 0xFF);
        }
    return s;
}
std::string Flat(uint32_t c)
{
    return Texture([c](int, int) { return c; });
}

::testing::AssertionResult Dark(DWORD p, int most = 10)
{
    int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    if (r <= most && g <= most && b <= most)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << r << ", " << g << ", " << b << ") is not dark";
}
int R(DWORD p) { return (p >> 16) & 255; }
int G(DWORD p) { return (p >> 8) & 255; }
int B(DWORD p) { return p & 255; }

bool Finite(const DMatrix& m)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite((&m._11)[i]))
            return false;
    return true;
}

struct PlanetDevice : MeshDeviceSuite {
    SScene* scene = nullptr;
    DLight* light = nullptr;
    VPlanet* planet = nullptr;
    std::vector<DWORD> px;
    DFileSystem* savedFs = nullptr;
    std::string dir;
    char savedPath[sizeof(DSpace::TexturePath)];

    void SetUp() override
    {
        ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
        ds->SetRenderState(D3DRS_AMBIENT, 0);
        light = DLight::Create(ds);
        ASSERT_TRUE(light);  // Create takes its slot (a second Init would leave a stale one)
        light->Light.Type = D3DLIGHT_DIRECTIONAL;
        light->Light.Diffuse = {1, 1, 1, 1};
        light->Light.Specular = {1, 1, 1, 1};
        Light(DVector{1, 0, 0});  // from the left: the left half is the day side
        light->Enable(true);
        scene = new SScene;
        ASSERT_TRUE(scene->Init(nullptr, ds, false));
        PerspectiveMatrix(&scene->Projection, 0.5f, 200.0f, PI / 2, 1.0f);
        scene->BaseView = IDENTITY_MATRIX;  // the eye at the origin looking along +z
        scene->CameraPosition = DVector{0, 0, 0};

        dir = HsScratchFolder("planetdevice") + "\\";
        CreateDirectoryA((dir + "fx").c_str(), nullptr);
        savedFs = FileSystem;
        FileSystem = HsLooseFileSystem(dir);
        DStrCopy(savedPath, sizeof savedPath, ds->TexturePath);
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, dir.c_str());
        // The day colour (64, 192, 128) with alpha 0 (highlight shows
        // through everywhere); the highlight spot: white in the middle
        // 2 x 2 texels, black around.
        ASSERT_TRUE(HsWriteFile(dir + "world.tex", Flat(0x0040C080)));
        // Bump-format meshes need the device's illumination map.
        ASSERT_TRUE(HsWriteFile(dir + "fx\\illum_map.tex", Flat(0xFFFFFFFF)));
        ASSERT_TRUE(HsWriteFile(dir + "fx\\specular.tex", Texture([](int x, int y) {
                                    return (x == 1 || x == 2) && (y == 1 || y == 2) ? 0xFFFFFFFFu : 0xFF000000u;
                                })));
    }
    void TearDown() override
    {
        DeletePlanetObject(planet);
        delete scene;
        light->Enable(false);
        delete light;
        DStrCopy(ds->TexturePath, sizeof ds->TexturePath, savedPath);
        delete FileSystem;
        FileSystem = savedFs;
        ds->FlushCaches();
        Settings = DefaultSettings;
    }
    void Light(DVector direction)
    {
        light->Light.Direction = {direction.x, direction.y, direction.z};
        light->Apply();
    }
    // The planet "world" at z 25 (radius 10: 2.5 radii from the eye, about
    // 14 pixels across its half), highlight and glow off unless asked.
    VPlanet* Make(const char* name = "world")
    {
        planet = CreatePlanetObject(scene, name);
        if (planet) {
            planet->Orientation = IDENTITY_MATRIX;
            planet->SpecularColor = {0, 0, 0, 1};
            planet->AtmosphereColor = {0, 0, 0, 1};
        }
        return planet;
    }
    void Frame()
    {
        ds->Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (ds->HasStencil ? D3DCLEAR_STENCIL : 0),
                          0xFF000000, 1.0f, 0);
        ds->Stats = DStats{};
        ds->BeginScene(false);
        scene->Update(0.02f);
        scene->Render();
        ds->EndScene();
        px = HsReadBackBuffer(ds);
    }
    DWORD At(int x, int y) const { return px[(size_t)y * W + x]; }
};

// Pixels of the 64 x 64 view: the planet's centre (32, 32), its rim about
// 14 pixels out.
const int DAY_X = 23, NIGHT_X = 41, ROW = 32, LEFT_RIM_X = 19, RIGHT_RIM_X = 45, OUTSIDE_X = 3;

void PlaceAt25(VPlanet* p)
{
    p->Orientation = IDENTITY_MATRIX;
    p->PlanetRadius = 10;
    // Update composes Local from radius and orientation; the position goes
    // into the orientation's translation row.
    p->Orientation._43 = 25;
}

TEST_F(PlanetDevice, CreatedAsTheScenesPlanetWithItsDefaults)
{
    ASSERT_TRUE(Make());
    EXPECT_EQ(planet->TypeId, OBJ_PLANET);
    EXPECT_EQ(planet->Scene, scene);
    ASSERT_TRUE(planet->Items.head);
    EXPECT_EQ(planet->Items.head->Active, 0);  // only the planet draws the sphere
    EXPECT_EQ(planet->Scaled, 1);
    EXPECT_EQ(planet->Mesh->VertexFormat, (uint32_t)FVF_MESH);
    ASSERT_TRUE(planet->HighlightSphere);
    EXPECT_EQ(planet->HighlightSphere->VertexFormat, (uint32_t)FVF_XYZ_DIFFUSE_TEX3);
    EXPECT_TRUE(planet->ColorTexture);
    EXPECT_TRUE(planet->SpecularTexture);
    EXPECT_FALSE(planet->BumpTexture);
    EXPECT_FALSE(planet->NightTexture);
    EXPECT_EQ(planet->GlowVertexCount, 1000);
    EXPECT_EQ(planet->GlowTriangleCount, 1900);
    EXPECT_EQ(planet->PlanetRadius, 10.0f);
    DeletePlanetObject(planet);
    planet = nullptr;
    // Defaults as made (Make switched the colours off).
    VPlanet* p = CreatePlanetObject(scene, "world");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->SurfaceColor.r + p->SurfaceColor.g + p->SurfaceColor.b + p->SurfaceColor.a, 4.0f);
    EXPECT_EQ(p->SpecularColor.r, 0.9f);
    EXPECT_EQ(p->SpecularColor.b, 1.0f);
    EXPECT_EQ(p->AtmosphereColor.g, 0.3f);
    EXPECT_EQ(p->Orientation, IDENTITY_MATRIX);
    DeletePlanetObject(p);
    EXPECT_EQ(scene->Objects->count, 0);
    DeletePlanetObject(nullptr);
}

TEST_F(PlanetDevice, DaySideTexturedAndBrightNightSideDark)
{
    ASSERT_TRUE(Make());
    PlaceAt25(planet);
    Frame();
    DWORD day = At(DAY_X, ROW), night = At(NIGHT_X, ROW);
    // The texture's colour: green over blue over red, clearly lit.
    EXPECT_GT(G(day), 60) << std::hex << day;
    EXPECT_GT(G(day), B(day));
    EXPECT_GT(B(day), R(day));
    EXPECT_TRUE(Dark(night));
    EXPECT_TRUE(Dark(At(OUTSIDE_X, ROW)));
    EXPECT_TRUE(Dark(At(32, 2)));
    // The sphere (30 x 20 x 2 triangles) once, the glow switched off.
    EXPECT_EQ(ds->Stats.Triangles, 1200);

    // A surface colour tints the day side.
    planet->SurfaceColor = {1, 0, 0, 1};
    Frame();
    EXPECT_GT(R(At(DAY_X, ROW)), 20);
    EXPECT_LT(G(At(DAY_X, ROW)), 10);
}

TEST_F(PlanetDevice, NightTextureLightsTheDarkSideOnly)
{
    ASSERT_TRUE(HsWriteFile(dir + "world__night.tex", Flat(0xFFFFC000)));  // orange lights
    ASSERT_TRUE(Make());
    ASSERT_TRUE(planet->NightTexture);
    PlaceAt25(planet);
    Frame();
    DWORD night = At(NIGHT_X, ROW), day = At(DAY_X, ROW);
    EXPECT_GT(R(night), 150) << std::hex << night;
    EXPECT_GT(G(night), 100);
    EXPECT_LT(B(night), 30);
    // The day side keeps its own colour: the lit colour hides the lights.
    EXPECT_GT(G(day), 60);
    EXPECT_LT(R(day), 120) << std::hex << day;
    EXPECT_TRUE(Dark(At(OUTSIDE_X, ROW)));
}

TEST_F(PlanetDevice, GlowAroundTheLitRim)
{
    ASSERT_TRUE(Make());
    PlaceAt25(planet);
    Frame();
    DWORD plain = At(LEFT_RIM_X, ROW);
    planet->AtmosphereColor = {0.1f, 0.3f, 1, 1};
    Frame();
    // The lit rim turns blue (the disc's outer ring lies on the silhouette
    // and fades out just beyond it); the dark rim stays dark.
    DWORD left = At(LEFT_RIM_X, ROW), right = At(RIGHT_RIM_X, ROW);
    EXPECT_GT(G(plain), B(plain)) << std::hex << plain;
    EXPECT_GT(B(left), B(plain) + 100) << std::hex << left;
    EXPECT_GT(B(left), G(left));
    EXPECT_GT(B(At(LEFT_RIM_X - 1, ROW)), R(At(LEFT_RIM_X - 1, ROW)));
    EXPECT_TRUE(Dark(right));
    EXPECT_TRUE(Dark(At(OUTSIDE_X, ROW)));
    // The glow's triangles are counted once, with the sphere's.
    EXPECT_EQ(ds->Stats.Triangles, 1200 + 1900);
    // The lights got their own colours back.
    EXPECT_EQ(light->Light.Diffuse.r, 1.0f);
    EXPECT_EQ(light->Light.Diffuse.b, 1.0f);
}

TEST_F(PlanetDevice, HighlightBrightensTheFaceTowardsTheLight)
{
    ASSERT_TRUE(Make());
    PlaceAt25(planet);
    Light(DVector{0, 0, 1});  // from behind the eye
    Frame();
    DWORD plain = At(32, ROW);
    planet->SpecularColor = {0.9f, 0.9f, 1, 1};
    Frame();
    DWORD lit = At(32, ROW);
    EXPECT_GT(R(lit), R(plain) + 60) << std::hex << plain << " " << lit;
    EXPECT_GT(B(lit), B(plain) + 60);
    // (0, 0, 0, 0.5) still counts as a highlight.
    planet->SpecularColor = {0, 0, 0, 0.5f};
    Frame();
    EXPECT_GT(ds->Stats.Triangles, 1200);  // the highlight sphere drawn too
}

TEST_F(PlanetDevice, BumpShaderPassDrawsDayAndNight)
{
    if (!ds->Shader11)
        GTEST_SKIP() << "no shaders on this device";
    ASSERT_TRUE(HsWriteFile(dir + "world__bump.tex", Flat(0xFF8080FF)));  // flat normal
    ASSERT_TRUE(Make());
    ASSERT_TRUE(planet->BumpTexture);
    PlaceAt25(planet);
    Frame();
    ASSERT_EQ(ds->ShaderLight1, light);
    EXPECT_EQ(ds->Stats.Triangles, 1200);  // one pass
    DWORD day = At(DAY_X, ROW), night = At(NIGHT_X, ROW);
    EXPECT_GT(G(day), 60) << std::hex << day;
    EXPECT_GT(G(day), R(day));
    EXPECT_TRUE(Dark(night, 16));
    EXPECT_EQ(ds->CurPixelShader, -1);

    // With a night texture the same single pass lights the dark side.
    DeletePlanetObject(planet);
    ASSERT_TRUE(HsWriteFile(dir + "world__night.tex", Flat(0xFFFFC000)));
    ASSERT_TRUE(Make());
    ASSERT_TRUE(planet->NightTexture);
    PlaceAt25(planet);
    Frame();
    EXPECT_EQ(ds->Stats.Triangles, 1200);
    night = At(NIGHT_X, ROW);
    EXPECT_GT(R(night), 150) << std::hex << night;
    EXPECT_LT(B(night), 30);
    EXPECT_GT(G(At(DAY_X, ROW)), 60);
}

TEST_F(PlanetDevice, ViewOppositeTheLightStaysFinite)
{
    ASSERT_TRUE(HsWriteFile(dir + "world__night.tex", Flat(0xFF000000)));
    ASSERT_TRUE(Make());
    PlaceAt25(planet);
    planet->SpecularColor = {0.9f, 0.9f, 1, 1};
    planet->AtmosphereColor = {0.1f, 0.3f, 1, 1};
    Light(DVector{0, 0, -1});  // from behind the planet, straight at the eye
    Frame();
    DMatrix m = planet->GetSpecularMatrix(DVector{0, 0, 1});
    EXPECT_TRUE(Finite(m));
    // The whole face is the night side: no highlight, no glow on it.
    for (int x = 22; x <= 42; ++x)
        ASSERT_TRUE(Dark(At(x, ROW), 16)) << x;
    // Along the pole too.
    planet->Orientation = RotationX(PI / 2);
    planet->Orientation._43 = 25;
    Frame();
    EXPECT_TRUE(Finite(planet->GetSpecularMatrix(DVector{0, 0, 1})));
    EXPECT_TRUE(Dark(At(32, ROW), 16));
}

TEST_F(PlanetDevice, MissingColourTextureHidesThePlanet)
{
    ASSERT_TRUE(Make("nowhere"));
    EXPECT_FALSE(planet->ColorTexture);
    PlaceAt25(planet);
    planet->AtmosphereColor = {0.1f, 0.3f, 1, 1};
    Frame();
    for (DWORD p : px)
        ASSERT_TRUE(Dark(p, 0));
}

TEST_F(PlanetDevice, DeviceResetWithThePlanetAlive)
{
    ASSERT_TRUE(Make());
    PlaceAt25(planet);
    planet->AtmosphereColor = {0.1f, 0.3f, 1, 1};
    Frame();
    std::vector<DWORD> before = px;
    ASSERT_TRUE(ds->Reset());
    ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
    ds->SetRenderState(D3DRS_AMBIENT, 0);
    // The device forgot its lights: enable and apply ours again.
    light->Enable(false);
    light->Enable(true);
    light->Apply();
    Frame();
    EXPECT_GT(G(At(DAY_X, ROW)), 60);
    EXPECT_GT(B(At(LEFT_RIM_X, ROW)), 100);
    int differ = 0;
    for (size_t i = 0; i < px.size(); ++i)
        differ += px[i] != before[i];
    EXPECT_EQ(differ, 0);
}

}  // namespace
