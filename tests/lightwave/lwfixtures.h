// Test-side LightWave fixtures for the converter: a small object description
// (layers with points, polygons and surface indices; surfaces with the
// values the converter reads, an optional image map) written as LWO2 with
// the test writer, and scene texts with CR LF line ends.
#pragma once

#include "lwwriter.h"

#include <string>
#include <vector>

namespace lwfix {

struct Surf {
    std::string name = "Hull";
    int sides = 1;
    float colour[3] = {0.5f, 0.25f, 1.0f};
    float diffuse = 0.8f, luminosity = 0.1f, specularity = 0.5f, glossiness = 0.4f;
    float reflection = 0, transparency = 0, smoothing = 0;
    // An image map on the colour channel: projection, axis, wrap width, clip.
    bool mapped = false;
    int projection = 1, axis = 1;
    float wrapWidth = 1;
    int clipIndex = 1;
};

struct Layer {
    int index = 0;
    int parent = -1;
    std::string name;
    std::vector<std::vector<float>> points;
    std::vector<std::vector<int>> polygons;
    std::vector<int> surfaces;  // per polygon; empty: every polygon on surface 0
};

struct Obj {
    std::vector<Surf> surfs{Surf{}};
    std::vector<Layer> layers;
    std::string clip = "images/hull.tga";
    std::string clip2;  // clip 2 when not empty

    std::string Bytes() const
    {
        LwTestWriter w;
        w.Form("LWO2");
        w.Chunk("TAGS");
        for (const Surf& s : surfs)
            w.S0(s.name.c_str());
        w.End();
        bool mapped = false;
        for (const Surf& s : surfs)
            mapped |= s.mapped;
        if (mapped)
            w.Chunk("CLIP").U4(1).Sub("STIL").S0(clip.c_str()).End().End();
        if (mapped && !clip2.empty())
            w.Chunk("CLIP").U4(2).Sub("STIL").S0(clip2.c_str()).End().End();
        for (const Layer& l : layers) {
            w.Chunk("LAYR").U2(l.index).U2(0).F3(0, 0, 0).S0(l.name.c_str());
            if (l.parent >= 0)
                w.U2(l.parent);
            w.End();
            w.Chunk("PNTS");
            for (auto& p : l.points)
                w.F3(p[0], p[1], p[2]);
            w.End();
            w.Chunk("POLS").Id("FACE");
            for (auto& p : l.polygons) {
                w.U2((uint32_t)p.size());
                for (int i : p)
                    w.VX(i);
            }
            w.End();
            w.Chunk("PTAG").Id("SURF");
            for (size_t i = 0; i < l.polygons.size(); ++i)
                w.VX((uint32_t)i).VX(l.surfaces.empty() ? 0 : l.surfaces[i]);
            w.End();
        }
        for (const Surf& s : surfs) {
            w.Chunk("SURF").S0(s.name.c_str()).S0("");
            w.Sub("COLR").F3(s.colour[0], s.colour[1], s.colour[2]).VX(0).End();
            w.Sub("DIFF").F4(s.diffuse).VX(0).End();
            w.Sub("LUMI").F4(s.luminosity).VX(0).End();
            w.Sub("SPEC").F4(s.specularity).VX(0).End();
            w.Sub("GLOS").F4(s.glossiness).VX(0).End();
            w.Sub("REFL").F4(s.reflection).VX(0).End();
            w.Sub("TRAN").F4(s.transparency).VX(0).End();
            w.Sub("SMAN").F4(s.smoothing).End();
            w.Sub("SIDE").U2(s.sides).End();
            if (s.mapped) {
                w.Sub("BLOK").Sub("IMAP").S0("\x80").Sub("CHAN").Id("COLR").End();
                w.Sub("OPAC").U2(0).F4(1.0f).VX(0).End().End();
                w.Sub("TMAP");
                w.Sub("CNTR").F3(0, 0, 0).VX(0).End();
                w.Sub("SIZE").F3(1, 1, 1).VX(0).End();
                w.End();
                w.Sub("PROJ").U2(s.projection).End();
                w.Sub("AXIS").U2(s.axis).End();
                w.Sub("IMAG").VX((uint32_t)s.clipIndex).End();
                w.Sub("WRAP").U2(1).U2(2).End();
                w.Sub("WRPW").F4(s.wrapWidth).VX(0).End();
                w.Sub("WRPH").F4(1).VX(0).End();
                w.End();
            }
            w.End();
        }
        w.End();
        return w.Bytes;
    }
};

// A unit quad in the z = 0 plane facing -z (corners counter-clockwise seen
// from -z), named `name`.
inline Layer Quad(int index = 0, const std::string& name = "", float x = 0)
{
    Layer l;
    l.index = index;
    l.name = name;
    l.points = {{x, 0, 0}, {x, 1, 0}, {x + 1, 1, 0}, {x + 1, 0, 0}};
    l.polygons = {{0, 1, 2, 3}};
    return l;
}

// LF line ends become CR LF.
inline std::string Crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}  // namespace lwfix
