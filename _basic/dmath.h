// The engine's small numeric vocabulary: three-float vectors, 4 x 4 float
// matrices, float and packed colours, Euler-angle and look-at matrices, a
// ray-sphere test, the view frustum used for culling, the heat ramp and the
// black-body (Planck) colour table, random drifting values and directions,
// the capability mask of a video card, and a power-of-two helper.
//
// Conventions are Direct3D's: left-handed, row vectors (a point p becomes
// p x M; rows 1 to 3 are the images of the axes, row 4 the translation).
// Where a function has a D3DX namesake it computes what the published D3DX
// definition computes; hullscope8 has no D3DX, so this file is the one
// implementation both programs use.  DVector, DMatrix and DColor have the
// layouts of D3DVECTOR, D3DMATRIX and D3DCOLORVALUE, so device code passes
// them by pointer.
//
// Portable: no platform or Direct3D header.  GetCapsMask's readers of the
// device capabilities live in dcaps9.cpp and dcaps8.cpp; the rule that turns
// the capabilities into a mask is CapsMaskFromInfo, here.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

struct DVector {
    float x, y, z;
};

struct DVector4 {
    float x, y, z, w;
};

struct DMatrix {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};

struct DColor {
    float r, g, b, a;
};

// Packed 0xAARRGGBB.
typedef uint32_t DColor32;

extern const DMatrix IDENTITY_MATRIX;
// All zero; nothing writes it.  Parts compare a matrix with it to mean "not set".
extern const DMatrix ZERO_MATRIX;

