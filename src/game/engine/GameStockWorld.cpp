// The stock actions' world-logic and animation-graph services in the running game: kernel events, render
// callbacks that run action lists, world modes loaded and closed by name, rooms and their required sectors,
// camera wobble, and a prop's actor (its animations, mesh, anim data, graph instance and node springs).
// Every other world call goes on to the behaviour layer's services.
#include "game/engine/GameStockWorld.h"

#include <cstring>
#include <strings.h>

#include "actor/qActorIk.h"
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "actor/qAnimPlayers.h"
#include "actor/qAnimTree.h"
#include "app/Application.h"
#include "app/CFMode.h"
#include "app/ModeStack.h"
#include "app/contexts/CFCameraContext.h"
#include "behaviours/BehaviourStockWorld.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/CFBehaviourRoom.h"
#include "kernel/services/qkEvent.h"
#include "registry/WorldSystem.h"
#include "registry/stock/StockWorld.h"
#include "runtime/resourcesystem/CFActorAnimResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldDrawList.h"

namespace
{

// Adapts an action list to the world's render-callback signature. The world argument is dropped,
// and the list runs with a null first argument.
void RunListAsRenderCallback(CFMode_World*, void* list)
{
    RunActionListAsRenderCallback(nullptr, list);
}

// A name or folder from data stays inside the data roots.
bool IsDataRelative(const char* path)
{
    // Rejects null, a leading slash or backslash, and any "..". For example, "levels/a" passes,
    // while "/a", "../a" and "a..b" fail.
    return path && path[0] != '/' && path[0] != '\\' && !strstr(path, "..");
}

// Wraps the behaviour layer's world services. Most calls forward unchanged to m_next. Events,
// adding render callbacks, closing and loading worlds, rooms, their sectors and camera wobble are
// answered here.
class GameStockWorld final : public StockWorldServices
{
  public:
    // next must not be null, because every forwarding call uses it without a check.
    explicit GameStockWorld(StockWorldServices* next) : m_next(next) {}

    CFWorldNode* GetNode(ActionContext* c) override { return m_next->GetNode(c); }
    CFMode_World* GetWorld(ActionContext* c) override { return m_next->GetWorld(c); }
    CFWorldNode* Resolve(NodeReference* r, CFWorldNode* c) override { return m_next->Resolve(r, c); }
    CFBehaviour* FindBehaviour(NodeReference* r, uint8_t kind, CFWorldNode* c) override
    {
        return m_next->FindBehaviour(r, kind, c);
    }
    void Set(NodeReference* r, CFWorldNode* n) override { m_next->Set(r, n); }
    uint32_t ResolveInWorld(CFWorldNode* n, uint32_t hash) override
    {
        return m_next->ResolveInWorld(n, hash);
    }
    CFWorldNode* FindNode(CFMode_World* w, uint32_t hash, CFWorldNode* c) override
    {
        return m_next->FindNode(w, hash, c);
    }
    void* FindSector(CFMode_World* w, uint32_t hash) override { return m_next->FindSector(w, hash); }
    bool IsSectorLoaded(void* s) override { return m_next->IsSectorLoaded(s); }
    void ForEachNode(CFMode_World* w, uint8_t kind, void (*visit)(CFWorldNode*, void*),
                     void* argument) override
    {
        m_next->ForEachNode(w, kind, visit, argument);
    }
    float FrameTimeStep() override { return m_next->FrameTimeStep(); }
    float DisplayFrameRate() override { return m_next->DisplayFrameRate(); }
    float TargetFrameRate() override { return m_next->TargetFrameRate(); }
    bool EvaluateExpression(void* x, ActionContext* c) override { return m_next->EvaluateExpression(x, c); }
    CFAction* CloneActionList(CFAction* l, void* s, CFWorldNode* n) override
    {
        return m_next->CloneActionList(l, s, n);
    }
    void ResetActionList(CFAction* l) override { m_next->ResetActionList(l); }
    int UpdateActionList(CFAction* l, ActionContext* c) override { return m_next->UpdateActionList(l, c); }
    void SetViewportArea(CFMode_World* w, int32_t i, const float* a) override
    {
        m_next->SetViewportArea(w, i, a);
    }
    void EnableViewport(CFMode_World* w, int32_t i, bool on) override { m_next->EnableViewport(w, i, on); }
    void RemoveRenderCallback(CFMode_World* w, uint32_t id) override { m_next->RemoveRenderCallback(w, id); }
    void ForceSectorLoaded(void* s, bool on) override { m_next->ForceSectorLoaded(s, on); }
    void SetViewportCamera(CFMode_World* w, CFBehaviour* c, int32_t i) override
    {
        m_next->SetViewportCamera(w, c, i);
    }
    void SetSoundPackages(CFMode_World* w, const char* const* n, int32_t c) override
    {
        m_next->SetSoundPackages(w, n, c);
    }

