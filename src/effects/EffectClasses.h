// The effect behaviour classes, entered into the behaviour factory table at world-system start.
#pragma once

// Registers the particle-system and effect classes. The table must exist (after InitWorldSystem); false when a
// registration failed (it logged why).
bool RegisterEffectClasses();
