// The behaviour classes this layer builds, entered into the behaviour factory table at world-system start.
#pragma once

// Registers every built class the type table names ("user", "camera", "prop", "refpoint", "spline",
// "statemachine", "datatable", "sprite_batches") and the node-logic classes. The table must exist (after
// InitWorldSystem); false when one registration failed (it logged why).
bool RegisterBehaviourClasses();
