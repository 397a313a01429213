// libFuzzer target of the ship validation: any byte string that loads as a
// mesh is validated with the facts its ship object would have, so that set
// names, labels, counts and positions from a file cannot make the rules read
// or write outside what the mesh holds (dock tables, the sequence names, the
// cannon places).  The first byte picks which cannon meshes are loaded.
#include "vvalidate.h"

#include <cstddef>
#include <cstdint>

namespace {

struct FuzzHost : DMeshHost {
    uint8_t store[16];
    DTexture* GetTexture(const char*) override { return (DTexture*)store; }
};

struct CountingSink : VValidateSink {
    size_t characters = 0;
    int places = 0;
    void Finding(uint32_t, int, const char* text) override
    {
        while (*text++)
            ++characters;
    }
    void CannonPlace(DMesh*, const DMatrix& place, float scale, bool) override
    {
        places += place._44 != 0 && scale > 0;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzHost host;
    if (size < 1)
        return 0;
    MeshHost = &host;
    DMeshReadOptions options;
    DMesh* mesh = MeshFromMemory("fuzz", data + 1, size - 1, options);
    if (!mesh)
        return 0;
    VBoosterInfo boosters[64];
    VValidateInput in;
    in.Mesh = mesh;
    in.ItemCount = ValidateItemCount(*mesh);
    in.BoosterCount = ValidatePointBoosters(*mesh, boosters, 64);
    in.Boosters = boosters;
    in.BlinkLightCount = ValidateBlinkLightCount(*mesh);
    for (int k = 0; k < CANNON_KINDS; ++k)
        in.CannonMeshes[k] = data[0] & (1 << k) ? mesh : nullptr;
    CountingSink sink;
    VValidateResult result;
    VValidateMeshCore(in, sink, &result);
    delete mesh;
    return 0;
}
