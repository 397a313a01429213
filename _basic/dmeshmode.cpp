// The choices behind mesh drawing that need no device: which level-of-detail
// group a part draws, which render mode a surface takes, and how a surface
// blends and writes depth.  The device half (dmeshdraw.cpp) only turns these
// answers into states, so that they can be tested as plain tables.
#include "dmesh.h"

DMeshGlowTarget* MeshGlowTarget;

DMeshLod* DMeshPart::ChooseGroup(float distance, float relativeSize, int forced) const
{
    DMeshLod* g = Groups.tail;
    if (!g)
        return nullptr;
    if (forced > 0) {
        for (int i = 1; i < forced && g->prev; ++i)
            g = g->prev;
        return g;
    }
    // Groups run from the coarsest to the finest.
    for (DMeshLod* c = Groups.head; c; c = c->next)
        if (RelativeDetail ? c->RelativeDetail >= relativeSize : c->Threshold <= distance)
            return c;
    return g;
}

DTexture* DMeshSurface::DrawnTexture() const
{
    if (TextureSlot >= 0 && TextureSlot < MESH_TEXTURE_SLOTS && Mesh)
        return Mesh->MeshTextures[TextureSlot];
    return Texture;
}

int DMeshSurface::ChooseMode(bool shader, bool glowPass) const
{
    bool textured = DrawnTexture() != nullptr;
    if (shader) {
        if (!textured)
            return MESH_MODE_UNTEXTURED;
        return Mesh && Mesh->Bump && BumpTexture ? MESH_MODE_BUMP : MESH_MODE_TEXTURED;
    }
    if (Reflective && !glowPass && Mesh && Mesh->EnvironmentCube)
        return MESH_MODE_ENVIRONMENT;
    return MESH_MODE_FIXED;
}

DMeshBlend MeshSurfaceBlend(int blendKind, float fileAlpha, float alpha, int passBits, bool shadowedPass)
{
    DMeshBlend b;
    if ((passBits & 3) == 0)
        return b;  // no depth writes, blending as it was
    b.SetBlend = true;
    if (blendKind != 0 || alpha < 1.0f) {
        b.Blended = true;
        if (blendKind == 1) {
            b.AlphaTest = true;
            b.AlphaRef = 0x80;
            b.Preset = 0;
        } else {
            b.Preset = blendKind == 3 ? 4 : 1;
        }
    } else if (passBits & 2) {
        b.AlphaTest = true;
        b.AlphaRef = 0;
        b.Preset = 1;
    }
    b.ZWrite = !(passBits & 2) && !shadowedPass && ((blendKind == 0 && fileAlpha == 1.0f) || blendKind == 1);
    return b;
}