// ---- vectors ------------------------------------------------------------------
inline DVector Vec3(float x, float y, float z) { return DVector{x, y, z}; }
inline DVector operator+(DVector a, DVector b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline DVector operator-(DVector a, DVector b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline DVector operator-(DVector a) { return {-a.x, -a.y, -a.z}; }
inline DVector operator*(DVector a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline DVector operator*(float s, DVector a) { return {a.x * s, a.y * s, a.z * s}; }
inline DVector operator/(DVector a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline DVector& operator+=(DVector& a, DVector b) { return a = a + b; }
inline DVector& operator-=(DVector& a, DVector b) { return a = a - b; }
inline DVector& operator*=(DVector& a, float s) { return a = a * s; }
inline bool operator==(DVector a, DVector b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator!=(DVector a, DVector b) { return !(a == b); }

inline float Dot(DVector a, DVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float LengthSq(DVector v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
inline float Length(DVector v) { return std::sqrt(LengthSq(v)); }
// a x b (D3DXVec3Cross).
DVector Cross(DVector a, DVector b);
// v / |v|; the zero vector stays zero (D3DXVec3Normalize).
DVector Normalized(DVector v);
// |x|, |y| and |z| each below 0.0001.
bool Vec3IsZero(DVector v);
// Unit vectors a and b equal or opposite within 0.0001 in every component.
bool AreParallel(DVector a, DVector b);
DVector Vec3Min(DVector a, DVector b);
DVector Vec3Max(DVector a, DVector b);
// a + (b - a) t (D3DXVec3Lerp).
DVector Vec3Lerp(DVector a, DVector b, float t);

// (x, y, z, 1) x m, not divided (D3DXVec3Transform).
DVector4 Transform(DVector v, const DMatrix& m);
// (x, y, z, 1) x m divided by w (D3DXVec3TransformCoord): w = 0 divides by 0.
DVector TransformCoord(DVector v, const DMatrix& m);
// As TransformCoord, but w = 0 gives the zero vector and *inverseW = 0.
DVector TransformCoordW(DVector v, const DMatrix& m, float* inverseW = nullptr);
// (x, y, z, 0) x m (D3DXVec3TransformNormal): rotation and scale only.
DVector TransformNormal(DVector v, const DMatrix& m);
// TransformCoordW of v minus the translation row of m.
DVector TransformDirection(DVector v, const DMatrix& m);

// ---- matrices -----------------------------------------------------------------
// a x b (D3DXMatrixMultiply): first a, then b.
DMatrix operator*(const DMatrix& a, const DMatrix& b);
DMatrix& operator*=(DMatrix& a, const DMatrix& b);
bool operator==(const DMatrix& a, const DMatrix& b);
inline bool operator!=(const DMatrix& a, const DMatrix& b) { return !(a == b); }

// The D3DX rotations (D3DXMatrixRotationX/Y/Z): left-handed, clockwise when
// looking along the axis towards the origin.
DMatrix MatrixRotationX(float angle);
DMatrix MatrixRotationY(float angle);
DMatrix MatrixRotationZ(float angle);
// Rotation about a normalised axis (D3DXMatrixRotationAxis).
DMatrix MatrixRotationAxis(DVector axis, float angle);
// The engine's rotations: the D3DX rotation by the negated angle.
DMatrix RotationX(float angle);
DMatrix RotationY(float angle);
DMatrix UniformScaling(float s);
DMatrix Scaling(DVector v);
DMatrix Translation(DVector v);
DMatrix Transposed(const DMatrix& m);
// The determinant (D3DXMatrixDeterminant).
float Determinant(const DMatrix& m);
// The inverse; ZERO_MATRIX or any matrix that cannot be inverted (determinant
// 0 or not finite) yields IDENTITY_MATRIX.
DMatrix InverseMatrix(const DMatrix& m);
// Maps the cube [-1, 1]^3 onto the box [min, max].
DMatrix BoxMatrix(DVector min, DVector max);
// D3DXMatrixLookAtLH.
DMatrix MatrixLookAtLH(DVector eye, DVector at, DVector up);
// D3DXMatrixPerspectiveFovLH (vertical field of view in radians).
DMatrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
// Look-at matrix from eye towards at (a degenerate direction looks along +z),
// rolled about z by `roll` when not 0.
DMatrix LookAtMatrix(DVector eye, DVector at, DVector up, float roll);
// Look-at from the origin along `direction`, up (0, 1, 0) or, for a direction
// along y, (1, 0, 0).
DMatrix LookAlongMatrix(DVector direction);
// Rotation by pitch x, yaw y and roll z, translated to `position`.
DMatrix MatrixFromAngles(DVector position, DVector angles);
// (pitch, yaw, roll) of a matrix without translation; MatrixFromAngles's inverse.
DVector MatrixToAngles(const DMatrix& m);

// The line start + t direction against the unit sphere in m's space (m maps
// world points into the sphere's space).  False when the line misses, or,
// unless insideAllowed, when start is inside or on the sphere.
bool RaySphereIntersect(const DMatrix& m, DVector start, DVector direction, float* tFar,
                        float* tNear, bool insideAllowed);

// The view frustum: apex and five outward, unnormalised plane normals (near,
// top, right, bottom, left).  No far plane.
struct DFrustum {
    // Prefixed: the Windows headers define PLANES (and NEAR, FAR) as macros.
    enum { FRUSTUM_NEAR, FRUSTUM_TOP, FRUSTUM_RIGHT, FRUSTUM_BOTTOM, FRUSTUM_LEFT, FRUSTUM_PLANES };
    DVector Apex;
    DVector Normals[FRUSTUM_PLANES];

    // From the camera position and the inverse of view x projection.
    void Build(DVector apex, const DMatrix& inverseViewProjection);
    // True when the box (the cube [-1, 1]^3 through `box`) lies wholly outside
    // one plane; a corner exactly on a plane keeps the box.
    bool IsBoxOutside(const DMatrix& box) const;
};

// ---- colours --------------------------------------------------------------------
// The heat ramp: black, orange, yellow, white, blue-white, violet, black over
// t from 0 to 1.5; alpha 1.
DColor HeatColor(float t);
// Entry trunc(t x 1000) of the Planck table with alpha 1; opaque black out of
// range or without a table.
DColor PlanckColor(float t);
// Temperature > 0: PlanckColor or HeatColor of intensity x temperature;
// otherwise the base colour's red, green and blue times intensity, its alpha.
DColor ColorFromTemperature(float intensity, DColor base, float temperature, bool usePlanck);
// Opaque grey of v (0 to 1 maps to 0 to 255, truncated, clamped).
DColor32 GreyColor(float v);
DColor ColorLerp(DColor a, DColor b, float t);
// Packs a float colour as 0xAARRGGBB: each channel 255 at 1 or more, 0 at 0 or
// less (or not a number), otherwise trunc(255 c + 0.5).
uint8_t ColorByte(float c);
DColor32 PackColor(DColor c);

// The Planck table: PLANCK_ENTRIES colours of three floats, as stored in
// "universe\engine\planck.col" (PLANCK_BYTES bytes, little-endian floats).
enum { PLANCK_ENTRIES = 1500, PLANCK_BYTES = PLANCK_ENTRIES * 12 };
extern DVector* PlanckTable;  // null until loaded
// Replaces the table by the first `size` bytes (at most PLANCK_BYTES) of a
// file image; the rest of the table is black.  False when out of memory.
bool SetPlanckTable(const void* bytes, size_t size);
void FreePlanckTable();
// Loads "universe\engine\planck.col" through FileSystem with `searchPath`;
// a null path loads nothing and succeeds; false when the file is missing.
// (dplanck.cpp, which needs the file system.)
bool LoadPlanckTable(const char* searchPath);

// ---- numbers ----------------------------------------------------------------------
// The smallest power of two not below n, at least 4; 0 when n is above 2^31
// (no 32-bit power of two is large enough).
uint32_t NextPowerOfTwo(uint32_t n);

// ---- random numbers ---------------------------------------------------------------
// The process-wide generator of integers 0 to 32767 (the run-time library's
// classic linear congruential rand), the same on every platform.
enum { RANDOM_MAX = 32767 };
int Random();
void SeedRandom(uint32_t seed);
// Random() / 32768, in [0, 1).
inline float RandomUnit() { return (float)Random() * (1.0f / 32768.0f); }
// -1 or +1: +1 when a draw is below 16384.
inline float RandomSign() { return Random() >= 16384 ? -1.0f : 1.0f; }

// A value wandering between min and max towards a target at a rate that is
// itself drawn between rateMin and rateMax (fractions of the range per
// second).  `alternate` makes the targets alternate between min and max;
// `jump` makes a value whose rate is 0 jump to a random place first.
void RandomDrift(float dt, float* value, float* target, float* rate, float min, float max,
                 float rateMin, float rateMax, bool alternate, bool jump);
// A random direction of length 1.
DVector RandomUnitVector();

// ---- video card capabilities ---------------------------------------------------------
// What GetCapsMask reads from the device capabilities (the same fields in
// Direct3D 8 and 9).
struct DCapsInfo {
    uint32_t VertexShaderVersion;  // D3DVS_VERSION form
    uint32_t PixelShaderVersion;   // D3DPS_VERSION form
    uint32_t MaxSimultaneousTextures;
    uint32_t MaxTextureBlendStages;
    uint32_t TextureFilterCaps;
    uint32_t TextureOpCaps;
    uint32_t StencilCaps;
    bool D24S8DepthTexture;  // D24S8 accepted as a depth-stencil texture with an X8R8G8B8 display
    bool D24S8DepthSurface;  // ... as a depth-stencil surface
};
// The capability constants the rule reads (their Direct3D values).
enum : uint32_t {
    CAPS_FILTER_MIPFLINEAR = 0x00020000,
    CAPS_FILTER_MINFANISOTROPIC = 0x00000400,
    CAPS_TEXOP_DOTPRODUCT3 = 0x00800000,
    CAPS_STENCIL_INCR = 0x00000040,
    CAPS_STENCIL_DECR = 0x00000080,
    // Bits 5 to 14 and 17 to 31: always set.
    CAPS_ALWAYS = 0xFFFE7FE0,
};
uint32_t CapsMaskFromInfo(const DCapsInfo& info);

struct IDirect3D9;
struct IDirect3D8;
// The capability mask of an adapter's HAL device; a failure to read the
// capabilities is a fatal DirectX report.
uint32_t GetCapsMask(IDirect3D9* d3d, uint32_t adapter);
uint32_t GetCapsMask(IDirect3D8* d3d, uint32_t adapter);
