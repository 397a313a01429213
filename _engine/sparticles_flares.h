// The binding of the particle runtime's visuals to the flare set.  The
// engine calls BindFlareSetVisuals once, before the first particle is made.
#pragma once

struct SParticleVisuals;

// Particles draw through the flare set they were created on; destroying a
// flare set ends every live particle first.
void BindFlareSetVisuals();

extern const SParticleVisuals FlareSetVisuals;
