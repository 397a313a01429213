// Vector, matrix, colour and random helpers (see dmath.h).
//
// The functions with a D3DX namesake keep D3DX's order of operations (for
// example TransformCoord divides by w instead of multiplying by 1/w), so that
// both programs compute the same numbers the game computes through D3DX; the
// Windows tests compare them with d3dx9_43 on many inputs.  InverseMatrix
// works in double precision and is compared within a tolerance instead.
#include "dmath.h"

#include <cstring>

// Computes with small vectors, 4 x 4 matrices, colours and random numbers, mostly in plain
// functions that take and return values. Points go through Transform, and the dividing variants
// build on it; the ray test, the frustum and the angle extraction build in turn on
// TransformCoordW, whose zero-w case they inherit. Most matrix builders start from a copy of
// IDENTITY_MATRIX and fill in only the entries that differ. Two pieces of state outlive a call:
// the Planck table, which must be set before PlanckColor gives anything but black, and the
// generator state, which every random helper advances.
const DMatrix IDENTITY_MATRIX = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
const DMatrix ZERO_MATRIX = {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};

// ---- vectors ----------------------------------------------------------------

DVector Cross(DVector a, DVector b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The exact zero test keeps the division from producing NaN; any other length, however small, is
// divided through.
DVector Normalized(DVector v)
{
    float length = Length(v);
    if (length == 0.0f)
        return {0, 0, 0};
    return {v.x / length, v.y / length, v.z / length};
}

// A NaN component fails its comparison, so such a vector does not count as zero.
bool Vec3IsZero(DVector v)
{
    return std::fabs(v.x) < 0.0001f && std::fabs(v.y) < 0.0001f && std::fabs(v.z) < 0.0001f;
}

// Equal vectors cancel in the difference and opposite ones in the sum. Both inputs must have unit
// length: (2, 0, 0) and (1, 0, 0) differ by (1, 0, 0) and are reported as not parallel.
bool AreParallel(DVector a, DVector b)
{
    if (Vec3IsZero(a - b))
        return true;
    return Vec3IsZero(a + b);
}

DVector Vec3Min(DVector a, DVector b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}

DVector Vec3Max(DVector a, DVector b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

// t is not clamped, so values outside 0 to 1 extrapolate beyond a or b.
DVector Vec3Lerp(DVector a, DVector b, float t)
{
    return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

DVector4 Transform(DVector v, const DMatrix& m)
{
    return {m.m[0][0] * v.x + m.m[1][0] * v.y + m.m[2][0] * v.z + m.m[3][0],
            m.m[0][1] * v.x + m.m[1][1] * v.y + m.m[2][1] * v.z + m.m[3][1],
            m.m[0][2] * v.x + m.m[1][2] * v.y + m.m[2][2] * v.z + m.m[3][2],
            m.m[0][3] * v.x + m.m[1][3] * v.y + m.m[2][3] * v.z + m.m[3][3]};
}

DVector TransformCoord(DVector v, const DMatrix& m)
{
    DVector4 p = Transform(v, m);
    return {p.x / p.w, p.y / p.w, p.z / p.w};
}

// An *inverseW of 0 is how a caller tells the w = 0 case from a point that really lands on the
// origin, because both return the zero vector.
DVector TransformCoordW(DVector v, const DMatrix& m, float* inverseW)
{
    DVector4 p = Transform(v, m);
    if (p.w == 0.0f) {
        if (inverseW)
            *inverseW = 0.0f;
        return {0, 0, 0};
    }
    if (inverseW)
        *inverseW = 1.0f / p.w;
    return {p.x / p.w, p.y / p.w, p.z / p.w};
}

DVector TransformNormal(DVector v, const DMatrix& m)
{
    return {m.m[0][0] * v.x + m.m[1][0] * v.y + m.m[2][0] * v.z,
            m.m[0][1] * v.x + m.m[1][1] * v.y + m.m[2][1] * v.z,
            m.m[0][2] * v.x + m.m[1][2] * v.y + m.m[2][2] * v.z};
}

// When the last column of m is (0, 0, 0, 1), w is 1 and the subtraction cancels the translation,
// leaving the rotated and scaled vector.
DVector TransformDirection(DVector v, const DMatrix& m)
{
    DVector p = TransformCoordW(v, m);
    return {p.x - m._41, p.y - m._42, p.z - m._43};
}

// ---- matrices ---------------------------------------------------------------

DMatrix operator*(const DMatrix& a, const DMatrix& b)
{
    // The product is built in a local, so operator*= may assign it back to one of its own operands
    // without reading entries already overwritten.
    DMatrix out;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                          a.m[i][3] * b.m[3][j];
    return out;
}

DMatrix& operator*=(DMatrix& a, const DMatrix& b)
{
    return a = a * b;
}

// Exact comparison without tolerance: 0 equals -0, and a matrix holding a NaN is unequal even to
// itself.
bool operator==(const DMatrix& a, const DMatrix& b)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (a.m[i][j] != b.m[i][j])
                return false;
    return true;
}

DMatrix MatrixRotationX(float angle)
{
    // Row 2 is the image of the y axis, (0, c, s), so a quarter turn takes +y to +z.
    DMatrix out = IDENTITY_MATRIX;
    float c = std::cos(angle), s = std::sin(angle);
    out._22 = c;
    out._23 = s;
    out._32 = -s;
    out._33 = c;
    return out;
}

DMatrix MatrixRotationY(float angle)
{
    // The signs sit opposite to those of the X and Z rotations: row 3 is (s, 0, c), so a quarter
    // turn takes +z to +x.
    DMatrix out = IDENTITY_MATRIX;
    float c = std::cos(angle), s = std::sin(angle);
    out._11 = c;
    out._13 = -s;
    out._31 = s;
    out._33 = c;
    return out;
}

DMatrix MatrixRotationZ(float angle)
{
    // Row 1 is (c, s, 0), so a quarter turn takes +x to +y.
    DMatrix out = IDENTITY_MATRIX;
    float c = std::cos(angle), s = std::sin(angle);
    out._11 = c;
    out._12 = s;
    out._21 = -s;
    out._22 = c;
    return out;
}

DMatrix MatrixRotationAxis(DVector axis, float angle)
{
    // The axis may have any length but zero. The terms below are the outer product of n scaled by
    // 1 - cos, plus cos on the diagonal, plus or minus sin times the remaining component off it.
    DVector n = Normalized(axis);
    float s = std::sin(angle), c = std::cos(angle), d = 1.0f - c;
    DMatrix out = IDENTITY_MATRIX;
    out._11 = d * n.x * n.x + c;
    out._21 = d * n.x * n.y - s * n.z;
    out._31 = d * n.x * n.z + s * n.y;
    out._12 = d * n.y * n.x + s * n.z;
    out._22 = d * n.y * n.y + c;
    out._32 = d * n.y * n.z - s * n.x;
    out._13 = d * n.z * n.x - s * n.y;
    out._23 = d * n.z * n.y + s * n.x;
    out._33 = d * n.z * n.z + c;
    return out;
}

DMatrix RotationX(float angle)
{
    return MatrixRotationX(-angle);
}

DMatrix RotationY(float angle)
{
    return MatrixRotationY(-angle);
}

DMatrix UniformScaling(float s)
{
    return Scaling({s, s, s});
}

DMatrix Scaling(DVector v)
{
    DMatrix out = IDENTITY_MATRIX;
    out._11 = v.x;
    out._22 = v.y;
    out._33 = v.z;
    return out;
}

DMatrix Translation(DVector v)
{
    DMatrix out = IDENTITY_MATRIX;
    out._41 = v.x;
    out._42 = v.y;
    out._43 = v.z;
    return out;
}

DMatrix Transposed(const DMatrix& m)
{
    DMatrix out;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            out.m[i][j] = m.m[j][i];
    return out;
}

namespace {

// The 2 x 2 minors of the lower and upper row pairs, shared by the
// determinant and the inverse (Laplace expansion along rows 0-1 / 2-3).
struct Minors {
    // The index stands for a column pair: 0 is (0,1), 1 is (0,2), 2 is (0,3), 3 is (1,2), 4 is
    // (1,3), 5 is (2,3). s takes rows 0 and 1, c takes rows 2 and 3.
    double s[6], c[6];
    explicit Minors(const DMatrix& a)
    {
        // Widening each entry before multiplying keeps the products and their differences in
        // double, where cancellation costs far less precision than in float.
        auto m = [&](int i, int j) { return (double)a.m[i][j]; };
        s[0] = m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1);
        s[1] = m(0, 0) * m(1, 2) - m(1, 0) * m(0, 2);
        s[2] = m(0, 0) * m(1, 3) - m(1, 0) * m(0, 3);
        s[3] = m(0, 1) * m(1, 2) - m(1, 1) * m(0, 2);
        s[4] = m(0, 1) * m(1, 3) - m(1, 1) * m(0, 3);
        s[5] = m(0, 2) * m(1, 3) - m(1, 2) * m(0, 3);
        c[5] = m(2, 2) * m(3, 3) - m(3, 2) * m(2, 3);
        c[4] = m(2, 1) * m(3, 3) - m(3, 1) * m(2, 3);
        c[3] = m(2, 1) * m(3, 2) - m(3, 1) * m(2, 2);
        c[2] = m(2, 0) * m(3, 3) - m(3, 0) * m(2, 3);
        c[1] = m(2, 0) * m(3, 2) - m(3, 0) * m(2, 2);
        c[0] = m(2, 0) * m(3, 1) - m(3, 0) * m(2, 1);
    }
    double Determinant() const
    {
        // Each s[k] meets c[5 - k], the minor over the two columns it leaves out. For a diagonal
        // matrix 2, 4, 5, 1 only s[0] = 8 and c[5] = 5 are non-zero, giving 40.
        return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
    }
};

} // namespace

float Determinant(const DMatrix& m)
{
    return (float)Minors(m).Determinant();
}

DMatrix InverseMatrix(const DMatrix& a)
{
    if (a == ZERO_MATRIX)
        return IDENTITY_MATRIX;
    Minors k(a);
    double det = k.Determinant();
    // Callers get no failure flag: a singular matrix and a true identity both return
    // IDENTITY_MATRIX, so code that must tell them apart has to test Determinant itself.
    if (det == 0.0 || !std::isfinite(det))
        return IDENTITY_MATRIX;
    auto m = [&](int i, int j) { return (double)a.m[i][j]; };
    const double* s = k.s;
    const double* c = k.c;
    double r[4][4];
    // r is the adjugate, already transposed. Its columns 0 and 1 use the minors of rows 2-3, its
    // columns 2 and 3 those of rows 0-1. For the diagonal 2, 4, 5, 1, r[0][0] is 4 * 5 = 20, and
    // 20 / 40 gives the expected 0.5.
    r[0][0] = m(1, 1) * c[5] - m(1, 2) * c[4] + m(1, 3) * c[3];
    r[0][1] = -m(0, 1) * c[5] + m(0, 2) * c[4] - m(0, 3) * c[3];
    r[0][2] = m(3, 1) * s[5] - m(3, 2) * s[4] + m(3, 3) * s[3];
    r[0][3] = -m(2, 1) * s[5] + m(2, 2) * s[4] - m(2, 3) * s[3];
    r[1][0] = -m(1, 0) * c[5] + m(1, 2) * c[2] - m(1, 3) * c[1];
    r[1][1] = m(0, 0) * c[5] - m(0, 2) * c[2] + m(0, 3) * c[1];
    r[1][2] = -m(3, 0) * s[5] + m(3, 2) * s[2] - m(3, 3) * s[1];
    r[1][3] = m(2, 0) * s[5] - m(2, 2) * s[2] + m(2, 3) * s[1];
    r[2][0] = m(1, 0) * c[4] - m(1, 1) * c[2] + m(1, 3) * c[0];
    r[2][1] = -m(0, 0) * c[4] + m(0, 1) * c[2] - m(0, 3) * c[0];
    r[2][2] = m(3, 0) * s[4] - m(3, 1) * s[2] + m(3, 3) * s[0];
    r[2][3] = -m(2, 0) * s[4] + m(2, 1) * s[2] - m(2, 3) * s[0];
    r[3][0] = -m(1, 0) * c[3] + m(1, 1) * c[1] - m(1, 2) * c[0];
    r[3][1] = m(0, 0) * c[3] - m(0, 1) * c[1] + m(0, 2) * c[0];
    r[3][2] = -m(3, 0) * s[3] + m(3, 1) * s[1] - m(3, 2) * s[0];
    r[3][3] = m(2, 0) * s[3] - m(2, 1) * s[1] + m(2, 2) * s[0];
    DMatrix out;
    double inv = 1.0 / det;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float v = (float)(r[i][j] * inv);
            // A determinant so small that the inverse does not fit a float
            // cannot be inverted either.
            if (!std::isfinite(v))
                return IDENTITY_MATRIX;
            out.m[i][j] = v;
        }
    return out;
}

