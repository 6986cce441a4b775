// Feeds arbitrary bytes to a world as its world file (text when it starts with "#", else binary) and runs
// the load states as frames would until the world runs or stops; then clears it, which must leave nothing
// behind, and takes the world and its pools apart.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "actor/qActorModel.h"
#include "actor/qAnimTree.h"
#include "app/ConfigStore.h"
#include "app/StartupOptions.h"
#include "app/contexts/CFCamera.h"
#include "app/contexts/CFDisplayContext.h"
#include "app/contexts/CFLightingContext.h"
#include "app/contexts/CFSoundContext.h"
#include "app/managers/DisplayManager.h"
#include "app/VertexPool.h"
#include "world/CFBehaviour.h"
#include "audio/qAudio.h"
#include "display/qdBuffers.h"
#include "display/qdImmediate.h"
#include "display/qdRenderState.h"
#include "display/qdDisplayState.h"
#include "display/qdRenderTarget.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdVertexFormat.h"
#include "kernel/qkMemory.h"
#include "kernel/qkRegion.h"
#include "kernel/services/qkEvent.h"
#include "kernel/services/qkFileSystem.h"
#include "kernel/services/qkTaskPool.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

// What the loader's libraries reach beyond the world file, without a kernel, display, sound or actors:
// no heaps, no files, no tasks, no contexts. None of it runs on the load path.
KernelHeap* qkFindHeap(uint32_t)
{
    return nullptr;
}
KernelHeap* qkGetCurrentHeap()
{
    return nullptr;
}
void qkSetCurrentHeap(KernelHeap*) {}
int qkIsCurrentRegion(const HeapRegion*)
{
    return 0;
}
uint32_t qkCloseRegion(HeapRegion*, int)
{
    return 0;
}
void qkBeginRegion(HeapRegion*) {}
int qkPushAllocCategory(const char*, KernelHeap*)
{
    return 1;
}
int qkPopAllocCategory(KernelHeap*)
{
    return 1;
}
const char* qkGetAllocCategory(KernelHeap*)
{
    return "World";
}
uint32_t qkGetHeapStats(uint32_t* largest, KernelHeap*, uint32_t, uint32_t)
{
    if (largest)
        *largest = 0;
    return 0; // no heap in use: any region size is taken
}
void* qkReallocate(void* pointer, size_t size, const AllocDesc*, uint32_t, const char*, int, uint32_t)
{
    return std::realloc(pointer, size);
}
void* qkNewTagged(size_t size, const char*, int, uint32_t, uint32_t, uint32_t)
{
    return qkAllocate(size, nullptr, 0, 16, nullptr, 0, 0);
}
KernelStartupSettings* GetKernelStartupSettings()
{
    static KernelStartupSettings settings{};
    return &settings;
}
int qkRegisterEvent(const char*)
{
    return 1;
}
void qkUnregisterEvent(const char*) {}
int qkEventExists(const char*)
{
    return 0;
}
EventClient* qkAddEventClientCallback(const char*, EventCallback, void*, int)
{
    return nullptr;
}
void qkRemoveEventClient(EventClient** client)
{
    if (client)
        *client = nullptr;
}
int qkGenerateEvent(const char*, const char*, const void*, int)
{
    return 0;
}
int qkAddFileEventClient(const char*, QkFileEventFn, void*)
{
    return 1;
}
void qkRemoveFileEventClient(const char*, QkFileEventFn, void*) {}
int qkOpenFile(const char*, FILE**, char*, size_t, uint32_t)
{
    return 0;
}
bool qkSanitiseDataName(const char*, char*, size_t)
{
    return false;
}
int qkLoadPackage(QkPackage*, const char*, const char*, uintptr_t, uint8_t*, uint64_t, bool, uint32_t*,
                  const AllocDesc*)
{
    return 0;
}
int qkCancelFileRequests(const char*)
{
    return 1;
}
int qkCancelOwnerRequests(uintptr_t)
{
    return 0;
}
int qkWaitFileSystemIdle()
{
    return 1;
}
int qkTaskPoolExists(uint32_t)
{
    return 0;
}
Task* qkAllocTask(uint32_t, const char*, int)
{
    return nullptr;
}
int qkFreeTask(Task*, int)
{
    return 0;
}
uint32_t qActorAnimCount(const ActorModel*)
{
    return 0;
}
ActorModel* qActorModelOfRecord(const QkResourceRecord*)
{
    return nullptr;
}
int qAnimTreeRemoveNode(ActorInstance*, AnimTreeNode*)
{
    return 0;
}
// The visible-actor lists: no actor is loaded here.
void ActorSetVisibleNotify(ActorVisibleNotify) {}
void CFActorResource::SetVisible(int) {}
DisplayManager* GetDisplayManager()
{
    return nullptr;
}
VertexPool::~VertexPool() = default;
bool VertexPool::Init(const VertexFormat*, uint32_t)
{
    return false;
}
VertexFormat* qdGetStockVertexFormat(uint32_t, int)
{
    return nullptr;
}
int qdSetVertexFormat(VertexFormat*, int)
{
    return 0;
}
void qdDrawVertices(uint32_t, const void*, uint32_t) {}
// What the sprite batches' drawing reaches.
void qdDrawVerticesOfFormat(uint32_t, const void*, uint32_t, uint32_t) {}
int qdSetRenderState(uint32_t, uint32_t, uint32_t)
{
    return 0;
}
int qdSetSamplerState(uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 0;
}
int qdSetTexture(uint32_t, TextureHandle*)
{
    return 0;
}
void qdSetProjectionMode(uint32_t, int) {}
void qdSetWorldIdentity() {}
int qdDrawSprite(const Vec3&, float, float, float, TextureHandle*, int, int, int32_t, int32_t, int32_t, int32_t, void*,
                 float)
{
    return 0;
}
RenderTarget* qdCreateRenderTarget(uint16_t, uint16_t, uint8_t, uint8_t, uint32_t, uint8_t, const AllocDesc*)
{
    return nullptr;
}
int qdDestroyRenderTarget(RenderTarget*)
{
    return 0;
}
void qdGetRenderTargetInfo(const RenderTarget*, uint16_t*, uint16_t*, uint8_t*, uint8_t*, uint16_t*, uint16_t*) {}
RenderTarget* qdRenderTargetOfRecord(const QkResourceRecord*)
{
    return nullptr;
}
void qdGetTextureInfo(const TextureHandle*, uint16_t*, uint16_t*, uint8_t*, uint8_t*, uint8_t*, uint8_t*) {}
TextureHandle* qdGetWhiteTexture()
{
    return nullptr;
}
// A world without a camera object tests its nodes against the display's camera: none here.
Vec4 qdGetCameraPosition()
{
    return Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}
