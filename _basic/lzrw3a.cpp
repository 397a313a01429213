// LZRW3-A, the compressor and the decompressor.
//
// The hash table holds 4096 pointers into the history, in 512 sets of 8.
// The compressor hashes the next three bytes to a set, takes the longest
// match (3 to 18 bytes, the first entry wins a tie) among the set's eight
// entries and sends either a literal byte or a copy item naming the entry by
// its 12-bit index.  The decompressor never hashes a copy (the index tells it
// the set) but must hash literals itself, which it can only do once the two
// bytes after a literal are known; so both sides keep up to two literals
// pending and insert them in the same order, and both overwrite the entry
// chosen by one cycle counter that runs through 0..7 across all sets.
// Every entry starts pointing at the text "123456789012345678".
//
// The published compressor checks for output overrun once per group of 16
// items; here a final check also stores the block as a copy when the
// compressed form came out longer than the copy form.  The decompressor
// checks every item against the input it has and the room it was given, so
// a corrupt block fails instead of running past either buffer.
#include "lzrw3a.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t StartText[] = "123456789012345678";

enum : uint32_t {
    MAX_RAW_ITEM = 18,
    MAX_RAW_GROUP = 16 * MAX_RAW_ITEM,
    DEPTH_BITS = 3,
    DEPTH_MASK = (1u << DEPTH_BITS) - 1,
    TOPWORD = 0xFFFF0000u,
};

typedef const uint8_t* Entry;

Entry* TableOf(void* work)
{
    uintptr_t p = ((uintptr_t)work + 15) & ~(uintptr_t)15;
    Entry* table = (Entry*)p;
    for (uint32_t i = 0; i < LZRW3A_TABLE_LENGTH; ++i)
        table[i] = StartText;
    return table;
}

inline uint32_t SetBase(const uint8_t* p)
{
    return Lzrw3aSet(p) << DEPTH_BITS;
}

void StoreCopy(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength)
{
    destination[0] = LZRW3A_FLAG_COPY;
    destination[1] = destination[2] = destination[3] = 0;
    if (length)
        std::memcpy(destination + LZRW3A_FLAG_BYTES, source, length);
    *outLength = length + LZRW3A_FLAG_BYTES;
}

} // namespace

void Lzrw3aCompress(void* work, const uint8_t* source, uint32_t length, uint8_t* destination,
                    uint32_t* outLength)
{
    Entry* hash = TableOf(work);
    uint32_t cycle = 0;
    auto update = [&](Entry* set, Entry position) {
        set[cycle++] = position;
        cycle &= DEPTH_MASK;
    };

    uint8_t* d = destination;
    *d++ = LZRW3A_FLAG_COMPRESS;
    *d++ = 0;
    *d++ = 0;
    *d++ = 0;
    uint8_t* controlAt = d;
    d += 2;
    uint32_t control = TOPWORD;

    // The literal buffer: the sets of the youngest and second youngest
    // literals whose positions are not yet in the table.
    Entry* pending1 = nullptr;
    Entry* pending2 = nullptr;
    uint32_t s = 0;

    for (;;) {
        if ((uint64_t)(d - destination) > length) {
            StoreCopy(source, length, destination, outLength);
            return;
        }
        uint32_t unroll = 16;
        if ((uint64_t)s + MAX_RAW_GROUP > length) {
            unroll = 1;
            if ((uint64_t)s + MAX_RAW_ITEM > length) {
                if (s == length)
                    break;
                // Close to the end every byte is a literal and the table is
                // left alone: no copy item can follow that would use it.
                *d++ = source[s++];
                control &= 0xFFFEFFFFu;
                control >>= 1;
                unroll = 0;
            }
        }
        for (; unroll; --unroll) {
            const uint8_t* ziv = source + s;
            uint32_t index = SetBase(ziv);
            Entry* set = hash + index;
            uint32_t bestLength = 0, bestSlot = 0;
            for (uint32_t k = 0; k <= DEPTH_MASK; ++k) {
                const uint8_t* p = set[k];
                // Only matches of 3 or more count.
                if (p[0] != ziv[0] || p[1] != ziv[1] || p[2] != ziv[2])
                    continue;
                uint32_t n = 3;
                while (n < MAX_RAW_ITEM && p[n] == ziv[n])
                    ++n;
                if (n > bestLength) {
                    bestLength = n;
                    bestSlot = k;
                    if (n == MAX_RAW_ITEM)
                        break;  // no later entry can be longer
                }
            }
            if (bestLength >= 3) {
                uint32_t entry = index + bestSlot;
                *d++ = (uint8_t)(((entry & 0xF00) >> 4) | (bestLength - 3));
                *d++ = (uint8_t)(entry & 0xFF);
                // The copy brings the context bytes the pending literals
                // were waiting for.
                if (pending1) {
                    if (pending2) {
                        update(pending2, ziv - 2);
                        pending2 = nullptr;
                    }
                    update(pending1, ziv - 1);
                    pending1 = nullptr;
                }
                update(set, ziv);
                s += bestLength;
            } else {
                *d++ = *ziv;
                ++s;
                control &= 0xFFFEFFFFu;
                if (pending1) {
                    if (pending2)
                        update(pending2, ziv - 2);
                    pending2 = pending1;
                }
                pending1 = set;
            }
            control >>= 1;
        }
        if ((control & TOPWORD) == 0) {
            controlAt[0] = (uint8_t)(control & 0xFF);
            controlAt[1] = (uint8_t)((control >> 8) & 0xFF);
            controlAt = d;
            d += 2;
            control = TOPWORD;
        }
    }

    while (control & TOPWORD)
        control >>= 1;
    controlAt[0] = (uint8_t)(control & 0xFF);
    controlAt[1] = (uint8_t)((control >> 8) & 0xFF);
    if (controlAt + 2 == d)
        d -= 2;  // the last group holds no item
    if ((uint64_t)(d - destination) > (uint64_t)length + LZRW3A_FLAG_BYTES) {
        StoreCopy(source, length, destination, outLength);
        return;
    }
    *outLength = (uint32_t)(d - destination);
}

