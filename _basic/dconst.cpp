// The named-constants table and its file format: pairs of an identifier and
// a number in the tokenizer's syntax (comments and includes allowed),
// optionally closed by "end".  A value may itself be a '#' name defined
// earlier.
#include "dconst.h"

#include "dfile.h"

#include <cstring>

DConstantTable NamedConstants;

namespace {
const size_t NameCapacity = 256;  // 255 characters and the terminator
} // namespace

bool FindConstant(const char* name, float* value)
{
    auto found = NamedConstants.find(DNameKey::Borrow(name));
    if (found == NamedConstants.end())
        return false;
    *value = found->second;
    return true;
}

bool DefineConstant(const char* name, float value)
{
    char cut[NameCapacity];
    char clean[NameCapacity];
    DStrCopy(cut, sizeof cut, name);
    SanitizeIdentifier(clean, cut);
    if (NamedConstants.count(DNameKey::Borrow(clean)))
        FatalError("Constant \"%s\" already defined", clean);
    DNameKey key = DNameKey::Copy(clean);
    DASSERT(key.Text != nullptr);
    NamedConstants.emplace(std::move(key), value);
    return true;
}

namespace {

// True when the read position has reached the end of the text: of the file
// and of every include it is reading (an include that ends right after a
// name still leaves the rest of its includer to read).
bool AtEndOfText(const DFile* file)
{
    for (; file; file = file->Include)
        if (file->Position < file->Size)
            return false;
    return true;
}

} // namespace

void ReadConstants(DFile* file)
{
    char name[DFile::TOKEN_BUFFER];
    for (;;) {
        file->ReadIdentifier(name, nullptr, true);
        // A name directly at the end of the text, with no value, is dropped;
        // a name followed by anything else (even blanks) needs its value.
        if (!name[0] || AtEndOfText(file) || DStrICmp(name, "end") == 0)
            return;
        DefineConstant(name, file->ReadFloat(false));
    }
}

void LoadConstants(const char* fileName)
{
    if (!FileSystem)
        return;
    DFile* file = FileSystem->Open(fileName, nullptr, true);
    if (!file)
        return;
    if (!file->Content)
        file->Size = 0;
    ReadConstants(file);
    CloseFile(file);
}
