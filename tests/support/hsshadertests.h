// The shader tests that the Direct3D 9 and the Direct3D 8 device programs
// share: the lit scene, the lighting instruction and the quads whose centre
// pixel each of the common vertex and pixel programs must give, with the
// formula computed here on the CPU.
//
// Included inside the including file's own anonymous namespace, after its
// `DeviceTest` fixture (Draw, DrawBoth, Centre, ReadBack, Texture, SetVC,
// SetPC, MeshQuad, `ds`), its vertex layouts, the colour arithmetic (F4,
// Unpack, Clamp, Sat, Splat, Dot3, Bx2, ToF4, Colour, ExpectRgb) and the
// device headers it needs: this file includes no Direct3D header, so that
// each program brings its own.
#pragma once

// The scene of the lit tests: two directional lights, a material and an
// ambient level, all given to DS, which derives the shader constants.
struct LitScene {
    DLight* Light1 = nullptr;
    DLight* Light2 = nullptr;
    DXMaterial Material = {};
    DWORD Ambient = 0x00202020;

    void Make(DSpace* ds, bool twoLights)
    {
        ds->SetRenderState(D3DRS_AMBIENT, Ambient);
        Light1 = DLight::Create(ds);
        Light1->Light.Type = D3DLIGHT_DIRECTIONAL;
        Light1->Light.Direction = D3DVECTOR{0, -0.6f, 0.8f};
        Light1->Light.Diffuse = Colour(0.8f, 0.6f, 0.4f, 1);
        Light1->Light.Specular = Colour(0.5f, 0.5f, 0.5f, 1);
        Light1->Light.Ambient = Colour(0.1f, 0.1f, 0.1f, 0);
        Light1->Apply();
        Light1->Enable(true);
        if (twoLights) {
            Light2 = DLight::Create(ds);
            Light2->Light.Type = D3DLIGHT_DIRECTIONAL;
            Light2->Light.Direction = D3DVECTOR{-0.6f, 0, 0.8f};
            Light2->Light.Diffuse = Colour(0.2f, 0.3f, 0.4f, 1);
            Light2->Light.Specular = Colour(0.3f, 0.3f, 0.3f, 1);
            Light2->Apply();
            Light2->Enable(true);
        }
        Material.Diffuse = Colour(0.5f, 0.6f, 0.7f, 0.8f);
        Material.Ambient = Colour(0.4f, 0.4f, 0.4f, 1);
        Material.Specular = Colour(0.6f, 0.4f, 0.2f, 1);
        Material.Emissive = Colour(0.05f, 0.1f, 0, 0);
        Material.Power = 4;
        ds->SetShaderMaterial(Material);
    }
    ~LitScene()
    {
        delete Light1;
        delete Light2;
    }

    // The registers as the shaders see them, computed independently here.
    DVector L1() const { return Normalized(Vec3(0, 0.6f, -0.8f)); }
    DVector L2() const { return Normalized(Vec3(0.6f, 0, -0.8f)); }
    F4 C40() const
    {
        F4 a = Unpack(Ambient) + F4{0.1f, 0.1f, 0.1f, 0};
        return {0.05f + 0.4f * a.r, 0.1f + 0.4f * a.g, 0.4f * a.b, 0.8f};
    }
    F4 C42() const { return ToF4(Material.Diffuse) * F4{0.8f, 0.6f, 0.4f, 1}; }
    F4 C43() const { return ToF4(Material.Specular) * F4{0.5f, 0.5f, 0.5f, 1}; }
    F4 C45() const { return ToF4(Material.Diffuse) * F4{0.2f, 0.3f, 0.4f, 1}; }
    F4 C46() const { return ToF4(Material.Specular) * F4{0.3f, 0.3f, 0.3f, 1}; }
};

