// Tokenizer throughput: generates an 8 MB script tree (a main file that
// includes eight parts, each of which includes a shared block now and then,
// all written with CR LF line ends and '#' constants from a 1000-entry
// constants file), loads the constants, then tokenises the whole tree
// several times and prints tokens per second and MB per second of the best
// pass.  In a build with AddressSanitizer it also counts the heap
// allocations of a pass, which come only from opening include files.
//
//   bench_dtoken [data folder]     (default: bench_dtoken_data)
#include "dconst.h"
#include "dcore.h"
#include "dfile.h"
#include "dos.h"

#include <chrono>
#include <cstdio>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define HS_COUNT_ALLOCATIONS 1
#endif
#endif

namespace {

#ifdef _WIN32
const char Sep = '\\';
#else
const char Sep = '/';
#endif

const int ConstantCount = 1000;
const int PartCount = 8;
const size_t PartBytes = 1024 * 1024;

#ifdef HS_COUNT_ALLOCATIONS
volatile long Allocations;
void OnMalloc(const volatile void*, size_t) { ++Allocations; }
void OnFree(const volatile void*) {}
#endif

bool WriteText(const std::string& path, const std::string& text)
{
    DOsFile* f = OsCreateWrite(path.c_str());
    if (!f)
        return false;
    bool ok = OsWrite(f, text.data(), (uint32_t)text.size()) == text.size();
    OsClose(f);
    return ok;
}

// One block of a typical engine table: keywords, numbers of every form,
// strings, vectors, colours, '#' constants and both comment kinds.
void AppendBlock(std::string& out, unsigned n)
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "// effect %u\r\n"
                  "Effect %u\r\n{\r\n"
                  "    name \"flame_%u\"   texture 'effects\\fire%u.tex'\r\n"
                  "    color <1, 0.5, 0.25> size #CONST_%u speed %u.%u angle -45 flags 0x%X\r\n"
                  "    offset <#const_%u, 0.0, -2.5e1> /* tuned */ time 1.#INF count #%u\r\n"
                  "}\r\n",
                  n, n, n, n % 16, n % ConstantCount, n % 97, n % 10, n * 2654435761u,
                  (n * 7) % ConstantCount, n % 5);
    out += line;
}

// Counts the tokens of the whole tree.
uint64_t TokenisePass(const char* mainName)
{
    DFile* file = FileSystem->Open(mainName, nullptr, true);
    if (!file)
        return 0;
    uint64_t tokens = 0;
    char buffer[DFile::TOKEN_BUFFER];
    for (;;) {
        int kind = file->NextToken(buffer, false);
        if (kind == DFile::TOKEN_END)
            break;
        if (kind == DFile::TOKEN_INVALID)
            FatalError("bench_dtoken: invalid token in the generated script at \"%s\"", buffer);
        ++tokens;
    }
    CloseFile(file);
    return tokens;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder = argc > 1 ? argv[1] : "bench_dtoken_data";
    OsCreateFolder(folder.c_str());

    // The constants file: integers and fractions.
    std::string consts = "// generated constants\r\n";
    for (int i = 0; i < ConstantCount; ++i) {
        char line[64];
        if (i % 2)
            std::snprintf(line, sizeof line, "CONST_%d %d\r\n", i, i * 1000);
        else
            std::snprintf(line, sizeof line, "CONST_%d %d.%03d\r\n", i, i, (i * 37) % 1000);
        consts += line;
    }
    consts += "end\r\n";

    std::string shared;
    for (unsigned n = 0; n < 4; ++n)
        AppendBlock(shared, 900000 + n);

    std::string mainText = "// generated script tree\r\n";
    unsigned block = 0;
    uint64_t bytes = 0;  // what a pass reads, every include counted each time
    int opened = 1;
    for (int p = 0; p < PartCount; ++p) {
        std::string part;
        part.reserve(PartBytes + 4096);
        while (part.size() < PartBytes) {
            AppendBlock(part, block++);
            if (block % 500 == 0) {
                part += "#include \"shared.ini\"\r\n";
                bytes += shared.size();
                ++opened;
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "part%d.ini", p);
        if (!WriteText(folder + Sep + name, part)) {
            std::printf("cannot write %s\n", name);
            return 1;
        }
        mainText += "#include \"" + std::string(name) + "\"\r\n";
        bytes += part.size();
        ++opened;
    }
    bytes += mainText.size();
    if (!WriteText(folder + Sep + "consts.ini", consts) || !WriteText(folder + Sep + "shared.ini", shared) ||
        !WriteText(folder + Sep + "main.ini", mainText)) {
        std::printf("cannot write the script tree\n");
        return 1;
    }

    FileSystem = new DFileSystem;
    if (!FileSystem->Init(nullptr, nullptr))
        return 1;
    DStrCopy(FileSystem->BaseFolder, sizeof FileSystem->BaseFolder, (folder + Sep).c_str());

    auto t0 = std::chrono::steady_clock::now();
    LoadConstants("consts.ini");
    double constSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("constants: %zu loaded in %.2f ms\n", NamedConstants.size(), constSeconds * 1000);

    double best = 1e30;
    uint64_t tokens = 0;
    long allocations = -1;
    for (int pass = 0; pass < 5; ++pass) {
#ifdef HS_COUNT_ALLOCATIONS
        if (pass == 0)
            __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
        Allocations = 0;
#endif
        auto start = std::chrono::steady_clock::now();
        tokens = TokenisePass("main.ini");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
#ifdef HS_COUNT_ALLOCATIONS
        allocations = Allocations;
#endif
        if (seconds < best)
            best = seconds;
    }
    std::printf("script tree: %.2f MB read per pass from %d opened files\n", bytes / 1e6, opened);
    std::printf("tokens: %llu per pass, best of 5 passes %.3f s (loading included)\n",
                (unsigned long long)tokens, best);
    std::printf("throughput: %.2f million tokens/s, %.1f MB/s\n", tokens / best / 1e6, bytes / best / 1e6);
    if (allocations >= 0)
        std::printf("heap allocations in a pass: %ld for %d opened files (%.4f per token)\n",
                    allocations, opened, (double)allocations / (double)tokens);
    delete FileSystem;
    FileSystem = nullptr;
    return 0;
}
