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

// The module's lock (spin count 4000), held while the module lists change; it exists between start and
// shut-down (outside them entering does nothing).
void qActorModuleLock();
void qActorModuleUnlock();

// A module list record: an element array whose clear calls the element callback from the last element to
// the first and zeroes the array; destruction also calls the record callback with 1, unlinks the record and
// frees it when the module allocated it.
struct ActorModuleList
{
    void (*elementCallback)(ActorModuleList* list, void* element) = nullptr;
    void (*recordCallback)(ActorModuleList* list, int destroying) = nullptr;
    void** elements = nullptr; // capacity entries, count used
    uint32_t count = 0, capacity = 0;
    uint32_t flags = 0; // 0x1 allocated by the module (record and array)
    ActorModuleList* next = nullptr;
    ActorModuleList* previous = nullptr;
};
// Links a record (null: the module allocates one with an array of capacity entries) into the module's list.
ActorModuleList* qActorCreateList(ActorModuleList* record, uint32_t capacity);
// Appends an element; 0 when the array is full.
int qActorListAdd(ActorModuleList* list, void* element);
// One record, or every record for null.
void qActorClearList(ActorModuleList* list);
void qActorDestroyList(ActorModuleList* list);
