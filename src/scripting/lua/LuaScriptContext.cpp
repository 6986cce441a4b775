// Script context base: the small-block allocator, output, the active interpreter and value text.
#include "scripting/lua/LuaScriptContext.h"

#include "kernel/qkNameHash.h"
#include "scripting/lua/LuaStateGuard.h"

#include <algorithm>
#include <cstring>

// The Lua headers are C, so they need C linkage here.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
// Registry field under which the running context's pointer is stored; GetActiveLuaInterpreter,
// ActiveInterpreterScope and LuaAnchorActiveKey all use this same text.
const char kActiveKey[] = "ActiveLuaInterpreter";
// Stored as both page and slot when a small block had to come from the heap, so the free path
// never asks the pool about it.
constexpr uint16_t kHeapSmallMark = 0xFFFF; // trailer of a small block the heap served

// Four bytes kept right after the 36 usable bytes of every small block, which makes each small
// block 40 bytes.
struct SmallTrailer
{
    uint16_t page;
    uint16_t slot;
};

// The trailer address is block + 36. It is only valid for blocks ReallocateHeld made small, all of
// which are 40 bytes long.
SmallTrailer* TrailerOf(void* block)
{
    return reinterpret_cast<SmallTrailer*>(static_cast<uint8_t*>(block) + kLuaSmallBlockBytes);
}

// Size 0 is a free, not a small block, so the range starts at 1.
bool IsSmall(size_t size)
{
    return size >= 1 && size <= kLuaSmallBlockBytes;
}
} // namespace

// The pool hands out 40-byte entries, 100 per page. The resource is marked type 28 and not owned,
// and actionContext.owner points back here so actions run by the script can reach this context.
LuaScriptContext::LuaScriptContext()
    : desc(*qkAllocDesc(QK_AD_DEFAULT)),
      smallBlocks(kLuaSmallEntryBytes, kLuaSmallEntriesPerPage, POOL_KEEP_SPARE)
{
    resource.type = kLuaVMResourceType;
    resource.flags = QK_RESF_NOT_OWNED;
    actionContext.owner = this;
}

// The qualified call names the base Close; by the time the base destructor runs, a derived part no
// longer exists anyway.
LuaScriptContext::~LuaScriptContext()
{
    LuaScriptContext::Close();
}

// Name and owner are unused here; the call always succeeds.
int LuaScriptContext::Init(const char*, AppGlobals*, const AllocDesc* allocation)
{
    desc = allocation ? *allocation : *qkAllocDesc(QK_AD_DEFAULT);
    return 1;
}

// Releasing the pages invalidates every pool entry, so Lua must be done with this context's blocks
// before this runs. The output buffer is only forgotten, because its caller owns it.
void LuaScriptContext::Close()
{
    smallBlocks.ReleaseAllPages();
    breakpoints.Reserve(0);
    output = nullptr;
    outputCapacity = 0;
    outputLength = 0;
}

void LuaScriptContext::SetResetCallback(LuaResetCallback callback, void* user)
{
    resetCallback = callback;
    resetUser = user;
}

// The base only records the action and returns 0, meaning it did not yield; an instance with a
// thread yields instead.
int LuaScriptContext::RunActionAndYield(ActionInterface* action)
{
    pendingAction = action;
    return 0;
}

// Only these three fields are taken, so owner keeps pointing at this context.
void LuaScriptContext::SetActionContext(const ActionContext* other)
{
    if (!other)
        return;
    actionContext.behaviour = other->behaviour;
    actionContext.node = other->node;
    actionContext.world = other->world;
}

void LuaScriptContext::SetName(const char* name)
{
    if (!name)
        return;
    resource.displayName = name;
    // The hash is computed with qkStrCrc32 from the same text.
    resource.nameHash = qkStrCrc32(name);
}

// Static trampoline in the shape of Lua's allocation function; user is the context passed along
// with it.
void* LuaScriptContext::Reallocate(void* user, void* block, size_t oldSize, size_t newSize)
{
    return static_cast<LuaScriptContext*>(user)->ReallocateBlock(block, oldSize, newSize);
}

void* LuaScriptContext::ReallocateBlock(void* block, size_t oldSize, size_t newSize)
{
    // Without a block, oldSize does not describe anything, so it counts as 0.
    size_t had = block ? oldSize : 0;
    // Only growth is checked against the guard. On refusal the old block is left untouched and
    // null goes back to Lua, which raises its memory error. Shrinks and frees are never refused.
    if (newSize > had && !guard.MayGrow(had, newSize))
        return nullptr;
    void* result = ReallocateHeld(block, oldSize, newSize);
    // The guard counts only changes that took place: a successful allocation, or a free (size 0),
    // which always succeeds.
    if (result || newSize == 0)
        guard.Account(had, newSize);
    return result;
}