    void RaiseEvent(const char* name, const char* parameter) override
    {
        // A null or empty name raises nothing.
        if (name && name[0])
            qkGenerateEvent(name, parameter, nullptr, 1);
    }
    void AddRenderCallback(CFMode_World* world, uint32_t name, CFAction* list, int8_t priority,
                           int32_t stage) override
    {
        // Stage 2 places the list after the world's rendering, and any other stage places it
        // before. The world keeps the list pointer, so the list must outlive its callback.
        if (world && list)
            world->AddRenderCallback(priority, RunListAsRenderCallback, list,
                                     stage == 2 ? RENDER_CALLBACK_AFTER : RENDER_CALLBACK_BEFORE, name);
    }
    void CloseWorld(CFMode_World* current, const char* name) override
    {
        ModeStack* stack = GetApplicationModeStack();
        if (!stack)
            return;
        // With no name, the calling world is queued for removal, if there is one.
        if (!name)
        {
            if (current)
                stack->QueueRemove(current, 0);
            return;
        }
        // Scans the stack from index 0 and queues only the first match for removal. The removal is
        // queued, not done at once.
        for (int32_t i = 0; i < stack->Count(); ++i)
        {
            auto* world = dynamic_cast<CFMode_World*>(stack->ModeAt(i));
            // A mode matches only when it is a CFMode_World, carries the world flag, and has the
            // same name ignoring case. For example, "Harbour" matches "harbour".
            if (world && (world->flags & MODE_FLAG_WORLD) && strcasecmp(world->worldName, name) == 0)
            {
                stack->QueueRemove(world, 0);
                return;
            }
        }
    }
    void LoadWorld(const char* name, const char* folder) override
    {
        ModeStack* stack = GetApplicationModeStack();
        // The name must pass IsDataRelative. The folder may be null, but if given it must pass
        // too. When either check fails, nothing loads and nothing is reported.
        if (stack && IsDataRelative(name) && (!folder || IsDataRelative(folder)))
            StartWorldMode(stack, nullptr, 0, name, folder, 4);
    }
    CFBehaviour* GetRoom(CFWorldNode* node) override { return node ? node->GetRoom() : nullptr; }
    void CameraWobble(CFMode_World* world, float amplitude, float duration, uint32_t style, float frequency) override
    {
        if (world && world->cameraContext)
            world->cameraContext->StartShake(amplitude, duration, int32_t(style), frequency);
    }
    void SetRequiredSectors(CFBehaviour* room, void* const* sectors, int32_t count) override
    {
        // The handler's list holds the sectors it found by reference or name.
        if (auto* r = dynamic_cast<CFBehaviourRoom*>(room))
            r->SetRequiredSectors(reinterpret_cast<Sector* const*>(sectors), count);
    }
    void LoadSectorsForRoom(CFMode_World* world, CFBehaviour* room) override
    {
        // With a null world or room, no sectors are activated.
        if (world && room)
            world->ActivateRoomSectors(room);
    }
    void EnablePostProcessingPipeline(CFMode_World* w, void* pipeline, bool on) override
    {
        m_next->EnablePostProcessingPipeline(w, pipeline, on);
    }

