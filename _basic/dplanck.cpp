// Loading the black-body colour table "universe\engine\planck.col" through
// the virtual file system.  Kept apart from dmath.cpp so that the pure math
// links without the file system.
#include "dfile.h"
#include "dmath.h"

bool LoadPlanckTable(const char* searchPath)
{
    if (!searchPath)
        return true;
    if (!FileSystem)
        return false;
    DFile* file = FileSystem->Open("universe\\engine\\planck.col", searchPath);
    if (!file)
        return false;
    // Up to the table's size; a shorter file leaves the remaining entries black.
    uint8_t* bytes = new uint8_t[PLANCK_BYTES];
    if (!bytes) {
        CloseFile(file);
        return false;
    }
    uint32_t n = file->Read(bytes, PLANCK_BYTES);
    CloseFile(file);
    bool ok = SetPlanckTable(bytes, n);
    delete[] bytes;
    return ok;
}
