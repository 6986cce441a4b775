// Script records run in an instance, Init and Update with their waits, resets and callbacks.
#include "scripting/lua/LuaScriptRunner.h"

#include "kernel/qkMemory.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "scripting/lua/LuaScriptInstance.h"
#include "scripting/lua/LuaScriptRecord.h"

#include <cstring>
#include <new>

extern "C"
{
#include <lua.h>
}

// Index 0 pairs with LUA_CALLBACK_ON_CLICK in NoteCallbacks, and CallCallback indexes this table
// after its bounds check.
const char* const kLuaCallbackNames[kLuaCallbackCount] = {"OnClick"};

namespace
{
// Runs while Update's results are still on the thread. A number Update returns, such as 0.5,
// becomes both the requested and the remaining wait, while any other result leaves the wait as it
// was.
void OnUpdateDone(uint32_t nameHash, void* user)
{
    static const uint32_t kUpdate = qkNameHash("Update");
    auto* instance = static_cast<LuaScriptInstance*>(user);
    lua_State* thread = instance->Thread();
    if (nameHash == kUpdate && lua_gettop(thread) > 0 && lua_type(thread, -1) == LUA_TNUMBER)
        instance->requestedWait = instance->remainingWait = lua_tonumber(thread, -1);
}

// While a script is suspended or halted, Init is not started, and a reset returns the run state
// instead.
bool Busy(const LuaScriptInstance* instance)
{
    return instance->runState == LUA_RUN_SUSPENDED || instance->runState == LUA_RUN_HALTED;
}
} // namespace

LuaScriptRunner::~LuaScriptRunner()
{
    // m_liveRecord may hold the text and name the instance points at, so it is freed only here or
    // when SetScriptText replaces it.
    qkFree(m_liveRecord); // the instance goes first (the behaviour destroys it before its runner)
}

void LuaScriptRunner::Attach(LuaScriptInstance* scriptInstance)
{
    // ResetScript is registered with this runner as its user pointer, so a reset reaches the
    // runner's state.
    instance = scriptInstance;
    if (instance)
        instance->SetResetCallback(&LuaScriptRunner::ResetScript, this);
}

void LuaScriptRunner::EnsureInit()
{
    // Before the script's text has arrived there is nothing to initialise: an Update of those frames
    // must not use up the script's Init.
    if (!instance || (state & LUA_SCRIPT_INIT_DONE) || Busy(instance) || !instance->className)
        return;
    // The flag is set before the call, so Init runs at most once per reset even when it fails or
    // yields.
    state |= LUA_SCRIPT_INIT_DONE;
    if (instance->HasFunction("Init"))
        instance->CallFunction("Init", 0);
}

void LuaScriptRunner::Update(float worldClock)
{
    if (!instance)
        return;
    EnsureInit();
    // The division happens in float before widening, so a worldClock of 90 gives 1.5.
    double now = double(worldClock / 60.0f);
    // AdvanceWait pushes the elapsed seconds, which become Update's single argument.
    if (instance->HasFunction("Update") && instance->AdvanceWait(now))
        instance->CallFunction("Update", 1, OnUpdateDone, instance);
}

int LuaScriptRunner::ResetScript(LuaScriptContext*, void* user)
{
    auto* runner = static_cast<LuaScriptRunner*>(user);
    // The flag is cleared first so that a busy or still textless instance has Init picked up later
    // by EnsureInit.
    runner->state &= uint8_t(~LUA_SCRIPT_INIT_DONE);
    LuaScriptInstance* instance = runner->instance;
    if (!instance)
        return 0;
    if (Busy(instance))
        return instance->runState;
    if (!instance->className)
        return 1; // Init runs once the text arrives
    runner->state |= LUA_SCRIPT_INIT_DONE;
    return instance->HasFunction("Init") ? instance->CallFunction("Init", 0) : 1;
}

void LuaScriptRunner::NoteCallbacks()
{
    // The flag is only ever set here; nothing in this code clears it.
    if (instance && instance->HasFunction(kLuaCallbackNames[0]))
        callbackFlags |= LUA_CALLBACK_ON_CLICK;
}

int LuaScriptRunner::LoadScript(const QkResourceRecord* record)
{
    if (!instance || !record)
        return 0;
    const char* name = LuaScriptName(record);
    uint32_t length = 0;
    const char* text = LuaScriptText(record, &length);
    int result;
    // A first load records the source, builds the self table, runs the chunk and then Init, so
    // Init sees the functions the chunk defined. Later loads only run the chunk in the class
    // table.
    if (instance->source)
    {
        instance->EnsureClassTable(name, false);
        result = instance->RunChunk(text, int(length), name);
    }
    else
    {
        instance->EnsureClassTable(name, false);
        instance->SetScriptSource(name, text);
        instance->SetUpNodeSelf();
        result = instance->RunChunk(text, int(length), name);
        EnsureInit();
    }
    NoteCallbacks();
    return result;
}

