// .prt reader throughput: builds in memory a script of 4000 PARTICLE blocks
// (each with properties, effectors, all four visuals and an emitter with an
// inline body), parses it several times into a fresh name map and prints
// blocks per second and MB per second of the best pass, then the time of
// 100000 caseless lookups in the map.
//
//   bench_sparticledef
#include "dcore.h"
#include "dfile.h"
#include "sparticledef.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const int BlockCount = 4000;

std::string Block(int i)
{
    std::string n = std::to_string(i);
    return "PARTICLE \"part" + n + "\"\r\n"
           "  duration [1, " + n + ", 2]\r\n"
           "  position <0,0,0> { to 1 lerp p.position, e.position * 0.5 } { to 3 vel e.gravity }\r\n"
           "  velocity [/<1,0,0>, <2,1,0>] { dur [0.5, 1] lerpto <0,0,0>, 2 }\r\n"
           "  FLARE type 3 size 1 { cont lerp 1, 0 } heatcolorB <1,0.5,0> END\r\n"
           "  SEQUENCE type [1, 4] startframe [0, 7] alpha 1 { intv 0, 1 cons 0.5 } END\r\n"
           "  STRIP type 2 radius 0.5 color <1,1,1> END\r\n"
           "  SNAKE type 1 period 0.1 startradius 1 endradius 0 END\r\n"
           "  EMITTER cone <0,1,0> [10, 30] period 0.05 velocity [5, 10]\r\n"
           "    EMIT duration 0.5 FLARE size 0.2 END END\r\n"
           "  END\r\n"
           "END\r\n";
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main()
{
    std::string text;
    for (int i = 0; i < BlockCount; ++i)
        text += Block(i);

    double best = 1e30;
    SParticleDefs defs;
    for (int pass = 0; pass < 5; ++pass) {
        defs.Clear();
        DFile* file = new DFile;
        file->Content = new uint8_t[text.size() + 1];
        std::memcpy(file->Content, text.data(), text.size());
        file->Size = (uint32_t)text.size();
        file->Line = 1;
        DStrCopy(file->Name, sizeof file->Name, "bench.prt");
        auto start = std::chrono::steady_clock::now();
        defs.ParseFile(file);
        auto end = std::chrono::steady_clock::now();
        CloseFile(file);
        if (Seconds(start, end) < best)
            best = Seconds(start, end);
    }
    std::printf("parse: %d blocks, %.2f MB in %.2f ms: %.0f blocks/s, %.1f MB/s\n", defs.Count,
                text.size() / 1048576.0, best * 1e3, BlockCount / best, text.size() / 1048576.0 / best);

    char name[32];
    int found = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(name, sizeof name, "PART%d", (i * 7919) % (BlockCount * 2));
        found += defs.FindDefinition(name) != nullptr;
    }
    auto end = std::chrono::steady_clock::now();
    std::printf("lookup: 100000 caseless lookups (%d found) in %.2f ms: %.0f ns each\n", found,
                Seconds(start, end) * 1e3, Seconds(start, end) * 1e13 / 100000 / 1e4);
    return 0;
}
