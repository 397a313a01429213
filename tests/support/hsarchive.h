// A test-side archive writer, written from the archive layout alone (it
// shares no code with the reader): it builds archive files, raw node
// records for hand-damaged directories, and LZRW3-A block streams in
// memory.  Scrambling: the byte at position p is XORed with 0xA7 + p * 0x3B.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HsArchiveEntry {
    std::string Path;  // '\' or '/' separated; a trailing separator makes an empty folder
    std::string Data;
    bool Scrambled = true;
};

// The whole archive: magic, directory (folders in order of first mention,
// children in entry order) and the members' data in entry order.
std::string HsArchive(const std::vector<HsArchiveEntry>& entries, const std::string& magic = "orvik");

// XORs bytes that start at archive position `start` with the format's key.
std::string HsXor(std::string bytes, uint64_t start);

// One node record.  `nameLength` < 0 stores the name's real length.
std::string HsRecord(bool folder, const std::string& name, uint32_t offset, uint32_t size, bool scrambled,
                     uint32_t children = 0, int nameLength = -1);

// magic + directory + data, all scrambled.
std::string HsArchiveFromParts(const std::string& magic, const std::string& directory, const std::string& data);

// Block stream pieces: one block header with its packed bytes, and a block
// stored as a plain copy (flag byte 1).
std::string HsBlock(uint32_t rawSize, const std::string& packed);
std::string HsStoredBlock(const std::string& raw);

std::string HsU32(uint32_t v);
