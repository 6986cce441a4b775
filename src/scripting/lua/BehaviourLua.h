// Script behaviours: a node's Lua script, run by a script instance from a LuaScript resource, and the
// holder through which a world file gives a node its native or Lua script.
#pragma once

#include "world/CFBehaviour.h"
#include "scripting/lua/LuaScriptRunner.h"

#include <cstdint>

class AppGlobals;
class CFResource;
class LuaScriptInstance;
struct ResourceCallback;

namespace tarsktech::scripting
{
// The base of node scripts. Its frame step is ScriptUpdate: CFBehaviour's own Update is the phase
// operation, which script behaviours leave empty.
class BehaviourScript : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "tarsktech::scripting::BehaviourScript")

  public:
    using CFBehaviour::CFBehaviour;

    virtual void ScriptUpdate() = 0;
    virtual void RunPendingAction() = 0;
    virtual void CallCallback(int) {}
    virtual LuaScriptInstance* GetScriptInstance() { return nullptr; }
    virtual int SetScriptText(const char*, int, bool) { return 0; }
    virtual int RunText(const char*, int) { return 0; }
};
} // namespace tarsktech::scripting

namespace tarsktech::lua
{
constexpr const char* kBehaviourLuaClass = "tarsktech::lua::BehaviourLua";

class BehaviourLua : public scripting::BehaviourScript
{
    KORVO_BEHAVIOUR_CLASS(scripting::BehaviourScript, "tarsktech::lua::BehaviourLua")

  public:
    explicit BehaviourLua(CFWorldNode* node);
    ~BehaviourLua() override;

    // The script resource's name hash, from the world file.
    void Load(TokenStream* stream) override;
    // Stage 0: the script instance and the script resource.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    // Binds the script resource to the packages (mode 2) and listens for its loads.
    void Activate(CFMode_World* world, void* primary, void* secondary) override;
    void ShutdownStage(int32_t stage) override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    void Reset() override;
    void OnEnabledChanged(int32_t enabled) override;
    void SetDormant(int32_t dormant) override;
    void Update() override {}

    // Once a frame: "Init" when due, then "Update"(elapsed seconds) at the world clock.
    void ScriptUpdate() override;
    // Runs the action the script yielded for once, then resumes the script; nothing when it yielded
    // for none.
    void RunPendingAction() override;
    void CallCallback(int index) override;
    LuaScriptInstance* GetScriptInstance() override { return runner.instance; }
    // Live text: with all, into every script behaviour of the world with the same script resource.
    int SetScriptText(const char* text, int length, bool all) override;
    int RunText(const char* text, int length) override;
    int32_t ErrorCode() const { return 0; }

    static int OnScriptResourceEvent(int event, CFResource* resource, CFResource* other, void* user);

    // Makes the script instance for the world when there is none yet. 1 when there is one.
    int EnsureInstance(CFMode_World* world);

    LuaScriptRunner runner; // callback flags, Init state and the instance
    uint32_t scriptHash = 0;
    CFResource* scriptResource = nullptr;
    ResourceCallback* loadCallback = nullptr;
    CFMode_World* world = nullptr;

    // Every live script behaviour, in creation order (main thread).
    BehaviourLua* nextLive = nullptr;
    BehaviourLua* previousLive = nullptr;

  private:
    void DestroyInstance();
};

// Registers the behaviour class with the behaviour factory table.
void RegisterBehaviourLua();
// One frame of a world's scripts: the world clock advances by the frame's step, every script
// behaviour of the world whose update phase is on takes its step (creation order), then those that
// yielded for an action run it and go on. Main thread.
void RunWorldScripts(CFMode_World* world, float frameSeconds);
// Makes RunWorldScripts the running worlds' per-frame script pass.
void InstallWorldScriptPass();
// The world's clock in sixtieths of a second (0 without a world).
float WorldClockOf(const CFMode_World* world);
} // namespace tarsktech::lua

// A node's script while its world file is read: a native script (kind 0), a Lua script behaviour (1)
// or none (-1).
class ScriptHolder
{
  public:
    ScriptHolder() = default;
    ~ScriptHolder() { Release(); }
    ScriptHolder(const ScriptHolder&) = delete;
    ScriptHolder& operator=(const ScriptHolder&) = delete;

    CFBehaviour* GetNativeScript() const { return kind == 0 ? script : nullptr; }
    CFBehaviour* GetLuaScript() const { return kind == 1 ? script : nullptr; }
    // Destroys the held script.
    void Release();
    // Forgets (or, with destroy, destroys) the held script and takes the new kind.
    void SetKind(int32_t newKind, bool destroy);
    void SetNative(CFBehaviour* native, bool destroy);
    void SetLua(CFBehaviour* lua, bool destroy);
    // Reads kind, presence and the script from the world file: for a Lua script its entity class,
    // the behaviour that class names (the Lua behaviour when it names none or an unknown one) and
    // the script resource; for a native one the count of states of its state machine. The result is
    // the kind read (kind - 1 for unknown kinds, which hold nothing).
    int32_t Create(TokenStream* stream, CFWorldNode* node, const AllocDesc* desc);
    // The holder with the held script's clone (null when it has no script or the clone failed).
    ScriptHolder* Clone(CFWorldNode* targetNode, const AllocDesc* desc) const;
    void InitialiseStage(CFMode_World* world, CFWorldNode* node, int32_t stage);
    void Activate(CFMode_World* world, void* primary, void* secondary);
    // Empties the holder without destroying the script (the node took it).
    CFBehaviour* Take();

    int32_t kind = -1;
    CFBehaviour* script = nullptr;

  private:
    static CFBehaviour* CreateLuaScriptBehaviour(TokenStream* stream, CFWorldNode* node,
                                                 const AllocDesc* desc);
};
