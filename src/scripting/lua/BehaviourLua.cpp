// Script behaviours: the script instance of a node, its LuaScript resource and the holder of a node's
// script in a world file.
#include "scripting/lua/BehaviourLua.h"

#include "app/AppGlobals.h"
#include "behaviours/CFStateMachine.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "runtime/resourcesystem/CFCustomResource.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/LuaScriptInstance.h"
#include "scripting/lua/LuaScriptRecord.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/EntityClassRecord.h"
#include "world/TokenStream.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tarsktech::lua
{
namespace
{
// Head and tail of an intrusive doubly linked list of every live BehaviourLua, threaded through
// nextLive and previousLive. The constructor appends at the tail and the destructor unlinks, so a
// walk from sFirstLive visits behaviours in creation order.
BehaviourLua* sFirstLive = nullptr; // main thread only
BehaviourLua* sLastLive = nullptr;

// The scripts of one world share one Lua state through an owner map of that world.
struct WorldOwner
{
    // Compared by pointer only and never dereferenced here, so a null world is a key like any
    // other.
    const CFMode_World* world;
    AppGlobals* map;
    // Count of script instances holding map. The entry and the map are deleted when it reaches
    // zero.
    int32_t uses;
};
std::vector<WorldOwner>& WorldOwners()
{
    static std::vector<WorldOwner> owners;
    return owners;
}

// Linear search by world. A hit bumps uses and hands back the existing map; a miss makes a new map
// with uses 1. Each call must be paired with exactly one ReleaseWorldOwner.
AppGlobals* AcquireWorldOwner(const CFMode_World* world)
{
    for (WorldOwner& owner : WorldOwners())
        if (owner.world == world)
        {
            ++owner.uses;
            return owner.map;
        }
    auto* map = new AppGlobals();
    WorldOwners().push_back({world, map, 1});
    return map;
}

// Found by map, not by world, and an unknown or null map is ignored. A release without a matching
// acquire drops uses early and deletes a map that other instances still share.
void ReleaseWorldOwner(AppGlobals* map)
{
    std::vector<WorldOwner>& owners = WorldOwners();
    for (size_t i = 0; i < owners.size(); ++i)
        if (owners[i].map == map)
        {
            if (--owners[i].uses == 0)
            {
                // The erase shifts later entries, but the function returns at once, so the loop
                // index is never used again.
                delete map;
                owners.erase(owners.begin() + ptrdiff_t(i));
            }
            return;
        }
}

// The pointer converted to the 32-bit package id that AssignPackage takes, keeping its low 32
// bits.
uint32_t PackageOf(void* package)
{
    return uint32_t(reinterpret_cast<uintptr_t>(package));
}

// Data() is read as a resource record only when the resource exists, is loaded and has the Lua
// script type. Events about anything else give null, which the event handler turns into 0.
const QkResourceRecord* ScriptRecordOf(CFResource* resource)
{
    if (!resource || !resource->Loaded() || resource->m_type != kLuaScriptType)
        return nullptr;
    return static_cast<const QkResourceRecord*>(resource->Data());
}

// Factory entry registered by RegisterBehaviourLua. The name, user pointer and factory entry go
// unused. BehaviourLua is constructed in place in memory from AllocateBehaviour with the class's
// size and alignment, and the result is null when allocation fails.
CFBehaviour* CreateBehaviourLua(CFWorldNode* node, const char*, void*, const AllocDesc* desc,
                                const ClassFactoryEntry*)
{
    void* memory = AllocateBehaviour(uint32_t(sizeof(BehaviourLua)), uint32_t(alignof(BehaviourLua)), desc);
    return memory ? new (memory) BehaviourLua(node) : nullptr;
}
} // namespace

BehaviourLua::BehaviourLua(CFWorldNode* nodeIn) : BehaviourScript(nodeIn, BK_LUA)
{
    SetPhaseFlags(1, 1); // the update phase
    // Appends at the tail. previousLive is the old tail, and either that tail's nextLive or, for
    // an empty list, sFirstLive now points here.
    previousLive = sLastLive;
    (sLastLive ? sLastLive->nextLive : sFirstLive) = this;
    sLastLive = this;
}

BehaviourLua::~BehaviourLua()
{
    // The load callback is removed before the reference is dropped, so the resource cannot call
    // OnScriptResourceEvent on this dying behaviour.
    if (scriptResource)
    {
        if (loadCallback)
            scriptResource->RemoveLoadCallback(loadCallback, true);
        scriptResource->Release();
    }
    loadCallback = nullptr;
    scriptResource = nullptr;
    // The instance goes first. The node is then unlinked: its neighbours, or sFirstLive and
    // sLastLive at an end, are pointed past it.
    DestroyInstance();
    (previousLive ? previousLive->nextLive : sFirstLive) = nextLive;
    (nextLive ? nextLive->previousLive : sLastLive) = previousLive;
}

void BehaviourLua::DestroyInstance()
{
    LuaScriptInstance* instance = runner.instance;
    if (!instance)
        return;
    // The owner is read before the instance is destroyed. The runner is detached first so it never
    // holds a freed instance.
    AppGlobals* owner = instance->owner;
    runner.Attach(nullptr);
    DestroyLuaScriptInstance(instance); // releases the shared state before its owner map goes
    ReleaseWorldOwner(owner);
}

int BehaviourLua::EnsureInstance(CFMode_World* inWorld)
{
    // An existing instance returns 1 without touching world. Otherwise world is recorded even when
    // creation fails, and a failure gives back the owner reference just taken so the use count
    // stays balanced.
    if (runner.instance)
        return 1;
    world = inWorld;
    AppGlobals* owner = AcquireWorldOwner(inWorld);
    LuaScriptInstance* instance = CreateLuaScriptInstance(owner, nullptr, "");
    if (!instance)
    {
        ReleaseWorldOwner(owner);
        return 0;
    }
    instance->actionContext.behaviour = this;
    instance->actionContext.node = node;
    instance->actionContext.world = inWorld;
    runner.Attach(instance);
    return 1;
}

void BehaviourLua::Load(TokenStream* stream)
{
    // Without a stream the hash is 0. CopyTo and SetScriptText treat a hash of 0 as a code-made
    // script with no resource.
    scriptHash = stream ? stream->ReadHex() : 0;
}

void BehaviourLua::InitialiseStage(CFMode_World* inWorld, int32_t stage)
{
    CFBehaviour::InitialiseStage(inWorld, stage);
    // The base class sees every stage, but only stage 0 does work here.
    if (stage != 0)
        return;
    EnsureInstance(inWorld);
    // The resource is made once, with package 0, and is bound to packages only in Activate. A zero
    // hash makes no resource.
    if (scriptHash && !scriptResource)
        scriptResource = new CFCustomResource(0, scriptHash, kLuaScriptType);
}

void BehaviourLua::Activate(CFMode_World* inWorld, void* primary, void* secondary)
{
    CFBehaviour::Activate(inWorld, primary, secondary);
    // loadCallback doubles as the already-activated mark, so a second Activate on the same
    // behaviour returns here.
    if (!scriptResource || loadCallback)
        return;
    // Another behaviour may already hold the resource of this key: the manager then hands that one back
    // with a reference for us and deletes ours.
    if (CFResource* assigned =
            scriptResource->AssignPackage(PackageOf(primary), PackageOf(secondary), 2, true, true))
        scriptResource = assigned;
    // Scripts the entity class refers to load with this one and run in the same thread.
    if (CFEntityClass* parameters = GetEntityClass(0))
        if (ResourceManager* manager = ResourceManager::Instance())
        {
            // Walks the parameters of entity class 0 by index until GetParamByIndex fails. Each
            // array element that is a set resource reference becomes a dependency of the script
            // resource.
            ReflectedParam param{};
            for (uint32_t i = 0; parameters->GetParamByIndex(i, &param); ++i)
                for (uint32_t j = 0; j < param.count; ++j)
                    if (auto* ref = static_cast<ResourceRef*>(param.ElementOf(ParamKindHash::Resource, j));
                        ref && ref->resource)
                        manager->AddDependency(scriptResource, static_cast<CFResource*>(ref->resource), true);
        }
    // Added after AssignPackage may have swapped scriptResource, so the callback sits on the
    // resource actually kept.
    loadCallback = scriptResource->AddLoadCallback(nullptr, &BehaviourLua::OnScriptResourceEvent, this);
}

void BehaviourLua::ShutdownStage(int32_t stage)
{
    // Only stage 0 tears down the instance, mirroring InitialiseStage. The resource and its
    // callback stay until destruction.
    if (stage == 0)
        DestroyInstance();
}

void BehaviourLua::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    auto* clone = static_cast<BehaviourLua*>(target);
    // Only BehaviourLua targets take the hash.
    if (!clone || !clone->IsA(BehaviourLua::ClassNameHash()))
        return;
    clone->scriptHash = scriptHash;
    LuaScriptInstance* instance = runner.instance;
    // A resource-backed script, or one with no instance or source, stops here. For a code-made
    // one, the clone's instance is made in this behaviour's world, and the source length is
    // counted up to at most 1000000 characters.
    if (scriptHash != 0 || !instance || !instance->source)
        return;
    // A code-made script: the clone runs the same text.
    if (clone->EnsureInstance(world))
        clone->runner.instance->RunChunk(instance->source, int(strnlen(instance->source, 1000000)), nullptr);
}

