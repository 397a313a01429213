// Benchmark: 40 cannons tracking a target over 10,000 frames.
//
// Each cannon sits on its own slot place around a ship that turns a little
// every frame (so every cannon's target frame is dropped and rebuilt), and
// the target jumps to a new random point every 120 frames, as the browser's
// does.  Per frame and cannon: the motion advances, the turret and barrel
// matrices are rebuilt while it moves, the target is taken into place space
// and the motion retargeted, and the muzzle point and aim direction are
// taken through the item matrices.  A second run has the cannons switched
// off after the first frame (one move to rest, then idle).  Prints the time
// per frame and per cannon-frame.
#include "vcannonaim.h"
#include "vvalidate.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int CANNONS = 40, FRAMES = 10000;

uint32_t Seed = 12345;
float Random01()
{
    Seed = Seed * 1664525u + 1013904223u;
    return (float)(Seed >> 8) / 16777216.0f;
}

struct Cannon {
    VCannonAim Aim;
    DMatrix Place;
    DVector Fire;
};

double Run(bool active, float* checksum)
{
    static Cannon cannons[CANNONS];
    for (int i = 0; i < CANNONS; ++i) {
        float a = 6.2831853f * (float)i / CANNONS;
        DVector p0 = {40 * std::cos(a), 5, 40 * std::sin(a)};
        DVector p2 = p0 + DVector{std::cos(a), 0, std::sin(a)};
        DVector p1 = p0 + DVector{std::sin(a), 0, -std::cos(a)} * (i % 2 ? 1.0f : -1.0f);
        DVector normal;
        ValidateCannonPlace(p0, p1, p2, &cannons[i].Place, &normal);
        cannons[i].Aim.Init({0, 1, 0}, InverseMatrix(cannons[i].Place));
        cannons[i].Fire = {0, 1, 2};
    }
    DVector target = {0, 100, 300};
    float sum = 0;
    const float dt = 1.0f / 60;
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < FRAMES; ++frame) {
        if (frame % 120 == 0)
            target = {Random01() * 600 - 300, Random01() * 300, Random01() * 600 - 300};
        DMatrix shipWorld = RotationY(0.001f * (float)frame) * Translation({0, 0, 0.05f * (float)frame});
        DMatrix shipInverse = InverseMatrix(shipWorld);
        bool on = active || frame == 0;
        for (Cannon& c : cannons) {
            DMatrix turret, barrel;
            CannonItemMatrices(c.Aim.AimMotion.Position, c.Aim.CenterPoint, &turret, &barrel);
            if (c.Aim.Advance(dt))
                CannonItemMatrices(c.Aim.AimMotion.Position, c.Aim.CenterPoint, &turret, &barrel);
            c.Aim.DropTargetFrame();
            c.Aim.Track(on, target, shipInverse);
            DMatrix barrelWorld = barrel * turret * c.Place * shipWorld;
            DVector muzzle = TransformCoord(c.Fire, barrelWorld);
            DVector aim = TransformDirection({0, 1, 0}, barrelWorld);
            sum += muzzle.x + aim.y;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *checksum = sum;
    return seconds;
}

}  // namespace

int main()
{
    float checksum = 0;
    double tracking = Run(true, &checksum);
    std::printf("bench_vcannon: %d cannons x %d frames, tracking: %.3f ms total, %.2f us/frame, %.1f ns/cannon-frame"
                " (checksum %g)\n",
                CANNONS, FRAMES, tracking * 1e3, tracking * 1e6 / FRAMES, tracking * 1e9 / FRAMES / CANNONS,
                (double)checksum);
    double resting = Run(false, &checksum);
    std::printf("bench_vcannon: %d cannons x %d frames, switched off: %.3f ms total, %.2f us/frame, %.1f ns/cannon-frame"
                " (checksum %g)\n",
                CANNONS, FRAMES, resting * 1e3, resting * 1e6 / FRAMES, resting * 1e9 / FRAMES / CANNONS,
                (double)checksum);
    return 0;
}
