// Test-side meshes for the ship validation: a ship, a boat and a cannon
// that pass every rule, for tests to change into faulty ones, and a mesh
// host that finds every texture not named missing.
#pragma once

#include "dmesh.h"
#include "mshbuilder.h"

#include <set>
#include <string>
#include <vector>

namespace validatefix {

struct FakeHost : DMeshHost {
    std::set<std::string> missing;
    uint8_t store[64];
    DTexture* GetTexture(const char* name) override
    {
        if (missing.count(name))
            return nullptr;
        return (DTexture*)&store[std::string(name).size() % sizeof store];
    }
};

using Points = std::vector<std::vector<float>>;

inline msh::Point Set(const std::string& name, Points positions = {{0, 0, 0}}, float value5 = 1, float value11 = 0)
{
    msh::Point p;
    p.name = name;
    p.data[4] = value5;
    p.data[10] = value11;
    p.positions = positions;
    return p;
}

// Two cannon places on opposite sides (normals +y and -y).
inline Points OppositePair()
{
    return {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 5}, {-1, 0, 5}, {0, 0, 6}};
}

inline void ScaleGeometry(msh::File& f, float s)
{
    for (msh::Vertex& v : f.vertices)
        v.p[0] *= s, v.p[1] *= s;
}

// A ship that passes every rule.
inline msh::File CleanShip()
{
    msh::File f = msh::QuadFile();
    ScaleGeometry(f, 100);
    msh::Surface inscription = f.parts[0].lods[0].surfaces[0];
    inscription.texture = "__inscription__";
    f.parts[0].lods[0].surfaces.push_back(inscription);
    std::vector<msh::Point>& s = f.parts[0].points;
    s.push_back(Set("slot1", OppositePair()));
    s.push_back(Set("slot10", OppositePair()));
    s.push_back(Set("angle14"));
    s.push_back(Set("angle15"));
    s.push_back(Set("angle16"));
    s.push_back(Set("angle17"));
    s.push_back(Set("dock0"));
    s.push_back(Set("breach"));
    s.push_back(Set("blink"));
    // Emitting main (value 5 = 1: not aux), emitting aux (value 5 < 1), and
    // the side, top, bottom and brake pairs (direction first - second).
    s.push_back(Set("boosters", {{0, 0, 1}, {0, 0, 0}}, 1, 1));
    s.push_back(Set("boosters", {{0, 0, 1}, {0, 0, 0}}, 0.5f, 1));
    s.push_back(Set("boosters", {{-1, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {0, 0, 0},   // right
                                 {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0},     // left
                                 {0, -1, 0}, {0, 0, 0}, {0, -1, 0}, {0, 0, 0},   // top
                                 {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0},     // bottom
                                 {0, 0, -1}, {0, 0, 0}}));                       // brake
    f.sequences.push_back({"dock0", 0, 1});
    return f;
}

// A boat (largest maximum coordinate 10) that passes every rule.
inline msh::File CleanBoat()
{
    msh::File f = msh::QuadFile();
    ScaleGeometry(f, 10);
    std::vector<msh::Point>& s = f.parts[0].points;
    s.push_back(Set("slot1", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}));
    s.push_back(Set("boosters", {{0, 0, 1}, {0, 0, 0}}, 1, 1));
    s.push_back(Set("boosters", {{-1, 0, 0}, {0, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0},
                                 {1, 0, 0}, {0, 0, 0}, {0, -1, 0}, {0, 0, 0}, {0, -1, 0}, {0, 0, 0},
                                 {0, 1, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, -1}, {0, 0, 0}}));
    return f;
}

// A two-item cannon with its pivot and muzzle.
inline msh::File CleanCannon()
{
    msh::File f = msh::QuadFile();
    msh::Node barrel;
    barrel.id = 2;
    barrel.parent = 1;
    barrel.part = 1;
    barrel.name = "barrel";
    f.nodes.push_back(barrel);
    f.parts[0].points.push_back(Set("center", {{0, 1, 0}}));
    f.parts[0].points.push_back(Set("fire", {{0, 1, 2}}));
    return f;
}

}  // namespace validatefix
