// The stock actions' effect and tracking-camera services in the running game: effects restarted and
// switched on through the node walks, pooled effects handed out by the node pools, and tracking cameras
// made for the camera actions.
#include "game/engine/GameStockEffects.h"

#include <algorithm>
#include <cstring>

#include "behaviours/CFBehaviourTrackingCamera.h"
#include "behaviours/NodePoolLinks.h"
#include "behaviours/NodeServiceBehaviours.h"
#include "behaviours/SplinePathTransform.h"
#include "effects/CFBehaviourEffect.h"
#include "kernel/services/qkLog.h"
#include "kernel/qkNameHash.h"
#include "registry/EntityClassRegistry.h"
#include "registry/stock/NodeReplicaPool.h"
#include "registry/stock/StockWorld.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"

namespace
{

bool Live(CFWorldNode* node)
{
    return node && node->IsValid();
}

PoolMemberRecord* SlotRecordOf(CFWorldNode* node)
{
    BehaviourPoolInfo* info = PoolInfoOf(node);
    return info ? info->member : nullptr;
}

// The pool the node's slot record names, when it is one known to be alive: the node's own pool or the
// pool its replica link leads to. A record may outlive the pool it names.
NodeReplicaPool* RecordPool(CFWorldNode* node)
{
    PoolMemberRecord* record = SlotRecordOf(node);
    if (!record || !record->pool)
        return nullptr;
    BehaviourPoolInfo* own = PoolInfoOf(node);
    if (own && own->pool == record->pool)
        return record->pool;
    BehaviourPoolInfo* linked = PoolInfoOf(PoolLinkedNode(node));
    if (linked && linked->pool == record->pool)
        return record->pool;
    return nullptr;
}

class GameStockEffects final : public StockEffectServices
{
  public:
    void SetOffset(CFBehaviour* effect, float offset) override
    {
        if (effect && effect->IsA(CFBehaviourEffect::ClassNameHash()))
            static_cast<CFBehaviourEffect*>(effect)->offset = offset;
    }
    void RestartEffects(CFWorldNode* node, bool recursive) override
    {
        if (Live(node))
            node->RestartEffects(recursive);
    }
    void SwitchOnEffects(CFWorldNode* node, bool recursive) override
    {
        if (Live(node))
            node->SwitchOnEffects(recursive);
    }
    // The pool's choice for switching an effect on: the node itself when it has no pool or is hidden
    // and not pooled, else a free member; null when the pool has none to give.
    CFWorldNode* SpawnEffectFromPool(CFWorldNode* node) override
    {
        return Live(node) ? node->ReleaseToPool() : nullptr;
    }
    bool HasPoolSlot(CFWorldNode* node) override { return SlotRecordOf(node) != nullptr; }
    CFWorldNode* PoolInstance(CFWorldNode* node, int32_t index) override
    {
        NodeReplicaPool* pool = RecordPool(node);
        return pool && index >= 0 ? pool->Entry(index) : nullptr;
    }
    CFWorldNode* NextPoolInstance(CFWorldNode* node) override
    {
        return Live(node) ? node->AcquirePooledNode() : nullptr;
    }
};

// What a tracking camera's path end reports: reached when it has run through its path.
bool EndReached(const SplinePathTransform* path)
{
    return !path || path->IsFinished();
}

CFBehaviourTrackingCamera* AsTrackingCamera(CFBehaviour* b)
{
    return b && b->IsA(CFBehaviourTrackingCamera::ClassNameHash())
               ? static_cast<CFBehaviourTrackingCamera*>(b)
               : nullptr;
}

class GameStockCameras final : public StockCameraServices
{
  public:
    CFBehaviour* CreateTrackingCamera(CFMode_World* world, CFWorldNode* node,
                                      const StockTrackingSettings& settings) override
    {
        if (!world || !Live(node))
            return nullptr;
        CFBehaviour* made =
            CreateBehaviour(CFBehaviourTrackingCamera::ClassNameHash(), node, "Unknown", nullptr, nullptr);
        CFBehaviourTrackingCamera* camera = AsTrackingCamera(made);
        if (!camera)
        {
            delete made;
            return nullptr;
        }
        if (CFEntityClass* settingsClass =
                world->entityClasses.CreateInstance(qkNameHash("RevovorIzedoDeverizaVizovu")))
        {
            // The class's block may be smaller than the settings: never past its end.
            std::memcpy(settingsClass->ParamData(), &settings,
                        std::min<size_t>(settingsClass->dataSize, sizeof(settings)));
            camera->SetEntityClass(settingsClass); // the behaviour holds its own reference
            settingsClass->Release();
        }
        else
            qkLog("tracking camera: no settings class for node %08x\n", node->NameHash());
        camera->InitialiseStage(world, 0);
        return camera;
    }
    // Moves the camera on; both path ends run through (or none to run) means it has arrived.
    bool UpdateTrackingCamera(CFBehaviour* behaviour) override
    {
        CFBehaviourTrackingCamera* camera = AsTrackingCamera(behaviour);
        if (!camera)
            return true;
        camera->Update();
        return EndReached(camera->fromPath) && EndReached(camera->toPath);
    }
    void DestroyTrackingCamera(CFBehaviour* behaviour) override
    {
        delete AsTrackingCamera(behaviour); // its destructor lets its settings class go
    }
};

} // namespace

void InstallGameStockEffects()
{
    static GameStockEffects effects;
    static GameStockCameras cameras;
    StockWorld w{};
    w.effects = &effects;
    w.cameras = &cameras;
    InstallStockWorld(w);
}