// The shader-assembly lighting instruction for a unit normal n, the view
// vector (0, 0, -1) and a light direction L: (max(n.L, 0), specular).
void LitTerms(DVector n, DVector l, float power, float* diffuse, float* specular)
{
    DVector h = Normalized(l + Vec3(0, 0, -1));
    float nl = Dot(n, l), nh = Dot(n, h);
    *diffuse = std::max(nl, 0.0f);
    *specular = nl > 0 && nh > 0 ? std::pow(nh, power) : 0.0f;
}

// ---- vertex shaders 1 and 2 with pixel shaders 1 and 0 ----------------------------------------

TEST_F(DeviceTest, VertexLightingOneAndTwoLightsThroughPixelShader1)
{
    for (int lights = 1; lights <= 2; ++lights) {
        LitScene scene;
        scene.Make(ds, lights == 2);
        MeshVertex v[4];
        // A normal of length 3: the shader normalises it.
        MeshQuad(v, Vec3(0, 0, -3), Vec3(1, 0, 0), Vec3(0, 1, 0));
        ds->SetVertexShader(lights);
        ds->SetPixelShader(1);
        DWORD opaque, blended;
        DrawBoth(v, &opaque, &blended);

        float d1, s1, d2 = 0, s2 = 0;
        LitTerms(Vec3(0, 0, -1), scene.L1(), 4, &d1, &s1);
        F4 din = scene.C40() + scene.C42() * d1, sin = scene.C43() * s1;
        if (lights == 2) {
            LitTerms(Vec3(0, 0, -1), scene.L2(), 4, &d2, &s2);
            din = din + scene.C45() * d2;
            sin = sin + scene.C46() * s2;
        }
        F4 colour = Clamp(din) + Clamp(sin);
        float alpha = scene.C40().a;  // c0.a
        ExpectRgb(opaque, colour, lights == 1 ? "one light" : "two lights");
        ExpectRgb(blended, Clamp(colour) * alpha, "alpha c0.a");
    }
}

// A world matrix that is not the identity (the view undoes it, so the quad
// still fills the target): the normal and the position go through the world
// matrix c10-c13, the clip position through c14-c17.
TEST_F(DeviceTest, VertexLightingTurnsTheNormalByTheWorldMatrix)
{
    LitScene scene;
    scene.Make(ds, false);
    const DMatrix world = RotationX(0.5236f);  // 30 degrees
    ds->SetWorld(world);
    ds->SetView(RotationX(-0.5236f));
    ds->SetShaderTransforms();
    DVector n = Normalized(TransformNormal(Vec3(0, 0, -1), world));
    DVector view = n;  // the camera far along the turned normal
    SetVC(20, n.x * 10000, n.y * 10000, n.z * 10000, 1);
    MeshVertex v[4];
    MeshQuad(v, Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0), 0.0f);
    ds->SetVertexShader(1);
    ds->SetPixelShader(1);
    Draw(v, 4);

    DVector l = scene.L1(), h = Normalized(l + view);
    float nl = Dot(n, l), nh = Dot(n, h);
    float d = std::max(nl, 0.0f), sp = nl > 0 && nh > 0 ? std::pow(nh, 4.0f) : 0.0f;
    F4 colour = Clamp(scene.C40() + scene.C42() * d) + Clamp(scene.C43() * sp);
    ExpectRgb(Centre(), colour, "normal turned by the world matrix");
}