DMatrix BoxMatrix(DVector min, DVector max)
{
    // Half the extent is the scale, and half plus min is the centre. For min 2 and max 6 the scale
    // is 2 and the translation 4, so -1 maps to 2 and +1 to 6.
    DVector half = (max - min) * 0.5f;
    DMatrix out = Scaling(half);
    out._41 = half.x + min.x;
    out._42 = half.y + min.y;
    out._43 = half.z + min.z;
    return out;
}

// The camera axes fill the columns, not the rows, because a view matrix is the inverse of the
// camera's placement; the dot products move the eye to the origin. up must not be parallel to at -
// eye, or x and y collapse to zero.
DMatrix MatrixLookAtLH(DVector eye, DVector at, DVector up)
{
    DVector z = Normalized(at - eye);
    DVector x = Cross(up, z);
    // y is taken from the still unnormalised x, and x is normalised only afterwards; changing this
    // order can change the last bits of the result.
    DVector y = Normalized(Cross(z, x));
    x = Normalized(x);
    DMatrix out = IDENTITY_MATRIX;
    out._11 = x.x;
    out._21 = x.y;
    out._31 = x.z;
    out._41 = -Dot(x, eye);
    out._12 = y.x;
    out._22 = y.y;
    out._32 = y.z;
    out._42 = -Dot(y, eye);
    out._13 = z.x;
    out._23 = z.y;
    out._33 = z.z;
    out._43 = -Dot(z, eye);
    return out;
}

