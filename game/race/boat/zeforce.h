// The forces on a boat in one physics sub-step: controls, damping, gravity, buoyancy, keel,
// speed limiter, thrust and self-righting; the water events (splash, slide, hull impulses,
// spray) on the way.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"

struct ZeBoatObject;

int ZeBoatIntegrate(ZeBoatObject* boat, float h);
// Marks the frame's closing part step: it is integrated again next frame from the saved
// state, so it plays no splash (the landing would sound twice).
void ZeBoatSetPartStep(bool part);
// A one-sided impulse against a hull point (kind 0..3) moving into the water.
int ZeBoatHullImpulse(ZeBoatObject* boat, int32_t kind, const VxVector* normal, const VxVector* lever,
                      const VxVector* pointVelocity);
// The lead distance of a spray point ahead of the boat.
float ZeBoatSprayLead(int32_t index);
// Test aid: 1 once a strong slide impulse has enabled the slide sound; a reset to 0.
uint32_t ZeBoatSlideSoundEnabled();
void ZeBoatSlideSoundReset();