TEST_F(DeviceTest, PixelShader0TexturesAndSelfIlluminates)
{
    LitScene scene;
    scene.Make(ds, false);
    const DWORD texel = 0x80C86432;
    ds->SetTexture(0, Texture({texel}));
    const F4 selfIllum = {0.2f, 0.1f, 0.3f, 0};
    SetPC(6, selfIllum);
    MeshVertex v[4];
    MeshQuad(v, Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0));
    ds->SetVertexShader(1);
    ds->SetPixelShader(0);
    DWORD opaque, blended;
    DrawBoth(v, &opaque, &blended);

    float d, s;
    LitTerms(Vec3(0, 0, -1), scene.L1(), 4, &d, &s);
    F4 din = Clamp(scene.C40() + scene.C42() * d), sin = Clamp(scene.C43() * s);
    F4 t0 = Unpack(texel);
    F4 colour = t0 * (din + selfIllum * (1 - t0.a)) + sin;
    float alpha = t0.a * scene.C40().a;
    ExpectRgb(opaque, colour, "t0 (Din + (1 - t0.a) c6) + Sin");
    ExpectRgb(blended, Clamp(colour) * alpha, "alpha t0.a c0.a");
}

// ---- vertex shader 0 (decals) ----------------------------------------------------------------------

TEST_F(DeviceTest, VertexShader0PassesColoursAndTexture)
{
    const DWORD texel = 0xFF4080C0, diffuse = 0xFF336699, specular = 0xFF102030;
    ds->SetTexture(0, Texture({0xFF000000, texel}));
    SetPC(6, F4{0, 0, 0, 0});
    SetPC(0, F4{0, 0, 0, 1});
    DecalVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = DecalVertex{{Corners[i][0], Corners[i][1], 0.5f}, diffuse, specular, {0.75f, 0.5f}};
    ds->SetVertexShader(0);
    ds->SetPixelShader(0);
    Draw(v, 4);
    // The texture coordinate picks the second texel: it was passed through.
    ExpectRgb(Centre(), Unpack(texel) * Unpack(diffuse) + Unpack(specular), "decal");
}

// Vertex fog comes from c60.w: with fog on and no fog formula of the
// device's own, the colour is mixed with the fog colour by that factor.
TEST_F(DeviceTest, VertexShaderFogFactorIsC60W)
{
    const DWORD texel = 0xFF4080C0, diffuse = 0xFFFFFFFF, fog = 0xFF20E010;
    ds->SetTexture(0, Texture({texel}));
    SetPC(6, F4{0, 0, 0, 0});
    SetPC(0, F4{0, 0, 0, 1});
    SetVC(60, 0.9f, 0.8f, 0.7f, 0.25f);  // only w is the factor
    ds->SetRenderState(D3DRS_FOGENABLE, TRUE);
    ds->SetRenderState(D3DRS_FOGCOLOR, fog);
    ds->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    ds->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    DecalVertex v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = DecalVertex{{Corners[i][0], Corners[i][1], 0.5f}, diffuse, 0, {0.5f, 0.5f}};
    ds->SetVertexShader(0);
    ds->SetPixelShader(0);
    Draw(v, 4);
    ds->SetRenderState(D3DRS_FOGENABLE, FALSE);
    ExpectRgb(Centre(), Unpack(texel) * 0.25f + Unpack(fog) * 0.75f, "fog 0.25");
}

// ---- planet: vertex shaders 10 and 11, pixel shaders 9 and 10 ------------------------------------------