DMatrix MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    DMatrix out = IDENTITY_MATRIX;
    out._11 = 1.0f / (aspect * std::tan(fovY / 2.0f));
    out._22 = 1.0f / std::tan(fovY / 2.0f);
    // With _34 = 1, w becomes the view depth, and depth maps zNear to 0 and zFar to 1. For 1 and
    // 101, _33 is 1.01 and _43 is -1.01: depth 1 gives 0, depth 101 gives 101 / 101. zNear and
    // zFar must differ.
    out._33 = zFar / (zFar - zNear);
    out._34 = 1.0f;
    out._43 = (zFar * zNear) / (zNear - zFar);
    out._44 = 0.0f;
    return out;
}

DMatrix LookAtMatrix(DVector eye, DVector at, DVector up, float roll)
{
    DVector direction = at - eye;
    // Only z is replaced, so the tiny x and y stay; the result looks along +z to within that
    // tolerance.
    if (Vec3IsZero(direction))
        direction.z = 1.0f;
    // The roll is multiplied on after the view matrix, so it turns the picture about the viewing
    // axis and not about a world axis.
    DMatrix out = MatrixLookAtLH(eye, eye + direction, up);
    if (roll != 0.0f)
        out *= MatrixRotationZ(roll);
    return out;
}

DMatrix LookAlongMatrix(DVector direction)
{
    DVector up = {0, 1, 0};
    // Swapping the up vector keeps the cross product in MatrixLookAtLH from vanishing. A zero
    // direction is not parallel to up and falls through to the +z default of LookAtMatrix.
    if (AreParallel(Normalized(direction), up))
        up = {1, 0, 0};
    return LookAtMatrix({0, 0, 0}, direction, up, 0.0f);
}

