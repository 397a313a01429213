// Scene objects: links, reference counts and the world-matrix rule.
#include "sobject.h"

#include "dcore.h"
#include "sscene.h"

#include <cstring>

// Keeps scene objects in two structures at once, the scene's flat object list and a tree of
// parents and children, and derives each World matrix from Local and the parent. Init links an
// object into both, InitTree and DrawTree walk the tree from the parent down, and the destructor
// unlinks it and destroys its children. Update reads the parent's World and WorldChanged, so
// parents have to be updated before their children.
SObject::~SObject()
{
    if (Volume) {
        delete Volume;
        Volume = nullptr;
    }
    DestroyListAndElements(Children);
    if (Parent && Parent->Children)
        Parent->Children->Remove(this);
    Parent = nullptr;
    if (Scene && Scene->Objects) {
        Scene->Objects->Remove(this);
        Scene->ListChanged = 1;
    }
}

int32_t SObject::Release()
{
    int32_t count = --RefCount;
    // The count is held in a local because the object may be gone when it is returned.
    if (count <= 0)
        delete this;
    return count;
}

bool SObject::IsSelfOrAncestor(const SObject* other) const
{
    for (const SObject* p = this; p; p = p->Parent)
        if (p == other)
            return true;
    return false;
}

void SObject::SetParent(SObject* parent)
{
    // A parent below this object (or the object itself) would close a loop
    // in the tree, which every walk of it would then follow forever.
    if (parent && parent->IsSelfOrAncestor(this))
        return;
    // Leaves the old parent's list first, so that the object is never linked in two lists.
    if (Parent && Parent->Children)
        Parent->Children->Remove(this);
    Parent = parent;
    if (!parent)
        return;
    if (!parent->Children) {
        parent->Children = new ChildList;
        if (!parent->Children)
            FatalError("Out of memory for a child list");
    }
    parent->Children->AddTail(this);
}

bool SObject::Init()
{
    return true;
}

bool SObject::Init(SScene* scene, SObject* parent, int32_t typeId)
{
    // A second Init moves the object instead of linking it twice.
    if (Scene && Scene->Objects)
        Scene->Objects->Remove(this);
    if (Parent && Parent->Children)
        Parent->Children->Remove(this);
    Parent = nullptr;
    Device = scene->Device;
    Scene = scene;
    if (scene->Objects)
        scene->Objects->AddTail(this);
    // A parent that would close a loop is ignored, and the object becomes a root.
    if (parent && !parent->IsSelfOrAncestor(this)) {
        Parent = parent;
        if (!parent->Children)
            parent->Children = new ChildList;
        if (!parent->Children)
            FatalError("Out of memory for a child list");
        parent->Children->AddTail(this);
    }
    if (!Children) {
        Children = new ChildList;
        if (!Children)
            FatalError("Out of memory for a child list");
    }
    TypeId = typeId;
    ++scene->ObjectCounter;
    Id = (uint32_t)scene->ObjectCounter | OBJECT_ID_BASE;
    Size = 1.0f;
    ProjectedSize = 1.0f;
    Alpha = 1.0f;
    Visible = 1;
    Active = 1;
    Color = DColor{1.0f, 1.0f, 1.0f, 1.0f};
    return true;
}

// Initializes an object before its children and stops at the first failure; objects already done
// stay as they are.
bool SObject::InitTree()
{
    if (!Init())
        return false;
    if (Children)
        for (SObject* c = Children->head; c; c = c->SiblingNext)
            if (!c->InitTree())
                return false;
    return true;
}

// PrepareRender decides Visible, so it runs first. A hidden object hides its whole subtree.
void SObject::DrawTree()
{
    PrepareRender();
    if (!Visible)
        return;
    Draw();
    if (Children)
        for (SObject* c = Children->head; c; c = c->SiblingNext)
            c->DrawTree();
}

void SObject::Update(float)
{
    // Bitwise: 0.0 and -0.0 differ, and a NaN equals itself.
    bool changed = ForceUpdate || NotifyTransform || (Parent && Parent->WorldChanged) ||
                   UseParentMatrix != PrevUseParentMatrix ||
                   std::memcmp(&Local, &PrevLocal, sizeof(DMatrix)) != 0;
    // Written even when nothing changed, since children read it to decide whether they must
    // follow.
    WorldChanged = changed;
    if (!changed)
        return;
    if (UseParentMatrix) {
        World = Parent ? Parent->World : IDENTITY_MATRIX;
        Scaled = 0;
    } else {
        World = Parent ? Local * Parent->World : Local;
        // An all-zero matrix would collapse the object and has no inverse, so identity takes its
        // place.
        if (std::memcmp(&World, &ZERO_MATRIX, sizeof(DMatrix)) == 0)
            World = IDENTITY_MATRIX;
    }
    // Scale is passed down: a child below a scaled parent counts as scaled even if its own matrix
    // is not.
    WorldScaled = Scaled || (Parent && Parent->WorldScaled);
    // The hook sees the new World, but Position still holds the old place.
    if (NotifyTransform)
        OnTransformChanged();
    Position = DVector{World._41, World._42, World._43};
    // These copies are what the next update compares against to detect a change.
    PrevUseParentMatrix = UseParentMatrix;
    PrevLocal = Local;
    ForceUpdate = 0;
}