void qdGetCameraViewProjection(Matrix44& out)
{
    out = Matrix44{};
}
// The visibility step's frustum asks these of a camera; no camera exists here.
void CFCamera::GetRotationMatrix(Matrix44* out)
{
    *out = Matrix44{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}
float CFCamera::GetFovRadians() const
{
    return 0.0f;
}
void CFAnimDataResource::OnDependencyLoaded(CFResource*, int) {}
void CFDisplayContext::Apply(int32_t) {}
void CFDisplayContext::Update(float) {}
void CFDisplayContext::SetClearColour(int32_t, int32_t, int32_t, int32_t, int32_t, float) {}
void CFDisplayContext::SetFogColour(int32_t, int32_t, int32_t, int32_t, float) {}
void CFDisplayContext::SetFogRange(float, float, int32_t, float) {}
void CFLightingContext::Apply() {}
void CFLightingContext::Update(float) {}
ContextLight* CFLightingContext::AddLight(ContextLight* light, int32_t, int32_t)
{
    return light;
}
void CFLightingContext::SetLightEnabled(ContextLight*, int32_t) {}
void CFLightingContext::DisableAllLights() {}
void SetDisplayWorldHooks(const DisplayWorldHooks&) {}
// Loading never renders per eye.
int Stereoscopy::PresetRendersPerEye(int32_t)
{
    return 0;
}
void Stereoscopy::ApplyEye(int32_t, int, const CFCamera*) {}
void Stereoscopy::FinishFrame() {}
void CFSoundContext::Update() {}
// The running frame's reach: cameras, the listener, the display's state, task loops and vertex pools.
CFCamera* CurrentCamera = nullptr;
DisplayState qdDisplay{};
void CFCamera::GetCameraToWorld(Matrix44*) {}
void CFCamera::GetViewProjectionMatrix(Matrix44*) {}
void qSetListenerMatrix(const Matrix44*) {}
void qkParallelFor(uint32_t, const char*, uint32_t start, uint32_t count, uint32_t stride, ParallelForFunction fn,
                   uintptr_t user1, uintptr_t user2, uint32_t, int, ParallelForBatch**)
{
    if (fn && count)
        fn(start, count, stride, user1, user2); // no workers: the caller runs the range
}
int qkKickTaskPool(uint32_t, int, int)
{
    return 0;
}
void qkRunTaskPoolUntilIdle(uint32_t) {}
int qkAddTaskToPool(Task*, uint16_t, int)
{
    return 0;
}
uint8_t* VertexPool::Reserve(uint32_t, uint32_t* freeCount)
{
    if (freeCount)
        *freeCount = 0;
    return nullptr;
}
void VertexPool::Draw(uint32_t, uint32_t) {}
void* qdLockVertexBuffer(VertexBuffer*, uint32_t)
{
    return nullptr;
}
void qdVertexBufferUnlock(VertexBuffer*, uint32_t, int) {}

namespace
{
// The embedding's part of node destruction: the behaviours read onto a node go with it.
void DestroyNodeBehaviours(CFWorldNode* node)
{
    while (CFBehaviour* b = node->Behaviours().GetAt(0))
    {
        node->Behaviours().RemoveBehaviour(b);
        b->OnDestroy();
        delete b;
    }
    node->Behaviours().FreeChain();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The resource reads its bytes in place: a copy of exactly the input's size, so that a read past
    // the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    ConfigStore::Create();
    ResetWorldNodeHooks();
    WorldNodeHooks hooks{};
    hooks.destroyBehaviours = DestroyNodeBehaviours;
    InstallWorldNodeHooks(hooks);
    WorldNodePoolsInit(100, 8, 0, 1, 0);
    CFDataResource file;
    file.m_data = bytes.data();
    file.m_size = uint32_t(bytes.size());
    PackageEntry reference{};
    reference.state = PKG_STATE_LOADED;
    reference.recordCount = 7;
    {
        CFMode_World world;
        std::snprintf(world.worldName, sizeof world.worldName, "fuzzworld");
        // Inputs of odd length load sliced, a chunk or a stage step per frame, so that every resumption
        // is tried too; the others in one call.
        const bool sliced = size % 2 != 0;
        world.loadBudgetMs = sliced ? 1e-9f : 0.0f;
        world.worldFileResource = &file;
        world.referencePackage = &reference;
        const int frames = sliced ? 1 << 17 : 64;
        for (int i = 0; i < frames && world.loadState != 4 && world.loadState != 2; ++i)
            world.RunLoadStates();
        world.worldFileResource = nullptr; // the resource is the driver's
        world.ClearContent();
        if (world.sectorCount != 0 || world.nodeTreeRoot || world.sectorHead)
            std::abort(); // cleared content leaves nothing behind
    }
    file.m_data = nullptr;
    file.m_size = 0;
    WorldNodePoolsShutdown();
    ResetWorldNodeHooks();
    ConfigStore::Destroy();
    return 0;
}
