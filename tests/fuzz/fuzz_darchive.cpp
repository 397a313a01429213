// The archive directory on arbitrary bytes: parsed straight from memory,
// and as a whole archive file mounted with DFileSystem::Init, after which
// every member found is opened and read to its end.
#include "dfile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct MemorySource : DArchiveSource {
    const uint8_t* Bytes;
    size_t Size, At = 0;
    MemorySource(const uint8_t* b, size_t n) : Bytes(b), Size(n) {}
    uint32_t ReadBytes(void* destination, uint32_t n) override
    {
        size_t m = n < Size - At ? n : Size - At;
        std::memcpy(destination, Bytes + At, m);
        At += m;
        return (uint32_t)m;
    }
    uint64_t Remaining() override { return Size - At; }
};

void ReadMembers(DFileSystem* fs, DArchiveNode* node, std::string path, int depth)
{
    if (depth > 8)
        return;
    for (int i = 0; i < node->ChildCount && i < 64; ++i) {
        DArchiveNode& c = node->Children[i];
        std::string name = path + c.Name;
        if (c.IsDir) {
            ReadMembers(fs, &c, name + "\\", depth + 1);
            continue;
        }
        if (fs->Find(name.c_str()) == nullptr)
            continue;  // an earlier entry of the same name shadows it
        DFile* f = fs->OpenWithSearchPath(name.c_str(), nullptr, (i & 1) != 0, false, nullptr, false, 0);
        if (!f)
            continue;
        char buffer[4096];
        uint64_t total = 0;
        while (uint32_t n = f->Read(buffer, sizeof buffer))
            total += n;
        if (total != f->Size)
            std::abort();
        CloseFile(f);
    }
}

std::string ArchivePath()
{
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/hs_fuzz_darchive_%d.dat", (int)getpid());
    return path;
}

// Removes the scratch archive when the fuzzer exits.
struct Cleanup {
    ~Cleanup() { unlink(ArchivePath().c_str()); }
} cleanup;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    {
        MemorySource source(data, size);
        DArchiveNode* root = new DArchiveNode;
        if (root->Read(source))
            root->MembersFit(source.Remaining());
        delete root;
    }
    // As a file: the first byte chooses between the bytes as they are and
    // the bytes scrambled with the archive key behind a correct magic.
    std::string bytes;
    if (size && (data[0] & 1)) {
        bytes.assign("orvik");
        bytes.append((const char*)data + 1, size - 1);
        ArchiveXor((uint8_t*)&bytes[0], (uint32_t)bytes.size(), 0);
    } else {
        bytes.assign((const char*)data, size);
    }
    std::string path = ArchivePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    DFileSystem* fs = new DFileSystem;
    if (fs->Init(path.c_str(), "orvik"))
        ReadMembers(fs, fs, "", 0);
    delete fs;
    return 0;
}