void BehaviourLua::Reset()
{
    // Only asks the instance to reset. Without an instance nothing happens.
    if (runner.instance)
        runner.instance->RequestReset();
}

void BehaviourLua::OnEnabledChanged(int32_t enabled)
{
    // Becoming disabled, or dormant below, restarts the runner's wait clock. The opposite change
    // leaves the clock as it is.
    if (!enabled)
        runner.RestartWaitClock();
}

void BehaviourLua::SetDormant(int32_t dormant)
{
    if (dormant)
        runner.RestartWaitClock();
}

void BehaviourLua::ScriptUpdate()
{
    // The world clock is passed, not the frame time. It is 0 when world is null.
    if (runner.instance)
        runner.Update(WorldClockOf(world));
}

void BehaviourLua::RunPendingAction()
{
    LuaScriptInstance* instance = runner.instance;
    if (!instance || !instance->pendingAction)
        return; // a script that yielded for no action waits for its next Update
    // Cleared first: the resumed script may yield for another action at once.
    ActionInterface* action = instance->pendingAction;
    instance->pendingAction = nullptr;
    action->Run();
    instance->Resume();
}

void BehaviourLua::CallCallback(int index)
{
    runner.CallCallback(index);
}

int BehaviourLua::RunText(const char* text, int length)
{
    return runner.RunText(text, length);
}