bool Lzrw3aDecompress(void* work, const uint8_t* source, uint32_t length, uint8_t* destination,
                      uint32_t capacity, uint32_t* outLength)
{
    *outLength = UINT32_MAX;
    if (length < LZRW3A_FLAG_BYTES)
        return false;
    if (source[0] == LZRW3A_FLAG_COPY) {
        uint32_t n = length - LZRW3A_FLAG_BYTES;
        if (n > capacity)
            return false;
        if (n)
            std::memcpy(destination, source + LZRW3A_FLAG_BYTES, n);
        *outLength = n;
        return true;
    }

    Entry* hash = TableOf(work);
    uint32_t cycle = 0;
    auto update = [&](uint32_t base, Entry position) {
        hash[base + cycle++] = position;
        cycle &= DEPTH_MASK;
    };

    const uint8_t* p = source + LZRW3A_FLAG_BYTES;
    const uint8_t* end = source + length;
    uint8_t* d = destination;
    uint8_t* const dEnd = destination + capacity;
    uint32_t control = 1;
    uint32_t literals = 0;

    while (p != end) {
        if (control == 1) {
            if (end - p < 2)
                return false;
            control = 0x10000u | p[0] | ((uint32_t)p[1] << 8);
            p += 2;
            continue;
        }
        if (control & 1) {
            if (end - p < 2)
                return false;
            uint32_t lengthMinus3 = p[0];
            uint32_t index = ((lengthMinus3 & 0xF0) << 4) | p[1];
            p += 2;
            uint32_t n = (lengthMinus3 & 0xF) + 3;
            if ((size_t)(dEnd - d) < n)
                return false;
            // Entries only ever point at the start text or at output that is
            // already written, and the copy runs forward, so an overlapping
            // copy reads bytes it has just written.
            const uint8_t* from = hash[index];
            uint8_t* ziv = d;
            if (from == StartText || (uintptr_t)from + n <= (uintptr_t)d) {
                std::memcpy(d, from, n);
            } else {
                for (uint32_t i = 0; i < n; ++i)
                    d[i] = from[i];
            }
            d += n;
            if (literals > 0) {
                const uint8_t* r = ziv - literals;
                update(SetBase(r), r);
                if (literals == 2) {
                    ++r;
                    update(SetBase(r), r);
                }
                literals = 0;
            }
            update(index & ~DEPTH_MASK, ziv);
        } else {
            if (d == dEnd)
                return false;
            *d++ = *p++;
            if (++literals == 3) {
                const uint8_t* r = d - 3;
                update(SetBase(r), r);
                literals = 2;
            }
        }
        control >>= 1;
    }
    *outLength = (uint32_t)(d - destination);
    return true;
}

bool Lzrw3a(int action, const uint8_t* source, uint32_t length, uint8_t* destination,
            uint32_t capacity, uint32_t* outLength)
{
    *outLength = 0;
    if (action != LZRW3A_COMPRESS && action != LZRW3A_DECOMPRESS)
        return false;
    if (action == LZRW3A_COMPRESS && (uint64_t)capacity < (uint64_t)length + LZRW3A_OVERRUN)
        return false;
    void* work = std::malloc(LZRW3A_WORK_SIZE);
    if (!work)
        return false;
    bool ok = true;
    if (action == LZRW3A_COMPRESS)
        Lzrw3aCompress(work, source, length, destination, outLength);
    else
        ok = Lzrw3aDecompress(work, source, length, destination, capacity, outLength);
    std::free(work);
    return ok;
}