// Small blocks are pool entries unless the pool was out of entries: those came from the heap with room
// for the trailer, which marks them. An entry is recognised by its address, never by its size alone.
void* LuaScriptContext::ReallocateHeld(void* block, size_t oldSize, size_t newSize)
{
    // Only growth adds to this count, so shrinks and frees never lower it between collection
    // steps.
    if (size_t had = block ? oldSize : 0; newSize > had)
        allocatedSinceStep += newSize - had;
    bool oldSmall = block && IsSmall(oldSize);
    bool oldEntry = false;
    if (oldSmall)
    {
        SmallTrailer* t = TrailerOf(block);
        // A heap-served small block carries the mark and skips the pool check. Otherwise Owns
        // confirms that page, slot and address agree before the block is treated as an entry.
        oldEntry = t->page != kHeapSmallMark && smallBlocks.Owns(block, t->page, t->slot);
    }
    // A held block that is not a pool entry came from the heap, whether it is large or small.
    bool oldHeap = block && !oldEntry;

    if (newSize == 0)
    {
        // A pool entry goes back to its slot. blockCount and byteTotal count heap blocks only, so
        // they stay unchanged.
        if (oldEntry)
        {
            SmallTrailer* t = TrailerOf(block);
            smallBlocks.FreeSlot(t->page, t->slot);
        }
        else if (block)
        {
            qkFree(block);
            --blockCount;
            byteTotal -= uint32_t(oldSize);
        }
        return nullptr;
    }

    // Small to small keeps the same block. For example, 12 growing to 30 bytes returns the same
    // pointer, since 36 bytes fit.
    if (oldSmall && IsSmall(newSize))
        return block; // every small block has room for 36 bytes

    // A new small block, or a large heap block shrinking to a small size, tries the pool first. If
    // the pool has no entry, the code falls through to the heap.
    if (IsSmall(newSize))
    {
        void* entry = nullptr;
        uint16_t page = 0, slot = 0;
        if (smallBlocks.Allocate(&entry, &page, &slot))
        {
            *TrailerOf(entry) = SmallTrailer{page, slot};
            if (block) // a large heap block shrinking
            {
                // Only the bytes that survive are copied: shrinking 100 to 20 copies 20.
                std::memcpy(entry, block, std::min(oldSize, newSize));
                qkFree(block);
                --blockCount;
                byteTotal -= uint32_t(oldSize);
            }
            return entry;
        }
    }

    // A small size served from the heap still gets 40 bytes, so its trailer fits.
    size_t bytes = IsSmall(newSize) ? kLuaSmallEntryBytes : newSize;
    void* result;
    if (oldHeap)
    {
        result = qkReallocate(block, bytes, &desc, 8, "Lua", 0);
        if (!result)
            return nullptr;
        // The unsigned sum wraps for a shrink yet ends correct. For example, old 100 and new 20
        // adds 2^32 − 80, which lowers the total by 80.
        byteTotal += uint32_t(newSize) - uint32_t(oldSize);
    }
    else
    {
        // The 8-byte alignment applies to heap blocks.
        result = qkAllocate(bytes, &desc, QK_KIND_RAW, 8, "Lua", 0); // what Lua aligns to
        if (!result)
            return nullptr;
        ++blockCount;
        byteTotal += uint32_t(newSize);
        if (oldEntry)
        {
            // The old entry's size is at most 36, so copying all 36 usable bytes covers its
            // contents.
            std::memcpy(result, block, kLuaSmallBlockBytes);
            SmallTrailer* t = TrailerOf(block);
            smallBlocks.FreeSlot(t->page, t->slot);
        }
    }
    // Small heap blocks carry the mark in their trailer, so a later free or resize sends them back
    // to the heap rather than the pool.
    if (IsSmall(newSize))
        *TrailerOf(result) = SmallTrailer{kHeapSmallMark, kHeapSmallMark};
    return result;
}

void LuaScriptContext::SetOutputBuffer(char* buffer, uint16_t capacity)
{
    output = buffer;
    // A null buffer forces capacity to 0, so AppendOutput writes nothing.
    outputCapacity = buffer ? capacity : 0;
    outputLength = 0;
    if (buffer && capacity)
        buffer[0] = 0;
}

void LuaScriptContext::AppendOutput(const char* text)
{
    // The length check keeps the room calculation below from going negative.
    if (!output || outputCapacity == 0 || outputLength >= outputCapacity || !text)
        return;
    size_t length = std::strlen(text);
    // One byte is kept for the terminator.
    size_t room = size_t(outputCapacity) - outputLength - 1;
    size_t copy = std::min(length, room);
    std::memcpy(output + outputLength, text, copy);
    // The length is clamped at capacity − 1 once text is cut off. For example, with capacity 8 and
    // length 5, appending "abcd" copies "ab" and the length becomes min(7, 9) = 7. The buffer is
    // then full, and later appends copy nothing.
    outputLength = uint16_t(std::min<size_t>(size_t(outputCapacity) - 1, size_t(outputLength) + length));
    output[outputLength] = 0;
}

