// Parameters by path: the path hash, storing by type code and type, clearing and reading back.
#include "LuaTestSupport.h"
#include "ScriptTestParams.h"

#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "scripting/lua/ScriptVectorColour.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace
{
// The storage the rows below point into by offset. position's fourth component starts at 7, so
// vector writes can be seen to leave it alone.
struct BagValues
{
    uint8_t small = 0;
    int16_t signedShort = 0;
    uint32_t truth = 0;
    uint32_t big = 0;
    uint32_t flags = 0;
    float speed = 0.0f;
    float triple[3] = {};
    float pair[2] = {};
    float position[4] = {0.0f, 0.0f, 0.0f, 7.0f};
    char label[8] = {};
    uint32_t nameHash = 0;
    uint8_t colour[4] = {};
    NodeReference target = {};
};

// A reflectable that resolves parameters only by name hash; GetParamByIndex finds nothing.
struct Bag : CFReflectable
{
    BagValues v;

    int GetParamByIndex(uint32_t, ReflectedParam*) override { return 0; }
    int FindParam(uint32_t hash, ReflectedParam* out) override
    {
        // Each row gives a name, kind, type code, element count, bit mask and offset into
        // BagValues. "lit" covers only bit 0x4 of flags, "label" holds 8 characters, and "empty"
        // has no elements.
        static const TestParamRow rows[] = {
            {"small", ParamKindHash::UInt8, 1, 1, ~0u, offsetof(BagValues, small)},
            {"signedShort", ParamKindHash::Int16, 2, 1, ~0u, offsetof(BagValues, signedShort)},
            {"truth", ParamKindHash::Int32, 8, 1, ~0u, offsetof(BagValues, truth)},
            {"big", ParamKindHash::UInt32, 5, 1, ~0u, offsetof(BagValues, big)},
            {"lit", ParamKindHash::FlagBit, 13, 1, 0x4, offsetof(BagValues, flags)},
            {"speed", ParamKindHash::Float, 6, 1, ~0u, offsetof(BagValues, speed)},
            {"triple", ParamKindHash::Float, 6, 3, ~0u, offsetof(BagValues, triple)},
            {"pair", ParamKindHash::Float, 6, 2, ~0u, offsetof(BagValues, pair)},
            {"position", ParamKindHash::Vector3, 11, 1, ~0u, offsetof(BagValues, position)},
            {"label", ParamKindHash::String, 9, 8, ~0u, offsetof(BagValues, label)},
            {"name", ParamKindHash::NameHash, 5, 1, ~0u, offsetof(BagValues, nameHash)},
            {"colour", ParamKindHash::Colour, 17, 1, ~0u, offsetof(BagValues, colour)},
            {"target", ParamKindHash::Node, 17, 1, ~0u, offsetof(BagValues, target)},
            {"empty", ParamKindHash::Float, 6, 0, ~0u, offsetof(BagValues, speed)},
        };
        // Matches the hash against the rows and resolves the matching one into v.
        return FindTestParam(rows, sizeof rows / sizeof rows[0], &v, hash, out);
    }
};
} // namespace

TEST(ScriptParams, PathHashIgnoresBlanksAndAddsMemberPrefixes)
{
    // Blanks are dropped and every segment gains an m_ prefix unless it already has one, so all
    // four paths hash alike.
    const uint32_t expected = qkNameHash("m_pos.m_x");
    for (const char* path : {"pos.x", "pos . x", " pos.m_x", "pos. m_x"})
        EXPECT_EQ(ParamPathHash(path), expected) << path;
    EXPECT_EQ(ParamPathHash("count"), qkNameHash("m_count"));
    EXPECT_EQ(ParamPathHash("a.b.c"), qkNameHash("m_a.m_b.m_c"));
    // A 300-character path. The expected value is m_ followed by 255 x's, which is shorter than
    // the 302 characters a full rewrite would give.
    char longPath[301];
    std::memset(longPath, 'x', 300);
    longPath[300] = 0;
    char kept[258] = "m_";
    std::memset(kept + 2, 'x', 255);
    kept[257] = 0;
    EXPECT_EQ(ParamPathHash(longPath), qkNameHash(kept)) << "only 255 characters of the rewritten path";
}