int BehaviourLua::SetScriptText(const char* text, int length, bool all)
{
    // A code-made script, or all false, changes only this behaviour. Otherwise every live
    // behaviour with the same hash, the same world and an instance gets the text, this one
    // included. One failure makes the result 0 but does not stop the rest; no match at all gives
    // 1.
    if (!scriptHash || !all)
        return runner.SetScriptText(text, length);
    int result = 1;
    for (BehaviourLua* other = sFirstLive; other; other = other->nextLive)
        if (other->scriptHash == scriptHash && other->world == world && other->runner.instance)
            if (!other->runner.SetScriptText(text, length))
                result = 0;
    return result;
}

int BehaviourLua::OnScriptResourceEvent(int event, CFResource* resource, CFResource* other, void* user)
{
    // user is the behaviour given to AddLoadCallback in Activate. LOAD_END hands the loaded script
    // record to the runner, and DEP_LOADED hands over other, the dependency that finished. Any
    // other resource or event gives 0.
    auto* self = static_cast<BehaviourLua*>(user);
    switch (event)
    {
    case RES_EVENT_LOAD_END:
        if (const QkResourceRecord* record = ScriptRecordOf(resource))
            return self->runner.OnScriptLoaded(record);
        return 0;
    case RES_EVENT_DEP_LOADED:
        if (const QkResourceRecord* record = ScriptRecordOf(other))
            return self->runner.LoadDependency(record);
        return 0;
    case RES_EVENT_UNLOADING:
        self->runner.OnScriptUnloading();
        return 0;
    default:
        return 0;
    }
}

void RunWorldScripts(CFMode_World* inWorld, float frameSeconds)
{
    if (!inWorld)
        return;
    // The clock counts sixtieths of a second: a 0.5-second frame adds 30.
    inWorld->clock += frameSeconds * 60.0f;
    // World deletions are queued to the end of the frame, so the behaviour just run is still linked.
    for (BehaviourLua* script = sFirstLive; script; script = script->nextLive)
        if (script->world == inWorld && (script->phaseFlags & PHASE_UPDATE))
            script->ScriptUpdate();
    // A separate second pass, so every script's update runs before any pending action of this
    // frame.
    for (BehaviourLua* script = sFirstLive; script; script = script->nextLive)
        if (script->world == inWorld && script->runner.instance && script->runner.instance->pendingAction)
            script->RunPendingAction();
}

void InstallWorldScriptPass()
{
    SetWorldScriptPass(&RunWorldScripts);
}

float WorldClockOf(const CFMode_World* inWorld)
{
    return inWorld ? inWorld->clock : 0.0f;
}

void RegisterBehaviourLua()
{
    // If this registration is missing, CreateLuaScriptBehaviour still builds BehaviourLua in place
    // itself.
    RegisterBehaviourClass(kBehaviourLuaClass, uint32_t(sizeof(BehaviourLua)), 4, 0, &CreateBehaviourLua,
                           true);
}
} // namespace tarsktech::lua

using tarsktech::lua::BehaviourLua;

void ScriptHolder::Release()
{
    // Only kinds 0 and 1 own their script, which gets OnDestroy and then delete. For any other
    // kind the pointer is only forgotten.
    if ((kind == 0 || kind == 1) && script)
    {
        script->OnDestroy();
        delete script;
    }
    script = nullptr;
}

