// The archive directory: a tree of node records read depth-first from the
// (de-scrambled) bytes after the magic, and the lookup of a path in it.
//
// Nothing in a directory is trusted.  A record is refused when it does not
// fit in the bytes the source has left, when its name is longer than the
// 259 characters of a name field or holds a zero byte, when a folder claims
// more children than the bytes left could hold (every record takes at least
// RECORD_MIN bytes), or when folders nest deeper than MAX_DEPTH.  Once the
// tree is read, MembersFit checks every file member against the data area,
// with offset plus size summed in 64 bits so that no sum can wrap.
#include "dfile.h"

#include <cstring>

DArchiveNode::~DArchiveNode()
{
    FreeTree();
}

void DArchiveNode::FreeTree()
{
    delete[] Children;
    Children = nullptr;
    ChildCount = 0;
    delete[] Name;
    Name = nullptr;
    IsDir = 0;
    Offset = Size = 0;
    Scrambled = 0;
}

bool DArchiveNode::Read(DArchiveSource& source, int depth)
{
    if (depth > MAX_DEPTH)
        return false;
    uint8_t head[3];
    if (source.Remaining() < RECORD_MIN || source.ReadBytes(head, 3) != 3)
        return false;
    IsDir = head[0];
    uint32_t length = head[1] | ((uint32_t)head[2] << 8);
    uint32_t tail = 9 + (IsDir ? 4 : 0);  // offset, size, flag [, child count]
    if (length > MAX_NAME || source.Remaining() < (uint64_t)length + tail)
        return false;
    Name = new char[length + 1];
    if (!Name || source.ReadBytes(Name, length) != length)
        return false;
    Name[length] = 0;
    if (std::memchr(Name, 0, length))
        return false;
    uint8_t fields[13];
    if (source.ReadBytes(fields, tail) != tail)
        return false;
    Offset = ArchiveU32(fields);
    Size = ArchiveU32(fields + 4);
    Scrambled = fields[8];
    if (!IsDir)
        return true;
    uint32_t count = ArchiveU32(fields + 9);
    if (count == 0)
        return true;
    if (count > (uint32_t)INT32_MAX || count > source.Remaining() / RECORD_MIN)
        return false;
    Children = new DArchiveNode[count];
    if (!Children)
        return false;
    ChildCount = (int)count;
    for (uint32_t i = 0; i < count; ++i) {
        Children[i].Parent = this;
        if (!Children[i].Read(source, depth + 1))
            return false;
    }
    return true;
}

bool DArchiveNode::MembersFit(uint64_t dataSize) const
{
    if (!IsDir)
        return (uint64_t)Offset + Size <= dataSize;
    for (int i = 0; i < ChildCount; ++i)
        if (!Children[i].MembersFit(dataSize))
            return false;
    return true;
}

DArchiveNode* DArchiveNode::Find(const char* path)
{
    if (!path || std::strlen(path) > MAX_NAME)
        return nullptr;
    DArchiveNode* node = this;
    for (const char* p = path; *p;) {
        const char* end = p;
        while (*end && *end != '\\' && *end != '/')
            ++end;
        size_t n = (size_t)(end - p);
        if (n) {
            if (!node->IsDir)
                return nullptr;
            if (n == 2 && p[0] == '.' && p[1] == '.') {
                node = node->Parent;
                if (!node)
                    return nullptr;
            } else if (!(n == 1 && p[0] == '.')) {
                DArchiveNode* found = nullptr;
                for (int i = 0; i < node->ChildCount && !found; ++i) {
                    const char* name = node->Children[i].Name;
                    if (name && DStrNICmp(name, p, n) == 0 && name[n] == 0)
                        found = &node->Children[i];
                }
                if (!found)
                    return nullptr;
                node = found;
            }
        }
        p = *end ? end + 1 : end;
    }
    return node;
}
