// Reading a .tex file for a texture: the whole file into memory and then
// checked and copied (the way the loader once read), against reading only
// the header, the chosen format's level heads, the levels kept and the extra
// block straight into their destination (the way it reads now).  The file
// is a 1024 x 1024 A8R8G8B8 chain (11 levels) followed by the same image as
// R5G6B5 (a second stored format the loader does not take), loose and as a
// scrambled archive member; reductions 0 and 1 (texture quality high and
// medium).  The destination stands for the locked levels, pitch = row size.
// Prints bytes read and milliseconds per load (best of the rounds); asserts
// nothing.
//
//   bench_texread [work folder]     (default: hs_bench_texread in the current folder)
#include "dfile.h"
#include "dtexfile.h"
#include "hsarchive.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int SIDE = 1024, LEVELS = 11, ROUNDS = 15;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Put16(std::string& s, uint32_t v)
{
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}

// The level runs of both formats with their heads; a small extra block.
std::string MakeFile()
{
    std::string s(TEX_HEADER_SIZE, '\0');
    DTexHeader h = {};
    h.Width = h.Height = SIDE;
    const struct {
        int slot, bytesPerPixel;
    } runs[] = {{TPF_A8R8G8B8, 4}, {TPF_R5G6B5, 2}};
    for (const auto& run : runs) {
        h.Slots[run.slot].Offset = (uint32_t)s.size();
        h.Slots[run.slot].Levels = LEVELS;
        for (int i = 0; i < LEVELS; ++i) {
            int side = SIDE >> i;
            Put16(s, (uint32_t)side);
            Put16(s, (uint32_t)(side * run.bytesPerPixel));
            size_t at = s.size();
            s.resize(at + (size_t)side * side * run.bytesPerPixel);
            for (size_t k = at; k < s.size(); ++k)
                s[k] = (char)(k * 31 + i);
        }
    }
    h.AuxOffset = (uint32_t)s.size();
    h.AuxSize = 64;
    s.append(64, 'x');
    TexWriteHeader(h, reinterpret_cast<uint8_t*>(&s[0]));
    return s;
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

struct Destination {
    std::vector<uint8_t> Bytes;  // every level of the A8R8G8B8 chain, one after the other
    uint8_t Aux[64];
    size_t LevelAt(int level) const
    {
        size_t at = 0;
        for (int i = 0; i < level; ++i)
            at += (size_t)(SIDE >> i) * (SIDE >> i) * 4;
        return at;
    }
};

const bool ALL_SUPPORTED[TEX_SLOTS] = {true, true, true, true, true, true, true, true,
                                       true, true, true, true, true, true, true, true};

// The earlier way: the whole file into memory, checked, then copied.
bool LoadWhole(DFileSystem* fs, int reduce, Destination& d, uint64_t* bytesRead)
{
    DFile* f = fs->Open("big.tex", nullptr, true, false, nullptr, false, 256u << 20);
    if (!f || !f->Content) {
        CloseFile(f);
        return false;
    }
    *bytesRead = f->Size;
    DTexHeader header;
    DTexLevel levels[TEX_MAX_LEVELS];
    int slot = -1;
    bool ok = TexReadHeader(f->Content, f->Size, &header) &&
              (slot = TexChooseFileFormat(header, TexPixForms, ALL_SUPPORTED)) >= 0 &&
              TexCheckSlot(f->Content, f->Size, header, TexPixForms, slot, levels) && TexCheckAux(f->Size, header);
    for (int i = reduce; ok && i < header.Slots[slot].Levels; ++i) {
        uint8_t* to = d.Bytes.data() + d.LevelAt(i);
        for (uint32_t row = 0; row < levels[i].Rows; ++row)
            std::memcpy(to + (size_t)row * levels[i].RowSize,
                        f->Content + levels[i].DataOffset + (size_t)row * levels[i].RowSize, levels[i].RowSize);
    }
    if (ok)
        std::memcpy(d.Aux, f->Content + header.AuxOffset, header.AuxSize);
    CloseFile(f);
    return ok;
}

// The way the loader reads now: only what it keeps.
bool LoadPieces(DFileSystem* fs, int reduce, Destination& d, uint64_t* bytesRead)
{
    DFile* f = fs->Open("big.tex", nullptr, false, false, nullptr, false);
    if (!f)
        return false;
    DTexFileSource source(f);
    uint8_t head[TEX_HEADER_SIZE];
    DTexHeader header;
    DTexLevel levels[TEX_MAX_LEVELS];
    DTexBuffer scratch;
    int slot = -1;
    bool ok = source.ReadAt(0, head, sizeof head) && TexReadHeader(head, sizeof head, &header) &&
              (slot = TexChooseFileFormat(header, TexPixForms, ALL_SUPPORTED)) >= 0 &&
              TexWalkSlot(source, f->Size, header, TexPixForms, slot, levels) && TexCheckAux(f->Size, header);
    for (int i = reduce; ok && i < header.Slots[slot].Levels; ++i)
        ok = TexReadRows(source, levels[i], levels[i].Rows, levels[i].RowSize, d.Bytes.data() + d.LevelAt(i),
                         levels[i].RowSize, &scratch);
    ok = ok && source.ReadAt(header.AuxOffset, d.Aux, header.AuxSize);
    *bytesRead = source.BytesRead;
    CloseFile(f);
    return ok;
}

void Measure(const char* title, DFileSystem* fs, Destination& d)
{
    for (int reduce = 0; reduce <= 1; ++reduce) {
        double best[2] = {1e9, 1e9};
        uint64_t bytes[2] = {0, 0};
        for (int round = 0; round < ROUNDS; ++round) {
            // Interleaved, so that both see the same machine load.
            for (int way = 0; way < 2; ++way) {
                double t0 = Now();
                bool ok = way == 0 ? LoadWhole(fs, reduce, d, &bytes[0]) : LoadPieces(fs, reduce, d, &bytes[1]);
                double ms = (Now() - t0) * 1000.0;
                if (!ok) {
                    std::printf("  %s: load failed\n", title);
                    return;
                }
                if (ms < best[way])
                    best[way] = ms;
            }
        }
        std::printf("  %-22s MipReduce %d   whole file: %8.3f MB %7.2f ms   pieces: %8.3f MB %7.2f ms   "
                    "(%.2fx the bytes, %.2fx the time)\n",
                    title, reduce, bytes[0] / 1e6, best[0], bytes[1] / 1e6, best[1],
                    (double)bytes[1] / (double)bytes[0], best[1] / best[0]);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "hs_bench_texread";
    char saved[DPATH];
    OsGetCurrentFolder(saved, sizeof saved);
    OsCreateFolder(folder.c_str());
    if (!OsSetCurrentFolder(folder.c_str())) {
        std::printf("cannot use folder %s\n", folder.c_str());
        return 1;
    }
    std::string file = MakeFile();
    std::vector<HsArchiveEntry> entries(1);
    entries[0].Path = "big.tex";
    entries[0].Data = file;
    OsCreateFolder("loose");
    OsCreateFolder("packed");
    if (!WriteFile("loose/big.tex", file) || !WriteFile("packed/orvik_00.dat", HsArchive(entries))) {
        std::printf("cannot write the files\n");
        return 1;
    }

    Destination d;
    d.Bytes.resize(d.LevelAt(LEVELS));
    std::printf(".tex reading, %d x %d A8R8G8B8 (%d levels) + R5G6B5 run, file %.3f MB, best of %d rounds\n", SIDE,
                SIDE, LEVELS, file.size() / 1e6, ROUNDS);

    DFileSystem* loose = new DFileSystem;
    loose->Init(nullptr, nullptr);
    DStrCopy(loose->BaseFolder, sizeof loose->BaseFolder, "loose/");
    Measure("loose file", loose, d);
    delete loose;

    DFileSystem* packed = MountFileSystem("packed/", "");
    Measure("scrambled archive", packed, d);
    delete packed;

    OsDelete("loose/big.tex");
    OsDelete("packed/orvik_00.dat");
    OsSetCurrentFolder(saved);
    return 0;
}