TEST(ScriptParams, ValuesAreStoredByTheParameterType)
{
    Bag bag;
    // 2.9 stored into a uint8 truncates to 2.
    EXPECT_EQ(SetReflectableParamNumber(&bag, "small", 2.9), 1);
    EXPECT_EQ(bag.v.small, 2);
    EXPECT_EQ(SetReflectableParamNumber(&bag, "signedShort", -1), 1);
    EXPECT_EQ(bag.v.signedShort, -1);
    // 0.5 into "truth" is stored as 1, not truncated to 0.
    EXPECT_EQ(SetReflectableParamNumber(&bag, "truth", 0.5), 1);
    EXPECT_EQ(bag.v.truth, 1u);
    // A bool stored into a float parameter becomes 1.0.
    EXPECT_EQ(SetReflectableParamBool(&bag, "speed", true), 1);
    EXPECT_EQ(bag.v.speed, 1.0f);
    // A flag-bit parameter sets or clears only its mask bit, 0x4, inside flags.
    EXPECT_EQ(SetReflectableParamNumber(&bag, "lit", 1), 1);
    EXPECT_EQ(bag.v.flags, 0x4u);
    EXPECT_EQ(SetReflectableParamBool(&bag, "lit", false), 1);
    EXPECT_EQ(bag.v.flags, 0u);
    // Each failure returns 0: a number into text, an unknown name, and a parameter with no
    // elements.
    EXPECT_EQ(SetReflectableParamNumber(&bag, "label", 3), 0) << "text takes no number";
    EXPECT_EQ(SetReflectableParamNumber(&bag, "missing", 3), 0);
    EXPECT_EQ(SetReflectableParamNumber(&bag, "empty", 3), 0) << "no element";

    // A vector into a Vector3 writes x, y and z and keeps w. A three-float array accepts it, but a
    // two-float array is refused.
    EXPECT_EQ(SetReflectableParamVector(&bag, "position", 1, 2, 3), 1);
    EXPECT_EQ(bag.v.position[2], 3.0f);
    EXPECT_EQ(bag.v.position[3], 7.0f) << "the fourth component stays";
    EXPECT_EQ(SetReflectableParamVector(&bag, "triple", 4, 5, 6), 1);
    EXPECT_EQ(bag.v.triple[1], 5.0f);
    EXPECT_EQ(SetReflectableParamVector(&bag, "pair", 4, 5, 6), 0);

    // Capacity 8 keeps seven characters, "a long ", plus the terminator.
    EXPECT_EQ(SetReflectableParamText(&bag, "label", "a long label"), 1);
    EXPECT_STREQ(bag.v.label, "a long ") << "cut to the capacity";
    EXPECT_EQ(SetReflectableParamText(&bag, "name", "Door"), 1);
    EXPECT_EQ(bag.v.nameHash, qkNameHash("Door"));
    // The handle is preset so the test can see that text assignment resets it.
    bag.v.target.handle = 0x00030201u; // bound earlier
    EXPECT_EQ(SetReflectableParamText(&bag, "target", "$self"), 1);
    EXPECT_EQ(bag.v.target.searchMode, 6);
    // "$self" sets a search mode and leaves the handle unbound.
    EXPECT_EQ(bag.v.target.handle, 0xFFFFu) << "a name binds no node: handle 0 would name pool 0, slot 0";
    EXPECT_EQ(SetReflectableParamText(&bag, "target", "Gate"), 1);
    EXPECT_EQ(bag.v.target.searchMode, 0);
    EXPECT_EQ(bag.v.target.nameHash, qkNameHash("Gate"));
    EXPECT_EQ(bag.v.target.handle, 0xFFFFu);
    // Clearing resets both the name hash and the handle.
    EXPECT_EQ(ClearReflectableParamRef(&bag, "target"), 1);
    EXPECT_EQ(bag.v.target.handle, 0xFFFFu);
    EXPECT_EQ(bag.v.target.nameHash, 0u);
    // The colour is stored as four bytes; a colour written to the float parameter is refused.
    EXPECT_EQ(SetReflectableParamColour(&bag, "colour", TFColour{1, 2, 3, 4}), 1);
    EXPECT_EQ(bag.v.colour[3], 4);
    EXPECT_EQ(SetReflectableParamColour(&bag, "speed", TFColour{}), 0);
}

TEST(ScriptParams, ReadingGivesScriptValues)
{
    Bag bag;
    // The largest uint32 reads back as -1 in script.
    bag.v.big = 4294967295u;
    bag.v.signedShort = -3;
    bag.v.speed = 0.25f;
    bag.v.flags = 0x4;
    std::strcpy(bag.v.label, "gate");
    bag.v.position[1] = 9.0f;
    // Acquired with null arguments and released at the end of the test.
    LuaVirtualMachine* machine = AcquireLuaVirtualMachine(nullptr, nullptr);
    lua_State* L = machine->state;
    struct Case
    {
        const char* path;
        const char* text;
    };
    // Each value is pushed, stored as a global and printed through tostring.
    for (const Case& c : {Case{"big", "-1"}, Case{"signedShort", "-3"}, Case{"speed", "0.25"},
                          Case{"lit", "true"}, Case{"label", "gate"}, Case{"position", "Vector(0,9,0)"}})
    {
        ASSERT_EQ(PushReflectableParam(L, &bag, c.path), 1) << c.path;
        lua_setglobal(L, "value");
        EXPECT_EQ(LuaEval(L, "return tostring(value)"), c.text) << c.path;
    }
    // A missing parameter pushes nothing, so the stack stays empty.
    EXPECT_EQ(PushReflectableParam(L, &bag, "missing"), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    // The vector read is a view: writing it writes the parameter.
    ASSERT_EQ(PushReflectableParam(L, &bag, "position"), 1);
    lua_setglobal(L, "value");
    // Writing through the view and then collecting it leaves the write in position[0].
    LuaEval(L, "value.x = 5 value = nil collectgarbage()");
    EXPECT_EQ(bag.v.position[0], 5.0f);
    ReleaseLuaVirtualMachine(machine, nullptr);
}