LuaScriptContext* GetActiveLuaInterpreter(lua_State* state)
{
    if (!state)
        return nullptr;
    // A nil field gives null from lua_touserdata; the pop leaves the stack as it was.
    lua_getfield(state, LUA_REGISTRYINDEX, kActiveKey);
    void* context = lua_touserdata(state, -1);
    lua_pop(state, 1);
    return static_cast<LuaScriptContext*>(context);
}

ActiveInterpreterScope::ActiveInterpreterScope(lua_State* state, LuaScriptContext* context, int keyRef)
    : m_state(state), m_keyRef(keyRef)
{
    // A valid ref pushes the anchored key text and reads the registry field under it. This reads
    // the same field as the lookup by text, without building the key string again.
    if (keyRef >= 0)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, keyRef);
        lua_rawget(state, LUA_REGISTRYINDEX);
    }
    else
        lua_getfield(state, LUA_REGISTRYINDEX, kActiveKey);
    // The outer script's context, or null, is kept so the destructor can put it back.
    m_previous = lua_touserdata(state, -1);
    lua_pop(state, 1);
    Store(context);
}

ActiveInterpreterScope::~ActiveInterpreterScope()
{
    Store(m_previous);
}

// Null stores nil, which clears the field. With a ref, the stack holds key then value for rawset.
void ActiveInterpreterScope::Store(void* value)
{
    if (m_keyRef >= 0)
        lua_rawgeti(m_state, LUA_REGISTRYINDEX, m_keyRef);
    if (value)
        lua_pushlightuserdata(m_state, value);
    else
        lua_pushnil(m_state);
    if (m_keyRef >= 0)
        lua_rawset(m_state, LUA_REGISTRYINDEX);
    else
        lua_setfield(m_state, LUA_REGISTRYINDEX, kActiveKey);
}

int LuaAnchorActiveKey(lua_State* state)
{
    lua_pushstring(state, kActiveKey);
    // luaL_ref pops the string and returns an integer reference; the caller keeps it, for example
    // as the machine's activeKeyRef.
    return luaL_ref(state, LUA_REGISTRYINDEX);
}

const char kLuaErrorObjectText[] = "(error object)";

const char* LuaValueToText(lua_State* state, int index)
{
    // A relative index is made absolute because the pushes below would shift it. For example, with
    // top 5, index −1 becomes 5. Pseudo-indices are left as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(state) + index + 1;
    // When the metafield exists, luaL_getmetafield pushes it, and it becomes the function for the
    // pcall.
    if (luaL_getmetafield(state, index, "__tostring"))
    {
        // Script code turning an error into text may fail or run on: a report must still come out.
        lua_pushvalue(state, index);
        int status;
        {
            LuaGuardEntry entry(LuaFindStateGuard(state));
            status = lua_pcall(state, 1, 1, 0);
        }
        // A failed metamethod leaves its error message, which is swapped for the fixed text.
        if (status != 0)
        {
            lua_pop(state, 1);
            lua_pushstring(state, kLuaErrorObjectText);
        }
        else if (!lua_isstring(state, -1)) // a metamethod giving no text prints as its value's type
        {
            const char* name = luaL_typename(state, -1);
            lua_pop(state, 1);
            lua_pushstring(state, name);
        }
        // Exactly one value is left pushed. The returned text stays valid until the caller pops
        // it.
        return lua_tostring(state, -1);
    }
    switch (lua_type(state, index))
    {
    case LUA_TNIL:
        lua_pushliteral(state, "nil");
        break;
    case LUA_TBOOLEAN:
        lua_pushstring(state, lua_toboolean(state, index) ? "true" : "false");
        break;
    case LUA_TNUMBER:
    case LUA_TSTRING:
        lua_pushvalue(state, index);
        break;
    default:
        // Other values print as their type name and address.
        lua_pushfstring(state, "%s: %p", luaL_typename(state, index), lua_topointer(state, index));
        break;
    }
    return lua_tostring(state, -1);
}

// The mode is not used here. Output only appears when an active context has a buffer attached.
int LuaPrint(lua_State* state, int)
{
    LuaScriptContext* context = GetActiveLuaInterpreter(state);
    if (!context || !context->output)
        return 0;
    int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i)
    {
        if (i > 1)
            context->AppendOutput(" ");
        context->AppendOutput(LuaValueToText(state, i));
        // Each text is popped after it is appended, keeping the arguments at their places. For
        // example, print(1, nil) appends "1 nil\n".
        lua_pop(state, 1);
    }
    context->AppendOutput("\n");
    return 0;
}
