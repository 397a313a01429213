// LZRW3-A speed on 16 MiB of mixed data (script-like text, runs, random
// stretches and repeats), as one block and in the 512 KiB blocks a
// compressed stream writes.  Prints figures only.
#include "lzrw3a.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Builds the data by drawing one of five actions at a time until n bytes exist. The fixed seed
// makes repeated runs of one build pack the same bytes, so their figures can be compared. An
// action adds at most 63 bytes, so the reserved 64 spare bytes keep the vector from reallocating.
std::vector<uint8_t> Mixed(size_t n)
{
    std::mt19937 rng(42);
    std::vector<uint8_t> b;
    b.reserve(n + 64);
    const char* words[] = {"PARTICLE ", "\"spark\" ", "\r\n", "Color 1.0 0.5 0.25\r\n", "END\r\n", "mesh\\hull_"};
    while (b.size() < n) {
        switch (rng() % 5) {
        case 0:
            for (int i = rng() % 64; i > 0; --i)
                b.push_back((uint8_t)rng());
            break;
        // Two of the five draws land here, so words are picked twice as often as any other kind of
        // data.
        case 1:
        case 2: {
            const char* w = words[rng() % 6];
            b.insert(b.end(), w, w + std::strlen(w));
            break;
        }
        case 3:
            b.insert(b.end(), rng() % 48, (uint8_t)(rng() % 4));
            break;
        default:
            // Below 4097 bytes nothing is added and the loop draws again, which keeps the
            // subtraction from wrapping. The copy may run past the old end: with from at the last
            // byte and len 10, it reads bytes it has just pushed and repeats that byte ten times.
            if (b.size() > 4096) {
                size_t from = b.size() - 1 - rng() % 4000;
                size_t len = 4 + rng() % 40;
                for (size_t i = 0; i < len; ++i)
                    b.push_back(b[from + i]);
            }
        }
    }
    b.resize(n);
    return b;
}

void Run(const std::vector<uint8_t>& data, uint32_t blockSize)
{
    void* work = std::malloc(LZRW3A_WORK_SIZE);
    // The packed blocks lie end to end, each with room for its overrun: 16 MiB in 512 KiB blocks
    // reserves slack for 33 blocks, one more than needed.
    std::vector<uint8_t> packed(data.size() + (data.size() / blockSize + 1) * (LZRW3A_OVERRUN + 8));
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> back(data.size());
    double bestC = 1e9, bestD = 1e9;
    uint64_t total = 0;
    for (int round = 0; round < 3; ++round) {
        sizes.clear();
        total = 0;
        double t0 = Now();
        for (size_t at = 0; at < data.size(); at += blockSize) {
            uint32_t n = (uint32_t)std::min<size_t>(blockSize, data.size() - at), out = 0;
            Lzrw3aCompress(work, data.data() + at, n, packed.data() + total, &out);
            sizes.push_back(out);
            total += out;
        }
        double t1 = Now();
        uint64_t from = 0, to = 0;
        for (uint32_t s : sizes) {
            uint32_t out = 0;
            // Only packed sizes are kept, so the expected raw size is worked out again from the
            // position; the last block may be shorter.
            uint32_t raw = (uint32_t)std::min<size_t>(blockSize, data.size() - to);
            if (!Lzrw3aDecompress(work, packed.data() + from, s, back.data() + to, raw, &out) || out != raw) {
                std::printf("decompression failed\n");
                std::exit(1);
            }
            from += s;
            to += out;
        }
        double t2 = Now();
        // The two minima are taken separately and may come from different rounds.
        bestC = std::min(bestC, t1 - t0);
        bestD = std::min(bestD, t2 - t1);
    }
    // Compared outside the timed part, and once: it sees the last round's output, while every
    // round checks the block sizes.
    if (back != data) {
        std::printf("round trip differs\n");
        std::exit(1);
    }
    double mb = data.size() / (1024.0 * 1024.0);
    std::printf("  blocks of %8u bytes: compress %7.1f MB/s, decompress %7.1f MB/s, packed to %.1f%%\n", blockSize,
                mb / bestC, mb / bestD, 100.0 * total / data.size());
    std::free(work);
}

} // namespace

int main()
{
    std::vector<uint8_t> data = Mixed(16u << 20);
    std::printf("LZRW3-A on 16 MiB of mixed data (best of 3)\n");
    Run(data, 16u << 20);
    Run(data, 512u << 10);
    return 0;
}