  private:
    StockWorldServices* m_next;
};

// The graph instance of a prop's actor, when the actor is the graph-driven kind.
AnimGraphDriver* Graph(CFBehaviour* prop)
{
    // Two dynamic casts are applied. A non-prop, a prop without an actor, or an actor of another
    // kind gives null, so the graph services do nothing for them.
    auto* p = dynamic_cast<CFBehaviourProp*>(prop);
    auto* actor = p ? dynamic_cast<CFActorGraphResource*>(p->actor) : nullptr;
    return actor ? actor->GraphInstance() : nullptr;
}

class GameStockActors final : public StockActorServices
{
  public:
    bool ActorFlags(CFBehaviour* prop, uint32_t* flags) override
    {
        auto* p = dynamic_cast<CFBehaviourProp*>(prop);
        // A non-prop or a prop without an actor returns false and leaves flags untouched.
        if (!p || !p->actor)
            return false;
        *flags = p->actor->Instance() ? 0x4u : 0u; // bound to its model once it has an instance
        if (p->actor->GetAnimTree())
            *flags |= 0x8u; // its instance plays through an anim tree
        return true;
    }
    // The play request replaces what plays (under a start node it joins that node); the blend-to request
    // blends the animation in beside it. Loop 255 plays on; 1 plays once.
    void TreeRequest(CFBehaviour* prop, bool blend, uint32_t startNode, uint32_t anim, float speed,
                     uint32_t loop, float transition) override
    {
        CFActorResource* actor = ActorOf(prop);
        ActorInstance* model = actor ? actor->Instance() : nullptr;
        // The actor needs an instance and an anim tree. A zero hash, or one that is not found in
        // the tree, ends the request.
        const uint8_t* record = model && actor->GetAnimTree() ? FindAnim(actor, anim) : nullptr;
        if (!record)
            return;
        // A start node that cannot be found leaves start null, so without blend the play falls
        // back to exclusive.
        AnimTreeNode* start = startNode ? qAnimTreeFindNode(model, startNode, nullptr) : nullptr;
        AnimTreeNode* node = blend || start ? actor->PlayAnim(start, record, 1.0f, transition, 0, 0, speed)
                                            : actor->PlayAnimExclusive(record, 1.0f, transition, 0, 0, speed);
        if (node)
            node->loops = int8_t(uint8_t(loop));
    }
    // Returns 2 when the prop's actor is graph-driven, and 0 otherwise.
    int32_t AnimationKind(CFBehaviour* prop) override { return Graph(prop) ? 2 : 0; }
    void QueueGraphEvent(CFBehaviour* prop, const char* name) override
    {
        if (AnimGraphDriver* g = Graph(prop))
            g->QueueEvent(name);
    }
    void AttachGraph(CFBehaviour* prop, uint32_t graph, const char* at) override
    {
        if (AnimGraphDriver* g = Graph(prop))
            g->AttachGraph(graph, 0, at);
    }
    void DetachGraph(CFBehaviour* prop, uint32_t graph, const char* at) override
    {
        if (AnimGraphDriver* g = Graph(prop))
            g->DetachGraph(graph, 0, at);
    }
    void CreateGraphInstance(CFBehaviour* prop, uint32_t graph, const char* name) override
    {
        if (AnimGraphDriver* g = Graph(prop))
            g->CreateInstance(graph, name);
    }
    void DestroyGraphInstance(CFBehaviour* prop, uint32_t graph, const char* name) override
    {
        if (AnimGraphDriver* g = Graph(prop))
            g->DestroyInstance(graph, name);
    }

