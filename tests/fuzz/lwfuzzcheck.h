// The property both converter fuzz targets check: a conversion that
// succeeds writes bytes the engine's mesh reader loads, and one that fails
// says why.  Either way the converter is released.
#pragma once

#include "dmesh.h"
#include "lwconvert.h"

#include <cstdlib>

inline void LwFuzzConvert(LwConverter* c, const char* path)
{
    if (c->Convert(path)) {
        size_t n = 0;
        uint8_t* bytes = c->WriteMeshMemory(&n);
        DMeshReadOptions options;
        DMesh* mesh = bytes ? MeshFromMemory("fuzz", bytes, n, options) : nullptr;
        if (!mesh)
            abort();
        delete mesh;
        delete[] bytes;
    } else if (!c->Message[0]) {
        abort();
    }
    c->Release();
    delete c;
}
