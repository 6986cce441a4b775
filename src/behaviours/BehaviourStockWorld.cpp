// Stock handlers' world calls answered by the behaviour layer; sector look-ups go to the world's sectors.
#include "behaviours/BehaviourStockWorld.h"

#include "app/ConfigStore.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/CFBehaviourPostProcessing.h"
#include "behaviours/ConditionExpression.h"
#include "registry/ParamValues.h"
#include "registry/WorldSystem.h"
#include "registry/stock/StockWorld.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"
#include "world/Sector.h"
#include "world/WorldActions.h"
#include "world/WorldStockSeam.h"
#include "app/contexts/CFDisplayContext.h"

namespace
{

CFMode_World* ActiveWorld()
{
    // Null when the active world is not a CFMode_World.
    return dynamic_cast<CFMode_World*>(GetActiveWorld());
}

class BehaviourStockWorld final : public StockWorldServices
{
  public:
    CFWorldNode* GetNode(ActionContext* context) override { return context ? context->GetNode() : nullptr; }

    CFMode_World* GetWorld(ActionContext* context) override
    {
        // A context without a world, or no context, falls back to the active world.
        CFMode_World* world = context ? context->GetWorld() : nullptr;
        return world ? world : ActiveWorld();
    }

    CFWorldNode* Resolve(NodeReference* reference, CFWorldNode* context) override
    {
        return NodeReferenceResolve(reference, context);
    }

    CFBehaviour* FindBehaviour(NodeReference* reference, uint8_t kind, CFWorldNode* context) override
    {
        return NodeReferenceFindBehaviour(reference, kind, context);
    }

    void Set(NodeReference* reference, CFWorldNode* node) override { NodeReferenceSet(reference, node); }

    uint32_t ResolveInWorld(CFWorldNode* node, uint32_t nameHash) override
    {
        // A by-name reference resolved from the node: the same path every reference takes.
        NodeReference byName{nameHash, 0, kNoNodeHandle, 0, nullptr};
        CFWorldNode* found = NodeReferenceResolve(&byName, node);
        return found ? found->Handle() : kNoNodeHandle;
    }

    CFWorldNode* FindNode(CFMode_World* world, uint32_t nameHash, CFWorldNode* context) override
    {
        // A null world or a zero hash gives null without a search.
        return world && nameHash ? world->FindNode(nameHash, nullptr, context, 0) : nullptr;
    }

    void* FindSector(CFMode_World* world, uint32_t nameHash) override { return FindWorldSector(world, nameHash); }
    // A null sector is not loaded.
    bool IsSectorLoaded(void* sector) override { return sector && static_cast<Sector*>(sector)->IsLoaded(); }
    void ForEachNode(CFMode_World* world, uint8_t kind, void (*visit)(CFWorldNode*, void*), void* argument) override
    {
        ForEachWorldNode(world, kind, visit, argument);
    }

    float FrameTimeStep() override { return ActionListFrameStep(); }
    float DisplayFrameRate() override
    {
        DisplayManager* display = GetDisplayManager();
        // 60 when no display manager exists.
        return display ? display->targetRate : 60.0f;
    }
    // The "fps" config value, 60 when unset.
    float TargetFrameRate() override { return ConfigStore::GetFloat("fps", "f", 60.0f); }

    bool EvaluateExpression(void* expression, ActionContext* context) override
    {
        // A null expression evaluates false.
        return expression && EvaluateConditionExpression(static_cast<ConditionExpression*>(expression), context);
    }

    CFAction* CloneActionList(CFAction* list, void* sector, CFWorldNode* node) override
    {
        // The fourth argument is always null here.
        return ::CloneActionList(list, sector, node, nullptr);
    }
    void ResetActionList(CFAction* list) override
    {
        if (list)
            ::ResetActionList(list);
    }
    int UpdateActionList(CFAction* list, ActionContext* context) override
    {
        // A null list returns 1.
        return list ? ::UpdateActionList(list, context) : 1;
    }

    void SetViewportArea(CFMode_World* world, int32_t index, const float* area) override
    {
        // The screen size is read at each call and passed along with the area.
        int32_t width = 0, height = 0;
        DisplayContextScreenSize(&width, &height);
        SetWorldViewportArea(world, index, area, width, height);
    }
    void EnableViewport(CFMode_World* world, int32_t index, bool enable) override
    {
        EnableWorldViewport(world, index, enable);
    }
    void RemoveRenderCallback(CFMode_World* world, uint32_t id) override
    {
        // Calls on a null world do nothing.
        if (world)
            world->RemoveRenderCallback(id);
    }
    void ForceSectorLoaded(void* sector, bool on) override
    {
        if (sector)
            static_cast<Sector*>(sector)->ForceLoaded(on ? 1 : 0);
    }
    void SetViewportCamera(CFMode_World* world, CFBehaviour* camera, int32_t index) override
    {
        if (world)
            world->SetViewportCamera(camera, index);
    }
    void SetSoundPackages(CFMode_World* world, const char* const* names, int32_t count) override
    {
        if (world)
            world->SetSoundBanks(names, count);
    }
    void EnablePostProcessingPipeline(CFMode_World* world, void* pipeline, bool on) override
    {
        ::EnablePostProcessingPipeline(world, static_cast<PostProcPipe*>(pipeline), on);
    }
};

} // namespace

StockWorldServices* GetBehaviourStockWorld()
{
    // One instance, built on first call and shared by every caller.
    static BehaviourStockWorld services;
    return &services;
}

void BehavioursInstallStockWorld()
{
    // Only the world field of w is filled; the rest stays value-initialised.
    StockWorld w{};
    w.world = GetBehaviourStockWorld();
    InstallStockWorld(w);
}
