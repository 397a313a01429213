// The named-constants table and its file format: pairs of an identifier and
// a number in the tokenizer's syntax (comments and includes allowed),
// optionally closed by "end".  A value may itself be a '#' name defined
// earlier.
#include "dconst.h"

#include "dfile.h"

#include <cstdlib>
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

void ReadConstants(DFile* file)
{
    char name[DFile::TOKEN_BUFFER];
    char value[DFile::TOKEN_BUFFER];
    for (;;) {
        file->ReadIdentifier(name, nullptr, true);
        if (!name[0] || DStrICmp(name, "end") == 0)
            return;
        // A name at the end of the text, with no value, is dropped.
        int kind = file->NextToken(value, false);
        if (kind == DFile::TOKEN_END)
            return;
        if (kind != DFile::TOKEN_INTEGER && kind != DFile::TOKEN_FLOAT)
            file->InputError("Not a float");
        DefineConstant(name, (float)std::strtod(value, nullptr));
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
