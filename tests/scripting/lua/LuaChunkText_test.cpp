// Text chunks: load and loadstring as scripts see them, and precompiled chunks refused on every path.
#include "LuaTestSupport.h"

#include "scripting/lua/LuaChunkText.h"

#include <string>

namespace
{
class LuaChunkTextTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        L = OpenTestScriptState(&machine);
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override { CloseTestScriptState(machine); }
    void* machine = nullptr;
    lua_State* L = nullptr;
};

// A precompiled chunk as the library writes it.
std::string ChunkTextDump(lua_State* L)
{
    // The dump is built inside Lua with string.dump, so the bytes are exactly what the library
    // writes, header included.
    EXPECT_EQ(luaL_loadstring(L, "return string.dump(function() return 7 end)"), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
    size_t size = 0;
    const char* bytes = lua_tolstring(L, -1, &size);
    // The length from lua_tolstring is passed on, so zero bytes inside the dump are kept; a null
    // pointer gives an empty string instead.
    std::string dump(bytes ? bytes : "", size);
    // Popping the string keeps the stack balanced for the caller; the std::string already holds
    // its own bytes.
    lua_pop(L, 1);
    return dump;
}
} // namespace

TEST_F(LuaChunkTextTest, LoadAndLoadstringTakeTextAndRefusePrecompiledChunks)
{
    // Each row's result is the chunk's results joined by commas, so a refusal reads "nil," and the
    // message. The reader rows show that a dump handed over in two pieces is still refused, a
    // non-string piece is refused, an error raised by the reader becomes the message, and a reader
    // that gives nil at once yields an empty chunk that returns nothing.
    ExpectLuaResults(
        L,
        {
            {"return loadstring('return 1 + 1')()", "2"},
            {"return loadstring('return ...', 'named')(5)", "5"},
            {"local f, e = loadstring('return +', 'broken') return f, e:match('broken')", "nil,broken"},
            {"return loadstring(string.dump(function() end))", "nil,binary chunks are not accepted"},
            {"return loadstring('\\027 any ESC first')", "nil,binary chunks are not accepted"},
            {"local p, i = {'return ', '40', ' + 2'}, 0 return load(function() i = i + 1 return p[i] end)()",
             "42"},
            {"local d, i = string.dump(function() end), 0\n"
             "return load(function() i = i + 1 return i == 1 and d:sub(1, 2) or i == 2 and d:sub(3) or nil "
             "end)",
             "nil,binary chunks are not accepted"},
            {"return load(function() return 1 end)", "nil,reader function must return a string"},
            {"return load(function() error('boom', 0) end)", "nil,boom"},
            {"return load(function() return nil end)()", ""}, // an empty chunk
            {"return dofile, loadfile", "nil,nil"},
        });
}

TEST_F(LuaChunkTextTest, EveryEngineLoaderRefusesAPrecompiledChunk)
{
    const std::string dump = ChunkTextDump(L);
    // The refusals below are checked against a real dump that starts with the library's binary
    // signature.
    ASSERT_EQ(dump.compare(0, 4, "\033Lua"), 0);

    // LuaLoadText reports the dump as a syntax error and leaves the message on the stack, which
    // the next two lines read and pop.
    EXPECT_EQ(LuaLoadText(L, dump.data(), dump.size(), "dump"), LUA_ERRSYNTAX);
    EXPECT_STREQ(lua_tostring(L, -1), "binary chunks are not accepted");
    lua_pop(L, 1);
    EXPECT_EQ(RunScriptText(L, dump.c_str(), "dump"), 0);

    AppGlobals owner;
    LuaInstancePtr instance(CreateLuaScriptInstance(&owner, nullptr, ""));
    char output[512] = {};
    instance->SetOutputBuffer(output, sizeof output);
    // The source, the class table and the output buffer are set up as for a loaded script, so the
    // refusal is reported in the instance's own format.
    instance->SetScriptSource("Packed", dump.c_str());
    instance->EnsureClassTable("Packed", false);
    EXPECT_EQ(instance->RunChunk(dump.data(), int(dump.size()), "Packed"), 0);
    // The report carries the script name in quotes and ends with a newline.
    EXPECT_EQ(std::string(output), "ERROR: Lua script on 'Packed': binary chunks are not accepted\n");
    // The refusal leaves the instance usable: the next text runs and returns 1.
    EXPECT_EQ(instance->RunText("ranAfter = 3", 0), 1);
    EXPECT_EQ(GlobalNumber(instance.get(), "ranAfter"), 3);
}