TEST_F(DeviceTest, PlanetOneLightShaders10And9)
{
    LitScene scene;
    scene.Make(ds, false);
    const F4 c45 = {0.5f, 0.4f, 0.3f, 0.9f};
    SetVC(45, c45.r, c45.g, c45.b, c45.a);
    const DWORD t0 = 0x66CC9966, t1 = 0xFF8080FF, t2 = 0xFF4D80B3, t3 = 0xFF333399;
    ds->SetTexture(0, Texture({t0}));
    ds->SetTexture(1, Texture({t1}));
    ds->SetTexture(2, Texture({t2}));
    // Coordinate 3 is (dot(P, c21), dot(P, c22)): (0.75, 0.5) picks the
    // second texel of stage 3.
    ds->SetTexture(3, Texture({0xFF000000, t3}));
    SetVC(21, 0, 0, 0, 0.75f);
    SetVC(22, 0, 0, 0, 0.5f);
    SetVC(23, 0, 0, 0, 0);
    // A normal of length 0.5: the tangent-space light takes it as it is,
    // the specular term normalises it.
    MeshVertex v[4];
    MeshQuad(v, Vec3(0, 0, -0.5f), Vec3(1, 0, 0), Vec3(0, 1, 0));
    ds->SetVertexShader(10);
    ds->SetPixelShader(9);
    Draw(v, 4);

    // Vertex outputs: L1 in tangent space packed; specular from c45.
    DVector l = scene.L1();
    F4 lt = {Dot(Vec3(1, 0, 0), l), Dot(Vec3(0, 1, 0), l), Dot(Vec3(0, 0, -0.5f), l), 0};
    F4 din = Clamp(F4{(lt.r + 1) * 0.5f, (lt.g + 1) * 0.5f, (lt.b + 1) * 0.5f, 1});
    float nl = Dot(Vec3(0, 0, -1), l);
    F4 sin = Clamp(F4{(1 - nl * c45.r) * c45.a, (1 - nl * c45.g) * c45.a, (1 - nl * c45.b) * c45.a,
                      (1 - nl * c45.a) * c45.a});
    F4 tex0 = Unpack(t0);
    F4 r = scene.C42() * Sat(Dot3(Bx2(Unpack(t1)), Bx2(din))) * tex0;
    float inv = 1 - tex0.a;
    F4 colour = (r * inv + Unpack(t3) * scene.C43()) * inv + r * tex0.a + Unpack(t2) * sin;
    ExpectRgb(Centre(), colour, "planet, one light");
}

TEST_F(DeviceTest, PlanetTwoLightsShaders11And10)
{
    LitScene scene;
    scene.Make(ds, true);
    const DWORD t0 = 0xFFCC9966, t1 = 0xFF8080FF;
    ds->SetTexture(0, Texture({t0}));
    ds->SetTexture(1, Texture({t1}));
    MeshVertex v[4];
    MeshQuad(v, Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 1, 0));
    ds->SetVertexShader(11);
    ds->SetPixelShader(10);
    Draw(v, 4);

    auto packed = [](DVector l) {
        F4 t = {Dot(Vec3(1, 0, 0), l), Dot(Vec3(0, 1, 0), l), Dot(Vec3(0, 0, -1), l), 0};
        return Clamp(F4{(t.r + 1) * 0.5f, (t.g + 1) * 0.5f, (t.b + 1) * 0.5f, 1});
    };
    F4 n = Bx2(Unpack(t1));
    F4 colour = (scene.C42() * Sat(Dot3(n, Bx2(packed(scene.L1())))) +
                 scene.C45() * Sat(Dot3(n, Bx2(packed(scene.L2()))))) *
                Unpack(t0);
    ExpectRgb(Centre(), colour, "planet, two lights");
}

// ---- point sprites: vertex shader 14 -------------------------------------------------------------------

TEST_F(DeviceTest, PointSpriteSizeIsDividedByClipW)
{
    // Clip w = 4 for every point: the transposed matrix's fourth row.
    SetVC(14, 1, 0, 0, 0);
    SetVC(15, 0, 1, 0, 0);
    SetVC(16, 0, 0, 1, 0);
    SetVC(17, 0, 0, 0, 4);
    ds->SetPixelShader(-1);
    ds->SetColorOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    ds->SetAlphaOp(0, D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    SpriteVertex v = {{0, 0, 2}, 8.0f, 0xFFFFFFFF};
    ds->SetVertexShader(14);
    Draw(&v, 1, D3DPT_POINTLIST);
    std::vector<DWORD> pixels = ReadBack();
    int lit = 0, minX = W, maxX = -1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (pixels[y * W + x] & 0xFFFFFF) {
                ++lit;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    EXPECT_EQ(lit, 4) << "a 2 x 2 pixel point";
    EXPECT_EQ(maxX - minX + 1, 2);
    ds->DisableStage(0);
}
