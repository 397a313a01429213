// Test-side archive writer; see hsarchive.h.
#include "hsarchive.h"

namespace {

// One path component. Entry indexes the entries vector and stays -1 for folders; Children keeps
// the order of first mention.
struct Node {
    std::string Name;
    bool Folder = true;
    int Entry = -1;
    std::vector<Node> Children;
};

// Finds or appends a child. Name and kind must both match, so a file and a folder may share a
// name. A later append to the same parent can move its children, so the reference is short-lived.
Node& Child(Node& parent, const std::string& name, bool folder)
{
    for (Node& c : parent.Children)
        if (c.Name == name && c.Folder == folder)
            return c;
    parent.Children.push_back(Node());
    Node& c = parent.Children.back();
    c.Name = name;
    c.Folder = folder;
    return c;
}

// Depth first, parent before children: a folder's record gives its direct child count, then the
// children's records follow. The unnamed root comes first.
void Write(const Node& n, const std::vector<uint32_t>& offsets, const std::vector<HsArchiveEntry>& entries,
           std::string& out)
{
    if (n.Folder) {
        out += HsRecord(true, n.Name, 0, 0, false, (uint32_t)n.Children.size());
        for (const Node& c : n.Children)
            Write(c, offsets, entries, out);
    } else {
        const HsArchiveEntry& e = entries[n.Entry];
        out += HsRecord(false, n.Name, offsets[n.Entry], (uint32_t)e.Data.size(), e.Scrambled);
    }
}

} // namespace

std::string HsU32(uint32_t v)
{
    std::string s(4, 0);
    for (int i = 0; i < 4; ++i)
        s[i] = (char)(v >> (8 * i));
    return s;
}

std::string HsXor(std::string bytes, uint64_t start)
{
    // The key is cut to a byte: position 2 gives 0xA7 + 0x76 = 0x11D, so 0x1D. Applying it twice
    // with the same start restores the bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (char)(bytes[i] ^ (uint8_t)(0xA7 + (start + i) * 0x3B));
    return bytes;
}

std::string HsRecord(bool folder, const std::string& name, uint32_t offset, uint32_t size, bool scrambled,
                     uint32_t children, int nameLength)
{
    uint32_t length = nameLength < 0 ? (uint32_t)name.size() : (uint32_t)nameLength;
    std::string r;
    r += (char)(folder ? 1 : 0);
    r += (char)(length & 0xFF);
    r += (char)(length >> 8);
    r += name;
    r += HsU32(offset);
    r += HsU32(size);
    r += (char)(scrambled ? 1 : 0);
    if (folder)
        r += HsU32(children);
    return r;
}

std::string HsArchive(const std::vector<HsArchiveEntry>& entries, const std::string& magic)
{
    Node root;
    std::vector<uint32_t> offsets;
    uint32_t offset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& path = entries[i].Path;
        Node* at = &root;
        size_t start = 0;
        for (;;) {
            size_t cut = path.find_first_of("\\/", start);
            if (cut == std::string::npos) {
                // After a trailing separator nothing is left, so only the folders are made.
                if (start < path.size()) {
                    Node& file = Child(*at, path.substr(start), false);
                    // A repeated path reuses the node, and the last entry wins; the earlier data
                    // still takes up room.
                    file.Entry = (int)i;
                }
                break;
            }
            at = &Child(*at, path.substr(start, cut - start), true);
            start = cut + 1;
        }
        // Counted from the start of the data, not of the archive: sizes 3 and 5 give offsets 0 and
        // 3. Pushed for every entry, to stay parallel with entries.
        offsets.push_back(offset);
        offset += (uint32_t)entries[i].Data.size();
    }
    std::string directory;
    Write(root, offsets, entries, directory);
    std::string head = HsXor(magic + directory, 0);
    uint64_t position = head.size();
    for (const HsArchiveEntry& e : entries) {
        head += e.Scrambled ? HsXor(e.Data, position) : e.Data;
        // Plain members advance the position too, since the key depends on it.
        position += e.Data.size();
    }
    return head;
}

std::string HsArchiveFromParts(const std::string& magic, const std::string& directory, const std::string& data)
{
    return HsXor(magic + directory + data, 0);
}

std::string HsBlock(uint32_t rawSize, const std::string& packed)
{
    return "BBBB" + HsU32(rawSize) + HsU32((uint32_t)packed.size()) + packed;
}

std::string HsStoredBlock(const std::string& raw)
{
    // The explicit length 4 keeps the zero bytes; three raw bytes give a packed size of 7.
    return HsBlock((uint32_t)raw.size(), std::string("\1\0\0\0", 4) + raw);
}
