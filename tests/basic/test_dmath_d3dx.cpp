// The math helpers against d3dx9_43 as an oracle: every function with a D3DX
// namesake on many generated inputs, the engine's own forms (negated
// rotations, rolled look-at, the box matrix, angles from a matrix) against
// the same computation written with D3DX calls, and the capability mask on
// the real Direct3D 9 adapter.
// The Direct3D and D3DX headers first: device code includes dmath.h after
// them, so their macros must not break it.
#include <d3d9.h>
#include <d3dx9.h>

#include "dcore.h"
#include "dmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

const int ROUNDS = 3000;

// The tolerance is relative above magnitude 1 and absolute below it, because scale is never less
// than 1. With 1e-6, values near 1000 may differ by 0.001, while values near 0.001 may still
// differ by 1e-6. A NaN on either side fails, even against another NaN.
bool Near(float a, float b, float relative)
{
    // Equal infinities have to match here: their difference below would be NaN and fail.
    if (a == b)
        return true;
    float scale = std::fmax(1.0f, std::fmax(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= relative * scale;
}

struct Inputs {
    // The seed is fixed and each generated test makes its own Inputs, so a failing round comes
    // back on the next run of the same build. An extra draw in a loop shifts the values of the
    // draws after it.
    std::mt19937 rng{20241218};
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    float Angle() { return Uniform(-7, 7); }
    // Braces evaluate their elements from left to right, so x, y and z take their draws in that
    // order.
    D3DXVECTOR3 Vector(float range = 100) { return {Uniform(-range, range), Uniform(-range, range), Uniform(-range, range)}; }
    // A general matrix: every element random (projective too).
    D3DXMATRIX General()
    {
        D3DXMATRIX m;
        for (int i = 0; i < 16; i++)
            (&m._11)[i] = Uniform(-10, 10);
        return m;
    }
    // A well-conditioned affine matrix: rotation, scale and translation.
    D3DXMATRIX Affine()
    {
        D3DXMATRIX r, s, t;
        D3DXVECTOR3 axis = Vector(1);
        D3DXMatrixRotationAxis(&r, &axis, Angle());
        // Factors from 0.2 to 5 keep the determinant of the scaling between 0.008 and 125, so
        // inverting the matrix involves no tiny divisor.
        D3DXMatrixScaling(&s, Uniform(0.2f, 5), Uniform(0.2f, 5), Uniform(0.2f, 5));
        D3DXMatrixTranslation(&t, Uniform(-100, 100), Uniform(-100, 100), Uniform(-100, 100));
        // Vectors are rows multiplied from the left, so the product scales first, then rotates,
        // then moves.
        return s * r * t;
    }
};

// The layouts match; copied rather than cast so that no aliasing rule is bent.
DVector V(const D3DXVECTOR3& v)
{
    DVector out;
    std::memcpy(&out, &v, sizeof out);
    return out;
}
DMatrix M(const D3DXMATRIX& m)
{
    DMatrix out;
    std::memcpy(&out, &m, sizeof out);
    return out;
}

::testing::AssertionResult SameVec(DVector ours, const D3DXVECTOR3& oracle, float relative)
{
    if (Near(ours.x, oracle.x, relative) && Near(ours.y, oracle.y, relative) && Near(ours.z, oracle.z, relative))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ours (" << ours.x << ", " << ours.y << ", " << ours.z << ") d3dx ("
                                         << oracle.x << ", " << oracle.y << ", " << oracle.z << ")";
}

::testing::AssertionResult SameMatrix(const DMatrix& ours, const D3DXMATRIX& oracle, float relative)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (!Near(ours.m[i][j], oracle.m[i][j], relative))
                return ::testing::AssertionFailure()
                       << "element " << i << "," << j << ": ours " << ours.m[i][j] << " d3dx " << oracle.m[i][j];
    return ::testing::AssertionSuccess();
}

// Tolerances: the element-wise functions keep D3DX's order of operations and
// agree to rounding; sin/cos may differ by an ulp between run-time libraries.
const float EXACT = 1e-6f;
// Near 1 a float step is about 1.2e-7, so EXACT allows about eight steps and TRIG about
// thirty-three.
const float TRIG = 4e-6f;

} // namespace

TEST(DMathOracle, Vectors)
{
    Inputs in;
    for (int i = 0; i < ROUNDS; i++) {
        D3DXVECTOR3 a = in.Vector(), b = in.Vector(), out;
        float t = in.Uniform(-2, 2);
        ASSERT_TRUE(SameVec(Cross(V(a), V(b)), *D3DXVec3Cross(&out, &a, &b), EXACT));
        ASSERT_TRUE(SameVec(Normalized(V(a)), *D3DXVec3Normalize(&out, &a), EXACT));
        ASSERT_TRUE(Near(Length(V(a)), D3DXVec3Length(&a), EXACT));
        // Products near 10000 can cancel to a small sum, and Near scales by that sum alone. Adding
        // the three products in a different order could therefore fail here.
        ASSERT_TRUE(Near(Dot(V(a), V(b)), D3DXVec3Dot(&a, &b), EXACT));
        // a + t (b - a) against the library's (1 - t) a + t b: equal up to
        // rounding at the inputs' scale.
        D3DXVec3Lerp(&out, &a, &b, t);
        DVector lerp = Vec3Lerp(V(a), V(b), t);
        // The bound grows with the inputs and not with the result, which may cancel to almost
        // nothing: lengths 100 and 50 allow 2e-6 * 150 = 0.0003.
        float scale = 2e-6f * (D3DXVec3Length(&a) + D3DXVec3Length(&b));
        ASSERT_NEAR(lerp.x, out.x, scale);
        ASSERT_NEAR(lerp.y, out.y, scale);
        ASSERT_NEAR(lerp.z, out.z, scale);
        ASSERT_TRUE(SameVec(Vec3Min(V(a), V(b)), *D3DXVec3Minimize(&out, &a, &b), 0));
        ASSERT_TRUE(SameVec(Vec3Max(V(a), V(b)), *D3DXVec3Maximize(&out, &a, &b), 0));
    }
    D3DXVECTOR3 zero(0, 0, 0), out;
    // A zero length must not be divided by: the quotient would be NaN, which Near rejects.
    EXPECT_TRUE(SameVec(Normalized(V(zero)), *D3DXVec3Normalize(&out, &zero), 0));
}

TEST(DMathOracle, Transforms)
{
    Inputs in;
    for (int i = 0; i < ROUNDS; i++) {
        D3DXVECTOR3 v = in.Vector(), out;
        // Even rounds use affine matrices, where w comes out as 1; odd rounds use general ones,
        // where w is arbitrary and the division matters.
        D3DXMATRIX m = (i & 1) ? in.General() : in.Affine();
        D3DXVECTOR4 v4;
        D3DXVec3Transform(&v4, &v, &m);
        DVector4 ours = Transform(V(v), M(m));
        ASSERT_TRUE(Near(ours.x, v4.x, EXACT) && Near(ours.y, v4.y, EXACT) && Near(ours.z, v4.z, EXACT) &&
                    Near(ours.w, v4.w, EXACT));
        ASSERT_TRUE(SameVec(TransformNormal(V(v), M(m)), *D3DXVec3TransformNormal(&out, &v, &m), EXACT));
        D3DXVec3TransformCoord(&out, &v, &m);
        ASSERT_TRUE(SameVec(TransformCoord(V(v), M(m)), out, EXACT));
        if (v4.w != 0) {
            float inverseW = 0;
            ASSERT_TRUE(SameVec(TransformCoordW(V(v), M(m), &inverseW), out, EXACT));
            ASSERT_TRUE(Near(inverseW, 1.0f / v4.w, EXACT));
            // The expected direction is the divided point less the translation row. With w = 1
            // that is the plain 3x3 product; with a general matrix the two differ, because the
            // translation was divided by w as well.
            D3DXVECTOR3 direction = out - D3DXVECTOR3(m._41, m._42, m._43);
            ASSERT_TRUE(SameVec(TransformDirection(V(v), M(m)), direction, EXACT));
        }
    }
}

TEST(DMathOracle, MatrixBuilders)
{
    Inputs in;
    for (int i = 0; i < ROUNDS; i++) {
        D3DXMATRIX a = in.General(), b = in.General(), out;
        float angle = in.Angle();
        D3DXVECTOR3 v = in.Vector(10);
        ASSERT_TRUE(SameMatrix(M(a) * M(b), *D3DXMatrixMultiply(&out, &a, &b), EXACT));
        ASSERT_TRUE(SameMatrix(MatrixRotationX(angle), *D3DXMatrixRotationX(&out, angle), TRIG));
        ASSERT_TRUE(SameMatrix(MatrixRotationY(angle), *D3DXMatrixRotationY(&out, angle), TRIG));
        ASSERT_TRUE(SameMatrix(MatrixRotationZ(angle), *D3DXMatrixRotationZ(&out, angle), TRIG));
        // RotationX and RotationY turn the other way from their Matrix namesakes, hence the
        // negated angle for D3DX.
        ASSERT_TRUE(SameMatrix(RotationX(angle), *D3DXMatrixRotationX(&out, -angle), TRIG));
        ASSERT_TRUE(SameMatrix(RotationY(angle), *D3DXMatrixRotationY(&out, -angle), TRIG));
        // The axis is not of unit length. D3DXMatrixRotationAxis normalizes it first, so ours has
        // to do the same; the extra arithmetic gets a wider tolerance.
        ASSERT_TRUE(SameMatrix(MatrixRotationAxis(V(v), angle), *D3DXMatrixRotationAxis(&out, &v, angle), 1e-5f));
        ASSERT_TRUE(SameMatrix(Scaling(V(v)), *D3DXMatrixScaling(&out, v.x, v.y, v.z), 0));
        ASSERT_TRUE(SameMatrix(UniformScaling(v.x), *D3DXMatrixScaling(&out, v.x, v.x, v.x), 0));
        ASSERT_TRUE(SameMatrix(Translation(V(v)), *D3DXMatrixTranslation(&out, v.x, v.y, v.z), 0));
        ASSERT_TRUE(SameMatrix(Transposed(M(a)), *D3DXMatrixTranspose(&out, &a), 0));

        // The far plane is at least 1 beyond the near one, so zf - zn, a divisor in the
        // projection, stays away from 0.
        float fov = in.Uniform(0.2f, 2.5f), aspect = in.Uniform(0.5f, 3), zn = in.Uniform(0.1f, 10),
              zf = zn + in.Uniform(1, 100000);
        ASSERT_TRUE(SameMatrix(MatrixPerspectiveFovLH(fov, aspect, zn, zf),
                               *D3DXMatrixPerspectiveFovLH(&out, fov, aspect, zn, zf), TRIG));

        // The box matrix as its three steps.
        D3DXVECTOR3 lo = in.Vector(), hi = lo + D3DXVECTOR3(in.Uniform(0, 50), in.Uniform(0, 50), in.Uniform(0, 50));
        // The cube from -1 to 1 is shifted to 0..2, scaled by half the extent and moved to lo. For
        // x from 10 to 14, -1 goes to 0, 0, 10 and 1 goes to 2, 4, 14.
        D3DXMATRIX t1, s, t2;
        D3DXMatrixTranslation(&t1, 1, 1, 1);
        D3DXMatrixScaling(&s, (hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2);
        D3DXMatrixTranslation(&t2, lo.x, lo.y, lo.z);
        ASSERT_TRUE(SameMatrix(BoxMatrix(V(lo), V(hi)), t1 * s * t2, 1e-5f));
    }
}

TEST(DMathOracle, LookAt)
{
    Inputs in;
    for (int i = 0; i < ROUNDS; i++) {
        D3DXVECTOR3 eye = in.Vector(), at = in.Vector(), up = in.Vector(1), out3;
        D3DXMATRIX look, roll;
        D3DXMatrixLookAtLH(&look, &eye, &at, &up);
        ASSERT_TRUE(SameMatrix(MatrixLookAtLH(V(eye), V(at), V(up)), look, 1e-5f));
        float r = in.Angle();
        D3DXMatrixRotationZ(&roll, r);
        // The roll is multiplied on the right, so it acts after the view and turns the picture
        // about the view's own z axis.
        ASSERT_TRUE(SameMatrix(LookAtMatrix(V(eye), V(at), V(up), r), look * roll, 1e-5f));
        ASSERT_TRUE(SameMatrix(LookAtMatrix(V(eye), V(at), V(up), 0), look, 1e-5f));

        // Along a direction: up (0, 1, 0) unless the direction is vertical.
        D3DXVECTOR3 direction = in.Vector(), origin(0, 0, 0), y(0, 1, 0);
        D3DXMatrixLookAtLH(&look, &origin, &direction, &y);
        ASSERT_TRUE(SameMatrix(LookAlongMatrix(V(direction)), look, 1e-5f));
        (void)out3;
    }
    D3DXVECTOR3 origin(0, 0, 0), down(0, -4, 0), x(1, 0, 0);
    D3DXMATRIX look;
    // Looking straight down, the cross product with (0, 1, 0) would be zero and leave no side
    // axis, so (1, 0, 0) is the up vector expected here.
    D3DXMatrixLookAtLH(&look, &origin, &down, &x);
    EXPECT_TRUE(SameMatrix(LookAlongMatrix(V(down)), look, 1e-6f));
}

TEST(DMathOracle, DeterminantAndInverse)
{
    Inputs in;
    for (int i = 0; i < ROUNDS; i++) {
        D3DXMATRIX a = (i & 1) ? in.General() : in.Affine(), out;
        float det = 0;
        // The allowance below has a relative and a fixed part: a determinant of 1000 may be off by
        // 0.1 + 0.02 = 0.12, one near 0 by about 0.02.
        float oracleDet = D3DXMatrixDeterminant(&a);
        // Rounding of a sum of 24 products of four elements each.
        ASSERT_TRUE(std::fabs(Determinant(M(a)) - oracleDet) <= 1e-4f * std::fmax(1.0f, std::fabs(oracleDet)) + 2e-2f)
            << Determinant(M(a)) << " " << oracleDet;
        if (!D3DXMatrixInverse(&out, &det, &a))
            continue;
        if (std::fabs(det) < 1e-3f)
            continue;  // too ill-conditioned for a float comparison
        DMatrix ours = InverseMatrix(M(a));
        ASSERT_TRUE(SameMatrix(ours, out, 2e-3f));
    }
    // What D3DX cannot invert, InverseMatrix answers with the identity.
    D3DXMATRIX singular, out;
    D3DXMatrixScaling(&singular, 1, 0, 1);
    float det = 1;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_TRUE(SameMatrix(InverseMatrix(M(singular)), identity, 0));
}

TEST(DMathOracle, MatrixToAnglesWithD3DXSteps)
{
    Inputs in;
    for (int i = 0; i < ROUNDS; i++) {
        D3DXVECTOR3 axis = in.Vector(1);
        D3DXMATRIX m;
        D3DXMatrixRotationAxis(&m, &axis, in.Angle());
        // The documented steps, with D3DX calls.
        D3DXVECTOR3 z(0, 0, 1), x(1, 0, 0), f, r;
        D3DXVec3TransformCoord(&f, &z, &m);
        // Rounding can push f.y slightly past 1, where asin returns NaN; the clamp keeps it in
        // range.
        float pitch = std::asin(std::fmax(-1.0f, std::fmin(1.0f, f.y)));
        float yaw = std::atan2(f.x, f.z);
        D3DXMATRIX ry, rx;
        D3DXMatrixRotationY(&ry, -yaw);
        D3DXMatrixRotationX(&rx, pitch);
        // Undoing the yaw and then the pitch leaves a rotation about z, so the turned x axis shows
        // the roll directly.
        D3DXMATRIX m2 = m * ry * rx;
        D3DXVec3TransformCoord(&r, &x, &m2);
        float roll = -std::atan2(r.y, r.x);
        DVector ours = MatrixToAngles(M(m));
        ASSERT_TRUE(Near(ours.x, pitch, 1e-5f) && Near(ours.y, yaw, 1e-5f) && Near(ours.z, roll, 1e-4f))
            << ours.x << " " << ours.y << " " << ours.z << " vs " << pitch << " " << yaw << " " << roll;
        // And the matrix rebuilt from them is the rotation itself.
        ASSERT_TRUE(SameMatrix(MatrixFromAngles({0, 0, 0}, ours), m, 5e-4f));
    }
}

TEST(DMathOracle, RaySphereAgainstSphereBoundProbe)
{
    Inputs in;
    int hits = 0;
    for (int i = 0; i < ROUNDS; i++) {
        D3DXVECTOR3 centre = in.Vector(20), start = in.Vector(40), direction = in.Vector(1);
        float radius = in.Uniform(0.5f, 15);
        D3DXVECTOR3 offset = start - centre;
        if (D3DXVec3Length(&offset) <= radius * 1.01f)
            continue;  // from inside, the probe answers other questions
        D3DXMATRIX s, t, world, toSphere;
        D3DXMatrixScaling(&s, radius, radius, radius);
        D3DXMatrixTranslation(&t, centre.x, centre.y, centre.z);
        // This matrix maps the unit sphere at the origin onto the current one, so its inverse
        // brings the ray into the space where the radius is 1. With radius 5 and centre x = 10, x
        // = 15 becomes 1.
        world = s * t;
        D3DXMatrixInverse(&toSphere, nullptr, &world);
        float tFar = 0, tNear = 0;
        bool line = RaySphereIntersect(M(toSphere), V(start), V(direction), &tFar, &tNear, false);
        bool probe = D3DXSphereBoundProbe(&centre, radius, &start, &direction) != FALSE;
        // The probe is a ray; ours a line whose hits ahead have tFar > 0.
        if (line && std::fabs(tFar - tNear) < 1e-3f * std::fabs(tFar))
            continue;  // grazing: either answer is fair
        // A sphere behind the start meets the line but not the ray: both parameters are then
        // negative and the probe says no.
        ASSERT_EQ(line && tFar > 0, probe) << i;
        if (line) {
            hits++;
            // The affine map keeps the line parameter, so tNear and tFar count in lengths of the
            // unnormalized direction and can be applied in world space.
            D3DXVECTOR3 p = start + direction * tNear - centre;
            ASSERT_NEAR(D3DXVec3Length(&p), radius, 1e-3f * radius + 1e-3f);
            p = start + direction * tFar - centre;
            ASSERT_NEAR(D3DXVec3Length(&p), radius, 1e-3f * radius + 1e-3f);
        }
    }
    // Guards against a loop that passes because nothing was hit.
    EXPECT_GT(hits, 50);
}

TEST(DMathOracle, ColorLerp)
{
    Inputs in;
    for (int i = 0; i < ROUNDS; i++) {
        D3DXCOLOR a(in.Uniform(0, 1), in.Uniform(0, 1), in.Uniform(0, 1), in.Uniform(0, 1));
        D3DXCOLOR b(in.Uniform(0, 1), in.Uniform(0, 1), in.Uniform(0, 1), in.Uniform(0, 1)), out;
        // t runs past 0 and 1 on both sides, so a clamping ColorLerp would fail.
        float t = in.Uniform(-1, 2);
        D3DXColorLerp(&out, &a, &b, t);
        DColor ours = ColorLerp({a.r, a.g, a.b, a.a}, {b.r, b.g, b.b, b.a}, t);
        ASSERT_TRUE(Near(ours.r, out.r, EXACT) && Near(ours.g, out.g, EXACT) && Near(ours.b, out.b, EXACT) &&
                    Near(ours.a, out.a, EXACT));
    }
}

namespace {
struct BoxThrown {
    std::string text;
};
void ThrowingHook(const char* text, const char*, unsigned)
{
    throw BoxThrown{text};
}
} // namespace

TEST(DCaps, MaskOfTheDirect3D9Adapter)
{
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    uint32_t mask = GetCapsMask(d3d, 0);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(mask & CAPS_ALWAYS, (uint32_t)CAPS_ALWAYS);
    EXPECT_EQ((mask & 1) != 0, (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR) != 0);
    EXPECT_EQ((mask & 2) != 0, (caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) != 0);
    // The low 16 bits hold the major and minor version, so 0x200 is 2.0 and 0x300 passes as well;
    // the high bits tell vertex from pixel shaders.
    bool s20 = (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200;
    if (s20 && caps.MaxSimultaneousTextures >= 4) {
        // Shader model 2 or better with four textures: bump, environment,
        // shadow maps and glow.
        EXPECT_EQ(mask & 0x801C, 0x801Cu);
    }

    // An adapter that does not exist: the DirectX failure report.
    DFatalBoxHook saved = FatalBoxHook;
    // The hook is global: it is put back before the assertion on the text, so later tests get the
    // saved one even if that assertion fails.
    FatalBoxHook = ThrowingHook;
    std::string text;
    try {
        GetCapsMask(d3d, 99);
    } catch (const BoxThrown& box) {
        text = box.text;
    }
    FatalBoxHook = saved;
    EXPECT_NE(text.find("D3D->GetDeviceCaps(adapt, D3DDEVTYPE_HAL, &caps)"), std::string::npos) << text;
    d3d->Release();
}
