// Start-up and shut-down of the actor runtime.
#include "actor/qActorModule.h"

#include "actor/qActorCamera.h"
#include "actor/qActorGraphResources.h"
#include "actor/qActorLights.h"
#include "actor/qActorModel.h"
#include "actor/qActorMorph.h"
#include "actor/qActorRender.h"
#include "actor/qAnimTree.h"
#include "display/qdTransform.h"
#include "display/qdBuffers.h"
#include "kernel/qkKernel.h"
#include "kernel/services/qkLock.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{
// Keeps the actor runtime's module-wide state: a started flag, a 256-byte action-node table, a
// spin lock and a circular, doubly linked ring of list records. qActorModuleInit creates the lock
// once, destroys any records still linked, resets lights and render state, records the calling
// thread as the main thread and installs the handlers. qActorModuleShutdown acts only after a
// start; it destroys the lists, the camera, the lights and the shadow buffer before it deletes the
// lock. Creating, clearing and destroying records changes the ring under the lock, but
// qActorListAdd does not take it. LayerInit lets the kernel's animation layer run the start-up.
std::atomic<bool> g_started{false};
uint8_t g_actionNodes[256];
CriticalSection g_lock;
// Guards both creation and deletion of g_lock. Lock and unlock calls made before a start or after
// a shut-down therefore skip the lock entirely.
std::atomic<bool> g_lockMade{false};
// Points at one record of the ring. Its previous is the most recently linked record, so new
// records are linked just before the head, at the tail.
ActorModuleList* g_lists = nullptr; // circular

constexpr uint32_t kListAllocated = 0x1;

void Unlink(ActorModuleList* list)
{
    // A record whose next is itself is the only one left, so the ring becomes empty. Otherwise the
    // neighbours are joined, and the head moves on if this record was the head.
    if (list->next == list)
        g_lists = nullptr;
    else
    {
        list->previous->next = list->next;
        list->next->previous = list->previous;
        if (g_lists == list)
            g_lists = list->next;
    }
    // Null links mark the record as unlinked, which is how DestroyOne decides whether to call
    // Unlink.
    list->next = list->previous = nullptr;
}

void ClearOne(ActorModuleList* list)
{
    // Counts down so that callbacks run from the last element to the first. With a count of 0 the
    // loop body never runs.
    for (uint32_t i = list->count; i-- > 0;)
        if (list->elementCallback)
            list->elementCallback(list, list->elements[i]);
    if (list->elements)
        std::memset(list->elements, 0, sizeof(void*) * list->capacity);
    list->count = 0;
}

void DestroyOne(ActorModuleList* list)
{
    ClearOne(list);
    if (list->recordCallback)
        list->recordCallback(list, 1);
    if (list->next)
        Unlink(list);
    // Only a record the module allocated, together with its array, is freed. A caller-supplied
    // record is just unlinked and stays with the caller.
    if (list->flags & kListAllocated)
    {
        delete[] list->elements;
        delete list;
    }
}

int LayerInit(const KernelStartArgs*)
{
    return qActorModuleInit();
}
} // namespace

int qActorModuleInit()
{
    if (!g_lockMade.exchange(true))
        qkInitCriticalSection(&g_lock, QK_LOCK_SPIN);
    // Destroys records left over from an earlier start that had no shut-down. The lock already
    // exists at this point, so the ring is changed under it.
    qActorDestroyList(nullptr); // a start without a shut-down before it
    qActorResetLights();
    qActorResetRenderState();
    qActorSetDefaultDrawRoutine(qdDrawVertexBuffer);
    qActorSetMainThread();
    std::memset(g_actionNodes, 0, sizeof(g_actionNodes));
    qActorInstallHandlers();
    qAnimTreeInstallHandlers();
    qActorGraphInstallHandlers();
    qdSetCameraRecordApplier(qActorApplyCamera);
    g_started = true;
    return 1;
}

void qActorModuleShutdown()
{
    if (!g_started.exchange(false))
        return;
    qActorDestroyList(nullptr);
    qActorDestroyCamera(nullptr);
    qdSetCameraRecordApplier(nullptr);
    qActorDestroyAllLights();
    qActorReleaseShadowBuffer();
    if (g_lockMade.exchange(false))
        qkDeleteCriticalSection(&g_lock);
}

bool qActorModuleStarted()
{
    return g_started;
}

void qActorInstallKernelLayer()
{
    qkSetLayerHooks(QK_LAYER_ANIMATION, KernelLayerHooks{LayerInit, qActorModuleShutdown});
}

uint8_t* qActorActionNodeTable()
{
    return g_actionNodes;
}

void qActorModuleLock()
{
    if (g_lockMade)
        qkEnterCriticalSection(&g_lock);
}

void qActorModuleUnlock()
{
    if (g_lockMade)
        qkLeaveCriticalSection(&g_lock);
}

ActorModuleList* qActorCreateList(ActorModuleList* record, uint32_t capacity)
{
    if (!record)
    {
        record = new (std::nothrow) ActorModuleList;
        if (!record)
            return nullptr;
        record->elements = capacity ? new (std::nothrow) void*[capacity]() : nullptr;
        if (capacity && !record->elements)
        {
            delete record;
            return nullptr;
        }
        record->capacity = capacity;
        record->flags |= kListAllocated;
    }
    qActorModuleLock();
    // The new record goes between the current tail and the head, which keeps the head unchanged
    // and makes the record the new tail.
    if (g_lists)
    {
        record->next = g_lists;
        record->previous = g_lists->previous;
        g_lists->previous->next = record;
        g_lists->previous = record;
    }
    else
        g_lists = record->next = record->previous = record;
    qActorModuleUnlock();
    return record;
}

int qActorListAdd(ActorModuleList* list, void* element)
{
    if (!list || !list->elements || list->count >= list->capacity)
        return 0;
    list->elements[list->count++] = element;
    return 1;
}

void qActorClearList(ActorModuleList* list)
{
    qActorModuleLock();
    if (list)
        ClearOne(list);
    else if (ActorModuleList* first = g_lists)
    {
        ActorModuleList* l = first;
        do
        {
            ClearOne(l);
            l = l->next;
        } while (l != first);
    }
    qActorModuleUnlock();
}

void qActorDestroyList(ActorModuleList* list)
{
    qActorModuleLock();
    if (list)
        DestroyOne(list);
    else
        while (g_lists)
            DestroyOne(g_lists->previous); // the last first
    qActorModuleUnlock();
}
