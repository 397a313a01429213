// Scene object update speed: one frame over a tree of 4000 objects, once
// when nothing moved (the bitwise comparison only) and once when every root
// moved (every world matrix recomputed).  Prints figures only.
#include "sobject.h"
#include "sscene.h"

#include <chrono>
#include <cstdio>

namespace {

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 40 roots, each with 9 children, each with 10 grandchildren: 4000 objects.
void Build(SScene* scene)
{
    for (int r = 0; r < 40; ++r) {
        SObject* root = new SObject;
        root->Init(scene, nullptr, OBJ_SHIP);
        root->Local = Translation({(float)r, 0, 0});
        for (int c = 0; c < 9; ++c) {
            SObject* child = new SObject;
            child->Init(scene, root, OBJ_MESH_ITEM);
            child->Local = RotationY(0.1f * (float)c);
            for (int g = 0; g < 10; ++g) {
                SObject* grand = new SObject;
                grand->Init(scene, child, OBJ_MESH_ITEM);
                grand->Local = Translation({0, (float)g, 0});
            }
        }
    }
}

void Frame(SScene* scene)
{
    for (SObject* o = scene->Objects->head; o; o = o->SceneNext)
        o->Update(0.02f);
}

}  // namespace

int main()
{
    SScene scene{};
    if (!scene.CreateLists())
        return 1;
    Build(&scene);
    Frame(&scene);
    const int frames = 2000;
    double t0 = Now();
    for (int f = 0; f < frames; ++f)
        Frame(&scene);
    double still = (Now() - t0) / frames;
    t0 = Now();
    for (int f = 0; f < frames; ++f) {
        for (SObject* o = scene.Objects->head; o; o = o->SceneNext)
            if (!o->Parent)
                o->Local._42 = (float)(f & 1);
        Frame(&scene);
    }
    double moving = (Now() - t0) / frames;
    std::printf("objects %d\n", scene.Objects->count);
    std::printf("frame, nothing moved: %.1f us (%.1f ns per object)\n", still * 1e6,
                still * 1e9 / scene.Objects->count);
    std::printf("frame, every root moved: %.1f us (%.1f ns per object)\n", moving * 1e6,
                moving * 1e9 / scene.Objects->count);
    scene.DestroyAll();
    return 0;
}
