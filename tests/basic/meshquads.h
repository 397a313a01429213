// Quad meshes for the mesh drawing device tests of both programs: quads in
// clip space written with the test-side .msh writer, plain materials, the
// loader and a pixel comparison by channel.
#pragma once

#include "dmesh.h"
#include "mshbuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

// A quad over most of clip space at depth z, with its own four vertices and
// six indices, facing +z, tangent frame along x and y.
inline msh::Surface AddQuad(msh::File& f, msh::Lod& lod, float z, msh::Surface s)
{
    uint32_t first = (uint32_t)f.vertices.size();
    const float pos[4][2] = {{-0.8f, -0.8f}, {0.8f, -0.8f}, {0.8f, 0.8f}, {-0.8f, 0.8f}};
    for (auto& p : pos) {
        msh::Vertex v;
        v.p[0] = p[0], v.p[1] = p[1], v.p[2] = z;
        v.uv[0] = (p[0] + 1) / 2, v.uv[1] = (1 - p[1]) / 2;
        v.t[0] = 1;
        v.bn[1] = 1;
        f.vertices.push_back(v);
    }
    uint32_t fi = (uint32_t)f.indices.size();
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        f.indices.push_back((uint16_t)(first + i));
    s.lowest = first;
    s.count = 4;
    s.first = fi;
    s.prims = 2;
    lod.surfaces.push_back(s);
    return s;
}

// A material with no specular and no ambient: emissive + diffuse x light.
inline msh::Surface Plain(float r, float g, float b, float alpha = 1)
{
    msh::Surface s;
    s.diffuse[3] = alpha;
    for (int i = 0; i < 3; ++i) {
        s.ambient[i] = 0;
        s.specular[i] = 0;
    }
    s.emissive[0] = r, s.emissive[1] = g, s.emissive[2] = b;
    return s;
}

inline DMesh* Load(const msh::File& f, const char* name = "quad")
{
    std::string bytes = f.Build();
    DMeshReadOptions o;
    return MeshFromMemory(name, bytes.data(), bytes.size(), o);
}

struct Rgb {
    int r, g, b;
};
// Each of the pixel's red, green and blue within `tolerance` of `want`.
inline ::testing::AssertionResult NearRgb(DWORD px, Rgb want, int tolerance)
{
    int r = (px >> 16) & 255, g = (px >> 8) & 255, b = px & 255;
    if (std::abs(r - want.r) <= tolerance && std::abs(g - want.g) <= tolerance && std::abs(b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << r << ", " << g << ", " << b << ") wanted (" << want.r
                                         << ", " << want.g << ", " << want.b << ")";
}
inline int Byte(float c) { return (int)(c * 255 + 0.5f); }
