// The few vector and matrix operations the mesh code needs, in Direct3D's
// conventions (row vectors, p x M; rows 1-3 the images of the axes, row 4 the
// translation).  Kept local to the mesh module so that the reader and the
// geometry build and test on their own.
#pragma once

#include <cmath>
#include <cstring>

namespace dmeshmath {

struct Vec3 {
    float x, y, z;
};
struct Mat4 {
    float m[4][4];
};

inline Vec3 V3(float x, float y, float z) { return Vec3{x, y, z}; }
inline Vec3 Add(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Mul(Vec3 a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
inline Vec3 Vec3Min(Vec3 a, Vec3 b) { return Vec3{a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z}; }
inline Vec3 Vec3Max(Vec3 a, Vec3 b) { return Vec3{a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z}; }
// D3DX normalisation: a zero vector stays zero.
inline Vec3 Normalized(Vec3 a)
{
    float l = Length(a);
    return l > 0.0f ? Mul(a, 1.0f / l) : a;
}

inline Mat4 Identity()
{
    Mat4 r;
    std::memset(&r, 0, sizeof r);
    r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.0f;
    return r;
}
inline bool IsZero(const Mat4& a)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.m[i][j] != 0.0f)
                return false;
    return true;
}
inline Mat4 Multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    return r;
}
inline Mat4 Translation(Vec3 v)
{
    Mat4 r = Identity();
    r.m[3][0] = v.x;
    r.m[3][1] = v.y;
    r.m[3][2] = v.z;
    return r;
}
inline Mat4 Scaling(Vec3 v)
{
    Mat4 r = Identity();
    r.m[0][0] = v.x;
    r.m[1][1] = v.y;
    r.m[2][2] = v.z;
    return r;
}
// The point (w = 1) times the matrix, divided by w; w = 0 gives 0.
inline Vec3 TransformCoordW(Vec3 p, const Mat4& a)
{
    float x = p.x * a.m[0][0] + p.y * a.m[1][0] + p.z * a.m[2][0] + a.m[3][0];
    float y = p.x * a.m[0][1] + p.y * a.m[1][1] + p.z * a.m[2][1] + a.m[3][1];
    float z = p.x * a.m[0][2] + p.y * a.m[1][2] + p.z * a.m[2][2] + a.m[3][2];
    float w = p.x * a.m[0][3] + p.y * a.m[1][3] + p.z * a.m[2][3] + a.m[3][3];
    float f = w != 0.0f ? 1.0f / w : 0.0f;
    return Vec3{x * f, y * f, z * f};
}
// Direction only: the upper 3 x 3 block.
inline Vec3 TransformNormal(Vec3 p, const Mat4& a)
{
    return Vec3{p.x * a.m[0][0] + p.y * a.m[1][0] + p.z * a.m[2][0],
                p.x * a.m[0][1] + p.y * a.m[1][1] + p.z * a.m[2][1],
                p.x * a.m[0][2] + p.y * a.m[1][2] + p.z * a.m[2][2]};
}
// Maps the cube [-1, 1]^3 onto [lo, hi].
inline Mat4 BoxMatrix(Vec3 lo, Vec3 hi)
{
    Mat4 r = Scaling(Mul(Sub(hi, lo), 0.5f));
    Vec3 t = Add(lo, Mul(Sub(hi, lo), 0.5f));
    r.m[3][0] = t.x;
    r.m[3][1] = t.y;
    r.m[3][2] = t.z;
    return r;
}
// General 4 x 4 inverse; a singular matrix (or the zero matrix) gives the identity.
inline Mat4 InverseMatrix(const Mat4& a)
{
    double s[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            s[i][j] = a.m[i][j];
            s[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(s[r][c]) > std::fabs(s[p][c]))
                p = r;
        if (std::fabs(s[p][c]) < 1e-30)
            return Identity();
        if (p != c)
            for (int j = 0; j < 8; ++j) {
                double t = s[c][j];
                s[c][j] = s[p][j];
                s[p][j] = t;
            }
        double d = 1.0 / s[c][c];
        for (int j = 0; j < 8; ++j)
            s[c][j] *= d;
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            double f = s[r][c];
            for (int j = 0; j < 8; ++j)
                s[r][j] -= f * s[c][j];
        }
    }
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = (float)s[i][j + 4];
    return r;
}
// Euler angles (pitch x, yaw y, roll z) to a rotation with translation.
inline Mat4 MatrixFromAngles(Vec3 position, Vec3 a)
{
    float sx = std::sin(a.x), cx = std::cos(a.x);
    float sy = std::sin(a.y), cy = std::cos(a.y);
    float sz = std::sin(a.z), cz = std::cos(a.z);
    Mat4 r;
    r.m[0][0] = sx * sy * sz + cy * cz;
    r.m[0][1] = -cx * sz;
    r.m[0][2] = sx * sz * cy - sy * cz;
    r.m[0][3] = 0;
    r.m[1][0] = sz * cy - sx * sy * cz;
    r.m[1][1] = cx * cz;
    r.m[1][2] = -sy * sz - sx * cy * cz;
    r.m[1][3] = 0;
    r.m[2][0] = cx * sy;
    r.m[2][1] = sx;
    r.m[2][2] = cx * cy;
    r.m[2][3] = 0;
    r.m[3][0] = position.x;
    r.m[3][1] = position.y;
    r.m[3][2] = position.z;
    r.m[3][3] = 1;
    return r;
}

}  // namespace dmeshmath