DMatrix MatrixFromAngles(DVector position, DVector angles)
{
    float sx = std::sin(angles.x), cx = std::cos(angles.x);
    float sy = std::sin(angles.y), cy = std::cos(angles.y);
    float sz = std::sin(angles.z), cz = std::cos(angles.z);
    DMatrix out;
    // The upper 3 x 3 is MatrixRotationZ(-roll) * MatrixRotationX(-pitch) * MatrixRotationY(yaw)
    // multiplied out. Row 3, the image of +z, depends on pitch and yaw alone, and MatrixToAngles
    // relies on that.
    out._11 = sx * sy * sz + cy * cz;
    out._12 = -cx * sz;
    out._13 = sx * sz * cy - sy * cz;
    out._14 = 0;
    out._21 = sz * cy - sx * sy * cz;
    out._22 = cx * cz;
    out._23 = -sy * sz - sx * cy * cz;
    out._24 = 0;
    out._31 = cx * sy;
    out._32 = sx;
    out._33 = cx * cy;
    out._34 = 0;
    out._41 = position.x;
    out._42 = position.y;
    out._43 = position.z;
    out._44 = 1;
    return out;
}

DVector MatrixToAngles(const DMatrix& m)
{
    // The image of +z is (cos pitch * sin yaw, sin pitch, cos pitch * cos yaw), which gives pitch
    // and yaw directly. A translation in m would be added to it and spoil both.
    DVector f = TransformCoordW({0, 0, 1}, m);
    // Rounding can push a unit row a hair past 1; asin would give NaN.
    float fy = f.y > 1.0f ? 1.0f : (f.y < -1.0f ? -1.0f : f.y);
    float pitch = std::asin(fy);
    float yaw = std::atan2(f.x, f.z);
    // Undoing yaw and then pitch leaves only the roll, whose first row is (cos roll, -sin roll,
    // 0); hence the negated atan2 below. With pitch at a quarter turn up or down, yaw and roll
    // turn about the same axis and only their combination is determined.
    DMatrix m2 = m * MatrixRotationY(-yaw) * MatrixRotationX(pitch);
    DVector r = TransformCoordW({1, 0, 0}, m2);
    float roll = -std::atan2(r.y, r.x);
    return {pitch, yaw, roll};
}