void ScriptHolder::SetKind(int32_t newKind, bool destroy)
{
    // Without destroy the old script is forgotten, not freed, so its owner must be elsewhere.
    if (kind == 0 || kind == 1)
    {
        if (destroy)
            Release();
        script = nullptr;
    }
    kind = newKind;
}

void ScriptHolder::SetNative(CFBehaviour* native, bool destroy)
{
    // The kind is switched before the new pointer is stored, so destroy frees the old script and
    // never the new one.
    SetKind(0, destroy);
    script = native;
}

void ScriptHolder::SetLua(CFBehaviour* lua, bool destroy)
{
    SetKind(1, destroy);
    script = lua;
}

int32_t ScriptHolder::Create(TokenStream* stream, CFWorldNode* node, const AllocDesc* desc)
{
    // Any held script is destroyed first. A failed read or an absent script returns the kind as
    // read, with script null.
    Release();
    kind = stream->ReadInt();
    int32_t present = stream->ReadInt();
    if (stream->Failed() || present == 0)
        return kind;
    if (kind == 1)
    {
        script = CreateLuaScriptBehaviour(stream, node, desc);
        return kind;
    }
    if (kind == 0)
    {
        // The count of the machine's states; the machine reads its own entity class.
        int32_t states = stream->ReadInt();
        // A zero count or a failed read leaves no script, yet the result is still 0.
        if (states != 0 && !stream->Failed())
            script = ReadStateMachine(stream, states, node);
        return kind;
    }
    // An unknown kind holds nothing and ends as -1. The caller gets kind - 1: a read 3 gives 2.
    int32_t result = kind - 1;
    kind = -1;
    return result;
}

CFBehaviour* ScriptHolder::CreateLuaScriptBehaviour(TokenStream* stream, CFWorldNode* node,
                                                    const AllocDesc* desc)
{
    auto* world = static_cast<CFMode_World*>(stream->Owner());
    CFEntityClass* entityClass = ReadEntityClass(stream, world, true, false, nullptr);
    const uint32_t luaHash = BehaviourLua::ClassNameHash();
    // Tries the class the entity class names, then the Lua class, then builds BehaviourLua in
    // place outside the factory.
    uint32_t classHash =
        entityClass && entityClass->runtimeClassHash ? entityClass->runtimeClassHash : luaHash;
    CFBehaviour* made = CreateBehaviour(classHash, node, "Unknown", nullptr, desc);
    if (!made && classHash != luaHash)
        made = CreateBehaviour(luaHash, node, "Unknown", nullptr, desc);
    if (!made) // the class table lacks even the Lua behaviour
    {
        void* memory =
            AllocateBehaviour(uint32_t(sizeof(BehaviourLua)), uint32_t(alignof(BehaviourLua)), desc);
        made = memory ? new (memory) BehaviourLua(node) : nullptr;
        if (made)
            made->classHash = luaHash;
    }
    // On total failure the hash is still skipped, so the stream stays aligned for what follows.
    if (!made)
    {
        stream->Skip(); // the script resource's hash
        if (entityClass)
            entityClass->Release();
        return nullptr;
    }
    // Whichever behaviour was made reads the hash. In every path, the reference from
    // ReadEntityClass is released once used.
    made->Load(stream);
    if (entityClass)
    {
        made->SetEntityClass(entityClass);
        entityClass->Release();
    }
    return made;
}

ScriptHolder* ScriptHolder::Clone(CFWorldNode* targetNode, const AllocDesc* desc) const
{
    auto* holder = new ScriptHolder();
    // The kind is copied even when the clone fails, so the new holder can have kind 0 or 1 with a
    // null script. The caller owns the returned holder.
    holder->kind = kind;
    if (script)
        holder->script = script->Clone(nullptr, targetNode, 0, desc);
    return holder;
}

void ScriptHolder::InitialiseStage(CFMode_World* world, CFWorldNode* node, int32_t stage)
{
    if (!script)
        return;
    // Set before the script's own stage 0, which for BehaviourLua puts node into the new
    // instance's action context.
    if (stage == 0)
        script->node = node;
    script->InitialiseStage(world, stage);
}

void ScriptHolder::Activate(CFMode_World* world, void* primary, void* secondary)
{
    if (script)
        script->Activate(world, primary, secondary);
}

CFBehaviour* ScriptHolder::Take()
{
    CFBehaviour* taken = script;
    script = nullptr;
    // Kind -1 and a null script make the destructor's Release leave the script to the caller, who
    // now owns it.
    kind = -1;
    return taken;
}
