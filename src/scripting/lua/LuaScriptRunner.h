// What a script behaviour does with its instance, apart from the behaviour itself: loading script
// records, "Init" once, "Update" each frame with its wait, resets, callbacks and live text.
#pragma once

#include <cstdint>

struct QkResourceRecord;
class LuaScriptContext;
class LuaScriptInstance;

enum : uint32_t
{
    LUA_CALLBACK_ON_CLICK = 0x1, // the script has "OnClick"
};

enum : uint8_t
{
    LUA_SCRIPT_INIT_DONE = 0x1,
    LUA_SCRIPT_RELOADING = 0x2, // the script resource is being reloaded
};

constexpr int kLuaCallbackCount = 1;
extern const char* const kLuaCallbackNames[kLuaCallbackCount]; // "OnClick"

class LuaScriptRunner
{
  public:
    LuaScriptRunner() = default;
    ~LuaScriptRunner();
    LuaScriptRunner(const LuaScriptRunner&) = delete;
    LuaScriptRunner& operator=(const LuaScriptRunner&) = delete;

    // Takes the instance (not owned) and makes ResetScript its reset callback.
    void Attach(LuaScriptInstance* scriptInstance);

    // When "Init" has not run, the script's text has arrived and the script is neither suspended nor
    // halted: runs it once.
    void EnsureInit();
    // One frame at the world clock (sixtieths of a second): "Update"(elapsed seconds) when due; a number
    // it returns or yields is the wait before the next call.
    void Update(float worldClock);
    // The reset callback: "Init" again (the instance's run state when it is suspended or halted).
    static int ResetScript(LuaScriptContext* context, void* runner);

    // Runs a LuaScript record: the first one sets the script up and runs "Init" after its text; later ones
    // replace the functions in the class table. Result of running the text.
    int LoadScript(const QkResourceRecord* record);
    // A script the behaviour's entity class refers to: its text runs in the same thread.
    int LoadDependency(const QkResourceRecord* record);
    // Resource events: unloading forgets the text; notifications complete refresh it after a reload or
    // load it the first time.
    void OnScriptUnloading();
    int OnScriptLoaded(const QkResourceRecord* record);

    int CallCallback(int index);
    int RunText(const char* text, int length);
    // Live replacement of this script's text (a run-time record). 1 when it ran.
    int SetScriptText(const char* text, int length);
    // Disabled or made dormant: the next Update gets one frame's step, not the time away.
    void RestartWaitClock();

    LuaScriptInstance* instance = nullptr;
    uint32_t callbackFlags = 0;
    uint8_t state = 0;

  private:
    void NoteCallbacks();

    QkResourceRecord* m_liveRecord = nullptr; // a run-time record the instance's text points into
};

// A 56-byte LuaScript record made at run time (flag 0x02) with the text and name copied behind it, so
// the offsets stay inside the block. Free with qkFree. Null when the heap refuses.
QkResourceRecord* MakeLuaScriptRecord(const char* name, const char* text, uint32_t length);