bool RaySphereIntersect(const DMatrix& m, DVector start, DVector direction, float* tFar,
                        float* tNear, bool insideAllowed)
{
    DVector s = TransformCoordW(start, m);
    // c is the squared distance from the centre minus the squared radius 1: negative inside, 0 on
    // the surface.
    float c = LengthSq(s) - 1.0f;
    if (!insideAllowed && c <= 0.0f)
        return false;
    // Transforming two points and subtracting removes the translation. The direction is not
    // normalised, so for an affine m the resulting t values fit the caller's own start + t *
    // direction.
    DVector d = TransformCoordW(start + direction, m) - s;
    float a = LengthSq(d);
    // A direction that vanishes in the sphere's space describes no line.
    if (a == 0.0f)
        return false;
    float b = 2.0f * Dot(d, s);
    float discriminant = b * b - 4.0f * a * c;
    // Written as a negated comparison so that a NaN discriminant counts as a miss too.
    if (!(discriminant >= 0.0f))
        return false;
    // a is positive here, so *tFar is never below *tNear; a tangent line makes them equal. For the
    // identity, start (0, 0, -3) and direction (0, 0, 1): a = 1, b = -6, c = 8, root = 2, so near
    // is 2 and far 4. Either may be negative, since a sphere behind the start also counts.
    float root = std::sqrt(discriminant);
    if (tFar)
        *tFar = (root - b) / (2.0f * a);
    if (tNear)
        *tNear = (-b - root) / (2.0f * a);
    return true;
}

// ---- frustum ----------------------------------------------------------------

