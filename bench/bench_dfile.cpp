// File system speed: reading a 16 MiB archive member (scrambled and plain)
// against the same bytes from a loose file, in 64 KiB and 4 KiB reads, and opening by name a file that
// only the main archive holds while a mod with an archive and a patch is
// mounted (every other place is tried first).  Prints figures only.
//
//   bench_dfile [work folder]     (default: hs_bench_dfile in the current folder)
#include "dfile.h"
#include "hsarchive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    DOsFile* f = OsCreateWrite(path.c_str());
    if (!f)
        return false;
    bool ok = OsWrite(f, bytes.data(), (uint32_t)bytes.size()) == bytes.size();
    OsClose(f);
    return ok;
}

bool WriteSmallArchive(const char* path, const char* member)
{
    std::vector<HsArchiveEntry> entries(1);
    entries[0].Path = member;
    entries[0].Data = "small";
    return WriteFile(path, HsArchive(entries));
}

// Seconds for reading the whole file in `chunk`-byte reads.
double ReadSeconds(DFileSystem* fs, const char* name, uint32_t chunk, bool diskOnly, std::vector<char>& buffer)
{
    double t0 = Now();
    DFile* f = fs->Open(name, nullptr, false, diskOnly);
    if (!f)
        return 1e30;
    while (f->Read(buffer.data(), chunk)) {
    }
    CloseFile(f);
    return Now() - t0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "hs_bench_dfile";
    char saved[DPATH];
    OsGetCurrentFolder(saved, sizeof saved);
    OsCreateFolder(folder.c_str());
    if (!OsSetCurrentFolder(folder.c_str())) {
        std::printf("cannot use folder %s\n", folder.c_str());
        return 1;
    }
    const uint32_t size = 16u << 20;
    std::string data(size, 0);
    std::mt19937 rng(1);
    for (char& c : data)
        c = (char)rng();

    std::vector<HsArchiveEntry> entries = {{"big_scrambled.bin", data, true}, {"big_plain.bin", data, false}};
    for (int i = 0; i < 2000; ++i)
        entries.push_back({"universe\\folder" + std::to_string(i % 20) + "\\file" + std::to_string(i) + ".ini",
                           "x", true});
    OsCreateFolder("mods");
    OsCreateFolder("mods\\G");
    bool ok = WriteFile("orvik_00.dat", HsArchive(entries));
    ok = WriteFile("loose.bin", data) && ok;
    ok = WriteSmallArchive("mods\\G\\G.dat", "universe\\mod.ini") && ok;
    ok = WriteSmallArchive("mods\\G\\G.dap", "universe\\modpatch.ini") && ok;
    ok = WriteSmallArchive("orvik_00.dap", "universe\\patch.ini") && ok;
    if (!ok) {
        std::printf("cannot write the test files\n");
        return 1;
    }

    // The three kinds of read take turns, so that each sees the machine
    // as the others do; the best of 15 rounds counts.
    DFileSystem* fs = MountFileSystem("", "");
    struct Kind {
        const char* what;
        const char* name;
        bool diskOnly;
        double best[2];
    } kinds[] = {
        {"loose file", "loose.bin", true, {1e30, 1e30}},
        {"archive member, scrambled", "big_scrambled.bin", false, {1e30, 1e30}},
        {"archive member, plain", "big_plain.bin", false, {1e30, 1e30}},
    };
    const uint32_t chunks[2] = {65536, 4096};
    std::vector<char> buffer(65536);
    for (int round = 0; round < 15; ++round)
        for (Kind& k : kinds)
            for (int c = 0; c < 2; ++c)
                k.best[c] = std::min(k.best[c], ReadSeconds(fs, k.name, chunks[c], k.diskOnly, buffer));
    std::printf("16 MiB read, best of 15 (MB/s, time against the loose file)   chunk 64 KiB      chunk 4 KiB\n");
    for (const Kind& k : kinds)
        std::printf("  %-27s %32.0f (%.2f) %9.0f (%.2f)\n", k.what, size / 1048576.0 / k.best[0],
                    k.best[0] / kinds[0].best[0], size / 1048576.0 / k.best[1], k.best[1] / kinds[0].best[1]);
    delete fs;

    struct Setup {
        const char* what;
        const char* game;
        bool loose;
    } setups[] = {
        {"main archive only, mod with archive and patch mounted", "G", false},
        {"main archive only, no mod", "", false},
        {"loose file in the program folder, no mod", "", true},
    };
    for (const Setup& setup : setups) {
        fs = MountFileSystem("", setup.game);
        int opens = 0;
        double t0 = Now(), t1 = t0;
        while (t1 - t0 < 2.0) {
            for (int i = 0; i < 100; ++i) {
                std::string name = setup.loose ? std::string("loose.bin")
                                               : "universe\\folder" + std::to_string(opens % 20) + "\\file"
                                                     + std::to_string(opens % 2000) + ".ini";
                DFile* f = fs->Open(name.c_str());
                if (!f) {
                    std::printf("missing %s\n", name.c_str());
                    return 1;
                }
                CloseFile(f);
                ++opens;
            }
            t1 = Now();
        }
        std::printf("open by name, %s: %.0f opens/s\n", setup.what, opens / (t1 - t0));
        delete fs;
    }

    for (const char* name : {"orvik_00.dat", "orvik_00.dap", "loose.bin", "mods\\G\\G.dat", "mods\\G\\G.dap"})
        OsDelete(name);
    OsSetCurrentFolder(saved);
    return 0;
}