int LuaScriptRunner::LoadDependency(const QkResourceRecord* record)
{
    if (!instance || !record)
        return 0;
    const char* name = LuaScriptName(record);
    uint32_t length = 0;
    const char* text = LuaScriptText(record, &length);
    instance->EnsureClassTable(name, false);
    return instance->RunChunk(text, int(length), name);
}

void LuaScriptRunner::OnScriptUnloading()
{
    if (!instance)
        return;
    // With no class name, EnsureInit and ResetScript skip Init until text arrives again.
    instance->SetScriptSource(nullptr, nullptr);
    instance->flags |= LUA_CTX_RESTART_WAIT;
    state |= LUA_SCRIPT_RELOADING;
}

int LuaScriptRunner::OnScriptLoaded(const QkResourceRecord* record)
{
    if (!instance)
        return 0;
    // On a reload only the text and name pointers are swapped; the chunk is not run again.
    if (state & LUA_SCRIPT_RELOADING)
    {
        uint32_t length = 0;
        const char* text = LuaScriptText(record, &length);
        instance->SetScriptSource(LuaScriptName(record), text); // the Lua side keeps its functions
        state &= uint8_t(~LUA_SCRIPT_RELOADING);
        return 1;
    }
    return LoadScript(record);
}

int LuaScriptRunner::CallCallback(int index)
{
    if (!instance || index < 0 || index >= kLuaCallbackCount)
        return 0;
    EnsureInit();
    return instance->CallFunction(kLuaCallbackNames[index], 0);
}

int LuaScriptRunner::RunText(const char* text, int length)
{
    if (!instance)
        return 0;
    EnsureInit();
    int result = instance->RunText(text, length);
    NoteCallbacks();
    return result;
}

int LuaScriptRunner::SetScriptText(const char* text, int length)
{
    if (!instance || !text)
        return 0;
    // A length of 0 or less measures the text, capped at 1000000 bytes.
    uint32_t size = length > 0 ? uint32_t(length) : uint32_t(strnlen(text, 1000000));
    const char* name = instance->className;
    QkResourceRecord* record = MakeLuaScriptRecord(name, text, size);
    if (!record)
        return 0;
    int result = LoadScript(record);
    // Only a first load stores the record's text pointer in the instance, which then keeps the
    // record. Otherwise the text has already run and the record can go.
    if (instance->source == LuaScriptText(record, nullptr))
    {
        qkFree(m_liveRecord); // the instance's text and name now live in the new record
        m_liveRecord = record;
    }
    else
        qkFree(record);
    return result;
}

void LuaScriptRunner::RestartWaitClock()
{
    if (instance)
        instance->flags |= LUA_CTX_RESTART_WAIT;
}

QkResourceRecord* MakeLuaScriptRecord(const char* name, const char* text, uint32_t length)
{
    size_t nameBytes = name ? std::strlen(name) + 1 : 0;
    // For the name "Foo" (4 bytes with its zero) and a length of 10, the total is 56+4+10+1=71:
    // the name at 56, the text at 60 and its zero at 70.
    size_t total = kLuaScriptRecordBytes + nameBytes + length + 1;
    if (total > 0x7FFFFFFF)
        return nullptr;
    auto* bytes = static_cast<uint8_t*>(qkAllocate(total, nullptr, QK_KIND_RAW, 16, "Lua", 0));
    if (!bytes)
        return nullptr;
    // Only the header is zeroed; a zero offset means none.
    std::memset(bytes, 0, kLuaScriptRecordBytes);
    uint32_t nameAt = 0;
    if (name)
    {
        nameAt = kLuaScriptRecordBytes;
        std::memcpy(bytes + nameAt, name, nameBytes);
    }
    uint32_t textAt = uint32_t(kLuaScriptRecordBytes + nameBytes);
    std::memcpy(bytes + textAt, text, length);
    bytes[textAt + length] = 0;
    std::memcpy(bytes + kLuaScriptTextAt, &textAt, 4);
    std::memcpy(bytes + kLuaScriptLengthAt, &length, 4);
    // The name offset is stored at 40, the same place a loaded record keeps it, so LuaScriptName
    // reads both kinds alike.
    std::memcpy(bytes + kLuaScriptOwnNameAt, &nameAt, 4);
    auto* record = new (bytes) QkResourceRecord();
    record->type = kLuaScriptType;
    record->flags = 0x02; // made at run time
    // displayName points into this same allocation, so it lives exactly as long as the record.
    record->displayName = name ? reinterpret_cast<const char*>(bytes + nameAt) : nullptr;
    if (name)
        record->nameHash = qkStrCrc32(name);
    return record;
}
