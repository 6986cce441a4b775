// The actor runtime as the kernel's animation layer: start-up, shut-down and the module-wide state.
#pragma once

#include <cstdint>

struct KernelStartArgs;

// Installs the handlers of types 1, 21, 22, 24 and 26, empties the light lists and module state and
// clears the 256-entry table of nodes with actions. Answers 1.
int qActorModuleInit();
void qActorModuleShutdown();
bool qActorModuleStarted();
// Makes qActorModuleInit / qActorModuleShutdown the kernel's animation layer (QK_LAYER_ANIMATION).
void qActorInstallKernelLayer();

// The module's 256-entry table of nodes with actions (cleared at start-up).
uint8_t* qActorActionNodeTable();