    void PlayAnimation(CFBehaviour* prop, bool second, uint32_t anim, int32_t mode, int32_t flags,
                       float blend) override
    {
        auto* actor = dynamic_cast<CFActorAnimResource*>(ActorOf(prop));
        const uint8_t* record = actor ? FindAnim(actor, anim) : nullptr;
        if (!record)
            return;
        // The request by name leaves an animation that already runs where it is.
        const uint8_t* current = nullptr;
        // Only the second form checks what is playing; the first always restarts the animation,
        // even one already running.
        if (second && actor->GetCurrentAnimation(&current) && current == record)
            return;
        actor->PlayAnimation(record, uint32_t(mode), uint32_t(flags), blend, 1.0f, 0.0f, nullptr);
    }
    void SetDefaultAnimation(CFBehaviour* prop, uint32_t anim, bool playNow) override
    {
        CFActorResource* actor = ActorOf(prop);
        const uint8_t* record = actor ? FindAnim(actor, anim) : nullptr;
        if (!record)
            return;
        // Anim-resource actors set their default on their own path and can play it at once with
        // PlayDefault. Other actors use SetDefaultAnim with playNow passed as 1 or 0.
        if (auto* animated = dynamic_cast<CFActorAnimResource*>(actor))
        {
            animated->SetDefaultAnimation(record);
            if (playNow)
                animated->PlayDefault(false, 0.0f, 0);
            return;
        }
        actor->SetDefaultAnim(record, playNow ? 1 : 0, 1);
    }
    void SetAnimTree(CFBehaviour* prop, void* tree, float transition) override
    {
        if (CFActorResource* actor = ActorOf(prop))
            actor->SetAnimTree(static_cast<CFResource*>(tree), transition);
    }
    void SetPropFlags(CFBehaviour* prop, uint32_t flags) override
    {
        if (auto* p = dynamic_cast<CFBehaviourProp*>(prop))
            p->propFlags |= flags;
    }
    void SwapMeshAndAnimation(CFBehaviour* prop, const ResourceRef& mesh, const ResourceRef& animation,
                              uint32_t defaultAnimation) override
    {
        CFActorResource* actor = ActorOf(prop);
        if (!actor)
            return;
        auto* animated = dynamic_cast<CFActorAnimResource*>(actor);
        // Anim data is swapped only for anim-resource actors whose reference resolves. The mesh is
        // set whether or not the swap happens.
        if (CFResource* data = animated ? FindAnimData(actor, animation) : nullptr)
        {
            // The current animation stops before the source changes, so nothing keeps playing from
            // the old data.
            animated->StopAnimation();
            animated->SetAnimSource(data);
            // Never keep a default that points into the anim data just let go.
            animated->SetDefaultAnimation(FindAnim(actor, defaultAnimation));
            animated->RefreshAnimBounds();
        }
        // The mesh is chosen by its name hash alone; any resource bound in the reference is not
        // used.
        actor->SetMesh(mesh.nameHash, 0);
    }
    void SetMesh(CFBehaviour* prop, const ResourceRef& mesh) override
    {
        if (CFActorResource* actor = ActorOf(prop))
            actor->SetMesh(mesh.nameHash, 0);
    }
    void AddAnimationData(CFBehaviour* prop, void* data) override
    {
        CFActorResource* actor = ActorOf(prop);
        ResourceManager* manager = ResourceManager::Instance();
        // The new data becomes a dependency of the actor's current anim source. Without a source,
        // data or manager, nothing is added.
        if (actor && actor->AnimSource() && data && manager)
            manager->AddDependency(actor->AnimSource(), static_cast<CFResource*>(data), true);
    }
    bool FindModelNode(CFBehaviour* prop, uint32_t hash, void** node, void** instance) override
    {
        CFActorResource* actor = ActorOf(prop);
        ActorInstance* model = actor ? actor->Instance() : nullptr;
        // Both outputs are written only when the node is found; on false they keep their values.
        NodeInstance* found = model && model->nodes ? qActorFindNodeByHash(model->nodes, hash) : nullptr;
        if (!found)
            return false;
        *node = found;
        *instance = model;
        return true;
    }
    void EnableNodePhysics(void* node, void* instance, const StockNodePhysics& physics) override
    {
        if (!node || !instance)
            return;
        // The node's physics is set against the instance's root. The enable flag becomes 1 or 0,
        // and the other settings pass through unchanged.
        qActorEnableNodePhysics(static_cast<NodeInstance*>(node), static_cast<ActorInstance*>(instance)->root,
                                physics.enable ? 1 : 0, physics.damping, physics.stiffness, physics.coneAngle,
                                physics.gravity, nullptr, 0, physics.flags, physics.limits);
    }

  private:
    static CFActorResource* ActorOf(CFBehaviour* prop)
    {
        auto* p = dynamic_cast<CFBehaviourProp*>(prop);
        return p ? p->actor : nullptr;
    }
    static const uint8_t* FindAnim(CFActorResource* actor, uint32_t hash)
    {
        // Hash 0 means no animation and gives null without a lookup. SwapMeshAndAnimation then
        // clears the default with it.
        return hash ? actor->FindAnimByHashInTree(hash, 1) : nullptr;
    }
    // The anim data the reference was bound to, else the shared one of its name.
    static CFResource* FindAnimData(CFActorResource* actor, const ResourceRef& ref)
    {
        // A resource already bound in the reference takes precedence over a search by name.
        if (ref.resource)
            return static_cast<CFResource*>(ref.resource);
        ResourceManager* manager = ResourceManager::Instance();
        if (!ref.nameHash || !manager)
            return nullptr;
        // A name search looks in the actor's package with the shared-only flag. A zero hash or no
        // manager gives null.
        return manager->Find(ref.nameHash, RES_TYPE_ANIM_DATA, actor->m_package, RES_FIND_SHARED_ONLY);
    }
};

} // namespace

void InstallGameStockWorld()
{
    // Built once on the first call, so it wraps the behaviour layer's services as they are at that
    // moment. The behaviour layer must therefore be installed first.
    static GameStockWorld world(GetBehaviourStockWorld());
    static GameStockActors actors;
    StockWorld w{};
    w.world = &world;
    w.actors = &actors;
    InstallStockWorld(w);
}
