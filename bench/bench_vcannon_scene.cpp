// Benchmark: 40 cannon scene objects tracking a target over 10,000 frames.
//
// A ship with 40 two-part cannons (20 slots of two places around its hull)
// in a scene without a device, updated through the scene: each frame the
// ship turns a little and the target jumps every 120 frames, so every cannon
// drops its target frame, advances its aim, rebuilds its turret and barrel
// matrices and recomputes its muzzle point and aim direction.  Prints the
// time per frame and per cannon-frame, with the cannons tracking and then
// switched off.
#include "dmesh.h"
#include "mshbuilder.h"
#include "vcannon.h"
#include "vvalidate.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int CANNONS = 40, FRAMES = 10000;

DMesh* Load(const msh::File& f)
{
    std::string bytes = f.Build();
    DMeshReadOptions o;
    return MeshFromMemory("m", bytes.data(), bytes.size(), o);
}

msh::File CannonFile()
{
    msh::File f = msh::QuadFile();
    f.parts[0].lods[0].surfaces[0].texture = "";
    f.nodes.clear();
    for (uint32_t i = 0; i < 2; ++i) {
        msh::Node n;
        n.id = i + 1, n.parent = i, n.part = 1, n.name = i ? "barrel" : "turret";
        f.nodes.push_back(n);
    }
    msh::Point c, m;
    c.name = "center", c.positions = {{0, 1, 0}};
    m.name = "fire", m.positions = {{0, 4, 0}};
    f.parts[0].points = {c, m};
    return f;
}

uint32_t Seed = 12345;
float Random01()
{
    Seed = Seed * 1664525u + 1013904223u;
    return (float)(Seed >> 8) / 16777216.0f;
}

double Run(bool active, float* checksum)
{
    SScene scene{};
    scene.InitCore();
    msh::File shipFile = msh::QuadFile();
    shipFile.parts[0].lods[0].surfaces[0].texture = "";
    DMesh* shipMesh = Load(shipFile);
    DMesh* cannonMesh = Load(CannonFile());
    SMeshObject* ship = new SMeshObject;
    ship->Init(&scene, shipMesh, nullptr, OBJ_SHIP);
    VCannonOwner browser;
    for (int i = 0; i < CANNONS; ++i) {
        float a = 6.2831853f * (float)i / CANNONS;
        DVector p0 = {40 * std::cos(a), 5, 40 * std::sin(a)};
        DVector p2 = p0 + DVector{std::cos(a), 0, std::sin(a)};
        DVector p1 = p0 + DVector{std::sin(a), 0, -std::cos(a)} * (i % 2 ? 1.0f : -1.0f);
        DMatrix place;
        DVector normal;
        ValidateCannonPlace(p0, p1, p2, &place, &normal);
        VCannon* c = new VCannon;
        c->Init(&browser, ship, cannonMesh, place, 1.5f, false);
    }
    scene.InitAll();
    browser.CannonsActive = true;
    float sum = 0;
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < FRAMES; ++frame) {
        if (frame % 120 == 0)
            browser.CannonTarget = {Random01() * 600 - 300, Random01() * 300, Random01() * 600 - 300};
        browser.CannonsActive = active || frame == 0;
        ship->Local = RotationY(0.001f * (float)frame);
        scene.Update(1.0f / 60);
        for (VPtrNode* n = browser.Cannons.Head; n; n = n->Next) {
            VCannon* c = (VCannon*)n->Item;
            sum += c->GetMuzzlePoint().x + c->GetAimDirection().y;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    scene.DestroyAll();
    for (DMesh* m : {shipMesh, cannonMesh}) {
        m->Release();
        delete m;
    }
    *checksum = sum;
    return seconds;
}

}  // namespace

int main()
{
    for (bool active : {true, false}) {
        float checksum = 0;
        double s = Run(active, &checksum);
        std::printf("bench_vcannon_scene: %d cannon objects x %d frames, %s: %.3f ms total, %.2f us/frame, "
                    "%.1f ns/cannon-frame (checksum %g)\n",
                    CANNONS, FRAMES, active ? "tracking" : "switched off", s * 1e3, s * 1e6 / FRAMES,
                    s * 1e9 / FRAMES / CANNONS, (double)checksum);
    }
    return 0;
}