void DFrustum::Build(DVector apex, const DMatrix& inverseViewProjection)
{
    Apex = apex;
    // The corners of the view volume at depth 0, taken back to world space in the order top left,
    // top right, bottom right, bottom left. The cross products below depend on this order for
    // their direction.
    DVector a = TransformCoordW({-1, 1, 0}, inverseViewProjection);
    DVector b = TransformCoordW({1, 1, 0}, inverseViewProjection);
    DVector c = TransformCoordW({1, -1, 0}, inverseViewProjection);
    DVector d = TransformCoordW({-1, -1, 0}, inverseViewProjection);
    // With corners (-1, 1, 1), (1, 1, 1) and (1, -1, 1) seen from the origin this is (2, 0, 0) x
    // (0, -2, 0) = (0, 0, -4), pointing back at the apex and so out of the view.
    Normals[FRUSTUM_NEAR] = Cross(b - a, c - b);
    Normals[FRUSTUM_TOP] = Cross(a - apex, b - apex);
    Normals[FRUSTUM_RIGHT] = Cross(b - apex, c - apex);
    Normals[FRUSTUM_BOTTOM] = Cross(c - apex, d - apex);
    Normals[FRUSTUM_LEFT] = Cross(d - apex, a - apex);
    // The order above gives outward normals for an ordinary projection; a
    // mirroring one (negative determinant) turns the corners round, and then
    // every normal is turned back so that it still points out.
    DVector centre = (a + b + c + d) * 0.25f;
    if (Dot(Normals[FRUSTUM_NEAR], centre - apex) > 0.0f)
        for (DVector& n : Normals)
            n = -n;
}

