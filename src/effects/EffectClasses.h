// The effect behaviour classes, entered into the behaviour factory table at world-system start.
#pragma once

// Registers the particle-system and effect classes. The table must exist (after InitWorldSystem); false when a
// registration failed (it logged why).
bool RegisterEffectClasses();

// The node pools' question to effects: a node whose effect runs for ever stays wanted while unseen.
void EffectsInstallPoolHooks();
