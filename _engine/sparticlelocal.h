// Internals shared by the particle runtime's sources: the node pools, the
// evaluation of random values and variables, and property instances.
#pragma once

#include "dlist.h"
#include "dpool.h"
#include "sparticles.h"

#include <new>

// A pool of effector or emitter nodes: blocks from the block pool of the
// node's size, every node in use kept in one list in the order taken, so
// that the nodes taken in one go are a consecutive run of that list.
template <class Node>
struct SNodePool {
    DBlockPool* Blocks = nullptr;
    DList<Node> InUseList;

    // A zeroed node appended to the in-use list, or null when the pool
    // cannot grow.
    Node* Take()
    {
        if (!Blocks)
            Blocks = DBlockPools::GetPool((int)sizeof(Node));
        void* block = Blocks->Alloc();
        if (!block)
            return nullptr;
        Node* node = new (block) Node();
        InUseList.AddTail(node);
        return node;
    }

    // Gives back `count` nodes starting at `first`.
    void Give(Node* first, int32_t count)
    {
        for (int32_t i = 0; i < count && first; ++i) {
            Node* next = first->next;
            InUseList.Remove(first);
            Blocks->Free(first);
            first = next;
        }
    }

    int32_t InUse() const { return InUseList.count; }
};

extern SNodePool<SScalarNode> ScalarNodes;
extern SNodePool<SVectorNode> VectorNodes;
extern SNodePool<SEmitter> EmitterNodes;

// ---- values -------------------------------------------------------------------
float Evaluate(const SRandomScalar& s);
DVector Evaluate(const SRandomVector& v);

// A whole number from a drawn value: towards zero, clamped to [lo, hi];
// not a number gives lo.
int32_t WholePart(float v, int32_t lo, int32_t hi);

// Variables are evaluated for particle `self` spawned by a particle of
// `parent` (null for a particle that no emitter spawned: its environment
// and emitter references read 0).
float Evaluate(const SScalarVar& v, const SParticle* self, const SParticle* parent);
DVector Evaluate(const SVectorVar& v, const SParticle* self, const SParticle* parent);

// ---- property instances ----------------------------------------------------------
void Instantiate(SScalarInstance& instance, const SScalarProp& prop, const SParticle* self,
                 const SParticle* parent);
void Instantiate(SVectorInstance& instance, const SVectorProp& prop, const SParticle* self,
                 const SParticle* parent);
// Applies the instance's effectors at age t after a step dt.
void Apply(SScalarInstance& instance, float t, float dt);
void Apply(SVectorInstance& instance, float t, float dt);
void GiveBack(SScalarInstance& instance);
void GiveBack(SVectorInstance& instance);

// ---- colours ----------------------------------------------------------------------
// The colour a visual shows for a colour instance value: the heat ramp at
// v.x scaled by v.y (heat) or (v.x, v.y, v.z, 1); blended towards its grey
// tinted by `tint` (by the tint's alpha); RGB times `brightness`.
DColor VisualColor(DVector v, bool heat, float brightness, const DColor& tint);
