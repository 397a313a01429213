// Builds a key track from the bytes (up to 64 keys with any shape and any
// behaviours, times non-decreasing, moderate values) and evaluates it at
// times in and around its range: the result must be finite, and every call
// must end.
#include "lwobject.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
struct Bytes {
    const uint8_t* p;
    size_t n;
    int Take()
    {
        if (!n)
            return 0;
        --n;
        return *p++;
    }
    int Signed() { return (int8_t)Take(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    LwKey keys[64];
    std::memset(keys, 0, sizeof keys);
    LwKeyTrack track{};
    int count = in.Take() % 65;
    track.Before = in.Take() % 8;
    track.After = in.Take() % 8;
    float time = in.Signed() / 16.0f;
    for (int i = 0; i < count; ++i) {
        LwKey& k = keys[i];
        time += (in.Take() % 32) / 64.0f;  // equal times are allowed
        k.Time = time;
        k.Value = in.Signed() * 4.0f;
        k.Shape = in.Take() % 7;
        k.Tension = in.Signed() / 32.0f;
        k.Continuity = in.Signed() / 32.0f;
        k.Bias = in.Signed() / 32.0f;
        for (float& p : k.Params)
            p = in.Signed() / 8.0f;
        k.prev = i ? &keys[i - 1] : nullptr;
        k.next = i + 1 < count ? &keys[i + 1] : nullptr;
    }
    track.Keys = count ? keys : nullptr;
    track.KeyCount = count;
    for (int j = 0; j < 8; ++j) {
        float t = (float)(int16_t)(in.Take() << 8 | in.Take()) / 64.0f;
        float v = LwKeyTrack::Evaluate(&track, t);
        if (!std::isfinite(v))
            abort();
    }
    return 0;
}