bool DFrustum::IsBoxOutside(const DMatrix& box) const
{
    static const DVector corners[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                                       {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    DVector p[8];
    // Corners are measured from the apex, so all five planes are tested as passing through it, the
    // near one included.
    for (int i = 0; i < 8; i++)
        p[i] = TransformCoordW(corners[i], box) - Apex;
    for (const DVector& n : Normals) {
        int outside = 0;
        // Stops at the first corner not strictly outside. A box is rejected only when one single
        // plane has all eight corners outside, so a box beyond an edge of the frustum may still be
        // kept.
        while (outside < 8 && Dot(p[outside], n) > 0.0f)
            outside++;
        if (outside == 8)
            return true;
    }
    return false;
}

// ---- colours ----------------------------------------------------------------

DColor HeatColor(float t)
{
    // Each unit of d is one colour segment, 0.25 of t wide, and neighbouring segments meet in the
    // same colour. For t = 0.375, d is 1.5 and the colour (1, 0.75, 0.15).
    float d = 4.0f * t;
    // The negated test sends NaN to black along with negative values.
    if (!(d >= 0.0f) || d >= 6.0f)
        return {0, 0, 0, 1};
    if (d < 1.0f)
        return {d, d / 2, 0, 1};
    if (d < 2.0f)
        return {1, d / 2, 0.3f * (d - 1), 1};
    if (d < 3.0f)
        return {1, 1, 0.3f + 0.7f * (d - 2), 1};
    if (d < 4.0f) {
        float v = 1 - 0.4f * (d - 3);
        return {v, v, 1, 1};
    }
    if (d < 5.0f)
        return {0.6f, 0.6f - 0.6f * (d - 4), 1 - 0.4f * (d - 4), 1};
    float v = 0.6f - 0.6f * (d - 5);
    return {v, 0, v, 1};
}

DVector* PlanckTable = nullptr;

DColor PlanckColor(float t)
{
    float f = t * 1000.0f;
    // Compared as a float first: truncating a value out of int's range is
    // undefined.  Truncation sends (-1, 0) to entry 0.
    if (!PlanckTable || !(f > -1.0f && f < (float)PLANCK_ENTRIES))
        return {0, 0, 0, 1};
    int index = (int)f;
    if (index < 0 || index >= PLANCK_ENTRIES)
        return {0, 0, 0, 1};
    const DVector& e = PlanckTable[index];
    return {e.x, e.y, e.z, 1};
}

DColor ColorFromTemperature(float intensity, DColor base, float temperature, bool usePlanck)
{
    // A temperature of 0 or less selects the plain scaled base colour; on the other path base is
    // ignored, its alpha included.
    if (temperature > 0.0f)
        return usePlanck ? PlanckColor(intensity * temperature) : HeatColor(intensity * temperature);
    return {base.r * intensity, base.g * intensity, base.b * intensity, base.a};
}

DColor32 GreyColor(float v)
{
    // Range tests come before the integer conversion, which is undefined for values that do not
    // fit. v = 0.5 gives 127.5, truncated to 127, so 0xFF7F7F7F.
    float f = v * 255.0f;
    if (!(f > -1.0f))
        return 0xFF000000u;  // n < 0 (and not a number)
    if (f >= 256.0f)
        return 0xFFFFFFFFu;  // n > 255
    uint32_t n = (uint32_t)(int)f;
    return 0xFF000000u | n << 16 | n << 8 | n;
}

DColor ColorLerp(DColor a, DColor b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

uint8_t ColorByte(float c)
{
    // Handling 1 and above first means the rounding below cannot reach 256. An input of 0.5 gives
    // 127.5 + 0.5 = 128, one more than GreyColor, which truncates.
    if (c >= 1.0f)
        return 255;
    if (!(c > 0.0f))
        return 0;
    return (uint8_t)(int)(255.0f * c + 0.5f);
}

DColor32 PackColor(DColor c)
{
    return (DColor32)ColorByte(c.a) << 24 | (DColor32)ColorByte(c.r) << 16 |
           (DColor32)ColorByte(c.g) << 8 | ColorByte(c.b);
}

bool SetPlanckTable(const void* bytes, size_t size)
{
    DVector* table = new DVector[PLANCK_ENTRIES];
    if (!table)
        return false;
    if (size > PLANCK_BYTES)
        size = PLANCK_BYTES;
    // Clearing first makes entries beyond a short input black. A trailing piece of fewer than 4
    // bytes is dropped: 10 bytes fill two floats.
    std::memset(table, 0, sizeof(DVector) * PLANCK_ENTRIES);
    // The file holds little-endian floats, entry i at byte 12 i.
    static_assert(sizeof(DVector) == 12, "DVector is three packed floats");
    const uint8_t* p = (const uint8_t*)bytes;
    uint8_t* out = (uint8_t*)table;
    for (size_t i = 0; i + 4 <= size; i += 4) {
        // Assembling the value by shifts and copying its bits reads the same float whatever the
        // byte order or alignment of the host.
        uint32_t bits = (uint32_t)p[i] | (uint32_t)p[i + 1] << 8 | (uint32_t)p[i + 2] << 16 |
                        (uint32_t)p[i + 3] << 24;
        std::memcpy(out + i, &bits, 4);
    }
    // The old table goes only after the new one is complete. Pointers into the previous table are
    // invalid from here on.
    FreePlanckTable();
    PlanckTable = table;
    return true;
}

void FreePlanckTable()
{
    delete[] PlanckTable;
    PlanckTable = nullptr;
}

// ---- numbers ----------------------------------------------------------------

uint32_t NextPowerOfTwo(uint32_t n)
{
    // Without this exit p would shift from 0x80000000 to 0 and the loop would never end.
    // 0x80000000 itself is still returned.
    if (n > 0x80000000u)
        return 0;
    uint32_t p = 4;
    while (p < n)
        p <<= 1;
    return p;
}

// ---- random numbers ---------------------------------------------------------

namespace {
// One sequence serves every caller, so an added, removed or reordered draw changes all the values
// after it for a given seed.
uint32_t RandomState = 1;
}

int Random()
{
    // Unsigned arithmetic wraps modulo 2^32, as the generator needs. From state 1 the next state
    // is 2745024, and its bits above the low 16 give 41.
    RandomState = RandomState * 214013u + 2531011u;
    return (int)((RandomState >> 16) & 0x7FFF);
}

void SeedRandom(uint32_t seed)
{
    RandomState = seed;
}

// Call once per time step with the same three variables, which hold the state between calls. Until
// the target is reached nothing is drawn; on arrival the value snaps to it, and a new target and
// rate are chosen.
void RandomDrift(float dt, float* value, float* target, float* rate, float min, float max,
                 float rateMin, float rateMax, bool alternate, bool jump)
{
    // A rate of 0 means no travel is under way, as on a first call with zeroed state: the value
    // jumps or stays where it is, then a target and rate are drawn.
    if (*rate != 0.0f) {
        // Towards the target whatever the rate's sign, so that a reversed
        // range cannot drive the value away for ever.
        float step = std::fabs(*rate) * dt;
        float v = *value;
        if (v < *target) {
            v += step;
            if (v < *target) {
                *value = v;
                return;
            }
        } else if (v > *target) {
            v -= step;
            if (v > *target) {
                *value = v;
                return;
            }
        }
        *value = *target;
    } else if (jump) {
        *value = min + (float)Random() * (max - min) / 32768.0f;
    }
    // A target that is not exactly min is followed by min, so alternation settles after one step
    // from any starting target. The rate drawn below is in value units: fractions 0.1 to 0.3 of a
    // range of 10 give 1 to 3 per second.
    if (alternate)
        *target = *target == min ? max : min;
    else
        *target = min + (max - min) * (float)Random() / 32768.0f;
    *rate = (max - min) * (rateMin + (float)Random() * (rateMax - rateMin) / 32768.0f);
}

DVector RandomUnitVector()
{
    int longDraws = 0;
    for (;;) {
        DVector v;
        // Draws of 0 to 32767 map to -1 up to just below 1, so v is a point in a cube.
        v.x = (float)Random() / 16384.0f - 1.0f;
        v.y = (float)Random() / 16384.0f - 1.0f;
        v.z = (float)Random() / 16384.0f - 1.0f;
        float length = Length(v);
        // Very short vectors are redrawn without limit, since dividing by a length near 0 would
        // magnify the coarse steps of the draws or fail outright.
        if (length < 0.001f)
            continue;
        // Points outside the unit sphere are redrawn because the cube's corners would otherwise
        // favour the diagonals. After ten such redraws a long vector is accepted and normalised,
        // which bounds this part of the loop.
        if (length > 1.0f && longDraws < 10) {
            longDraws++;
            continue;
        }
        return v / length;
    }
}

// ---- capabilities -----------------------------------------------------------

uint32_t CapsMaskFromInfo(const DCapsInfo& info)
{
    // The low 16 bits hold major and minor version, 0x0101 for 1.1; the high bits mark the shader
    // type and would upset the comparisons.
    uint32_t vs = info.VertexShaderVersion & 0xFFFF, ps = info.PixelShaderVersion & 0xFFFF;
    bool s11 = vs >= 0x0101 && ps >= 0x0101;
    bool s20 = vs >= 0x0200 && ps >= 0x0200;
    bool t4 = info.MaxSimultaneousTextures >= 4;
    uint32_t mask = CAPS_ALWAYS;
    if (info.TextureFilterCaps & CAPS_FILTER_MIPFLINEAR)
        mask |= 1u << 0;
    if (info.TextureFilterCaps & CAPS_FILTER_MINFANISOTROPIC)
        mask |= 1u << 1;
    // Bit 2 has two routes: 1.1 shaders with four textures, or fixed-function blending with three
    // stages, two textures and the dot-product operation.
    if ((s11 && t4) || (info.MaxTextureBlendStages >= 3 && info.MaxSimultaneousTextures >= 2 &&
                        (info.TextureOpCaps & CAPS_TEXOP_DOTPRODUCT3)))
        mask |= 1u << 2;
    if (s11 && t4)
        mask |= 1u << 3 | 1u << 15;
    // Shader version 2.0 is enough for bit 4 by itself; 1.1 also needs four textures and the depth
    // texture format.
    if (s20 || (s11 && t4 && info.D24S8DepthTexture))
        mask |= 1u << 4;
    if ((info.StencilCaps & CAPS_STENCIL_INCR) && (info.StencilCaps & CAPS_STENCIL_DECR) &&
        info.D24S8DepthSurface)
        mask |= 1u << 16;
    // With 1.1 shaders, four textures and no other capability, bits 2, 3 and 15 join CAPS_ALWAYS
    // and the mask is 0xFFFEFFEC.
    return mask;
}
