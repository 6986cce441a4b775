// Vector3 and Colour as scripts see them, and the binding rules they show: argument messages,
// overload dispatch, look-up and assignment on bound objects, ownership and the module table.
#include "LuaTestSupport.h"
#include "scripting/lua/ScriptBinding.h"
#include "scripting/lua/ScriptVectorColour.h"

#include <gtest/gtest.h>

#include <string>

// Lua's headers declare a C interface, so they are included with C linkage for the lua_ and luaL_
// calls below.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

namespace
{
// Each test takes a machine in SetUp, gives it back in TearDown, and works on it through L, the
// machine's state.
class ScriptValuesTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        machine = AcquireLuaVirtualMachine(nullptr, nullptr);
        // A fatal assertion ends SetUp early, and gtest then skips the test body, so no test runs
        // with a null L.
        ASSERT_NE(machine, nullptr);
        ASSERT_NE(machine->state, nullptr);
        L = machine->state;
    }
    void TearDown() override { ReleaseLuaVirtualMachine(machine, nullptr); }

    std::string Eval(const std::string& code) { return LuaEval(L, code); }
    // Each case pairs a chunk with its expected text. Judging by the cases, several results are
    // joined by commas, and a raised error reads "error: " followed by its message.
    void Check(std::initializer_list<LuaEvalCase> cases) { ExpectLuaResults(L, cases); }

    LuaVirtualMachine* machine = nullptr;
    lua_State* L = nullptr;
};
} // namespace

// The cases pin down edge results. Missing components are 0. Dividing by zero gives IEEE
// infinities and, for 0/0 at y, a NaN, found by v.y ~= v.y. A zero vector normalizes to zero
// rather than NaN, and a numeric string is accepted as an angle. For a length of 1, ClampLength
// with min 5 and max 3 answers 5. Copy gives an independent vector.
TEST_F(ScriptValuesTest, VectorConstructionArithmeticAndMethods)
{
    Check({
        {"return tostring(TarskTech.Vector3())", "Vector(0,0,0)"},
        {"return tostring(TarskTech.Vector3(7))", "Vector(7,0,0)"},
        {"return tostring(Vector(1, 2, 0))", "Vector(1,2,0)"},
        {"local v = Vector(1, 2, 3) + Vector(1, 1, 1) return v.x, v.y, v.z", "2,3,4"},
        {"return tostring(Vector(1, 2, 3) - Vector(1, 1, 1))", "Vector(0,1,2)"},
        {"return tostring(Vector(1, 2, 3) * Vector(2, 2, 2))", "Vector(2,4,6)"},
        {"return tostring(Vector(1, 2, 3) * 2)", "Vector(2,4,6)"},
        {"return tostring(Vector(1, 2, 3) / 4)", "Vector(0.25,0.5,0.75)"},
        {"local v = Vector(1, 0, -1) / 0 return v.x == math.huge, v.y ~= v.y, v.z == -math.huge",
         "true,true,true"},
        {"return tostring(-Vector(1, -2, 3))", "Vector(-1,2,-3)"},
        {"return Vector(1, 2, 3):Dot(Vector(4, 5, 6))", "32"},
        {"return Vector.Dot(Vector(1, 0, 0), Vector(0, 1, 0))", "0"},
        {"return Vector(0, 0, 0):Distance(Vector(3, 4, 0))", "5"},
        {"return Vector(0, 0, 0):SquaredDistance(Vector(3, 4, 0))", "25"},
        {"return Vector(3, 4, 0):Length(), Vector(3, 4, 0):SquaredLength()", "5,25"},
        {"return tostring(Vector(-1, 2, -3):Abs())", "Vector(1,2,3)"},
        {"return tostring(Vector(0, 0, 0):Normalize())", "Vector(0,0,0)"},
        {"return tostring(Vector(0, 3, 4):Normalize())", "Vector(0,0.6,0.8)"},
        {"return tostring(Vector(1, 5, 2):Min(Vector(2, 1, 2)))", "Vector(1,1,2)"},
        {"return tostring(Vector(1, 5, 2):Max(Vector(2, 1, 2)))", "Vector(2,5,2)"},
        {"return tostring(Vector(0, 2, 4):Mid(Vector(2, 2, 0)))", "Vector(1,2,2)"},
        {"return tostring(Vector(1, 0, 0):Cross(Vector(0, 1, 0)))", "Vector(0,0,1)"},
        {"return tostring(Vector(0, 0, 0):Lerp(Vector(4, 8, 2), 0.25))", "Vector(1,2,0.5)"},
        {"local v = Vector(1, 0, 0):RotateZ(math.pi / 2) return math.abs(v.x) < 1e-6, v.y", "true,1"},
        {"local v = Vector(0, 1, 0):RotateX('1.5707963') return math.abs(v.y) < 1e-6, v.z", "true,1"},
        {"return Vector(10, 0, 0):ClampLength(2, 5).x", "5"},
        {"return Vector(1, 0, 0):ClampLength(2, 5).x", "2"},
        {"return Vector(1, 0, 0):ClampLength(5, 3).x", "5"},
        {"local v = Vector(1, 2, 3) local c = v:Copy() c.x = 9 return v.x, c.x", "1,9"},
    });
}

// Indexes run 1 to 3, and a fractional one is cut down, so 2.7 reads y. Any other string key goes
// to __getitem__, which wants an int. == compares the bound objects, not their values, so two
// equal vectors are unequal. swig_equals is true only for the same object and returns nothing for
// a non-object.
TEST_F(ScriptValuesTest, VectorIndexersIdentityAndFields)
{
    Check({
        {"local v = Vector(1, 2, 3) return v[1], v[2.7], v[3]", "1,2,3"},
        {"local v = Vector(1, 2, 3) v[3] = 9 return v.z", "9"},
        {"return Vector(1, 2, 3)[0]", "error: Vector read index 0 is out of range (1 to 3)"},
        {"return Vector(1, 2, 3)[4]", "error: Vector read index 4 is out of range (1 to 3)"},
        {"local v = Vector(1, 2, 3) v[-1] = 5", "error: Vector write index -1 is out of range (1 to 3)"},
        {"return Vector(1, 2, 3).w",
         "error: Error in tarsktech::maths::Vector3::__getitem__ (arg 2), expected "
         "'int' got 'string'"},
        {"local a, b = Vector(1, 2, 3), Vector(1, 2, 3) return a == b, a.x == b.x", "false,true"},
        {"local a = Vector(1, 2, 3) return a == a, swig_equals(a, a), swig_equals(a, a:Copy())",
         "true,true,false"},
        {"return select('#', swig_equals(Vector(), 5))", "0"},
        {"return swig_type(5), swig_type(Vector()), swig_type(TarskTech.Colour())",
         "number,tarsktech::maths::Vector3 *|tarsktech::Vector *,TFColour *"},
    });
}

// The messages show how dispatch fails: an arity error for a missing argument, the expected
// reference type for a table, and the accepted pointer types for a Colour. Nil vectors get their
// own messages. Scalar times vector fails because both * overloads are Vector3 members with the
// vector on the left. A string divisor matches neither / overload, unlike RotateX's string angle.
TEST_F(ScriptValuesTest, ArgumentMessagesAndDispatch)
{
    Check({
        {"return Vector(1, 2, 3):Dot()",
         "error: Error in tarsktech::maths::Vector3::Dot expected 2..2 args, got 1"},
        {"return Vector(1, 2, 3):Dot({})", "error: Error in tarsktech::maths::Vector3::Dot (arg 2), expected "
                                           "'tarsktech::maths::Vector3 &' got 'table'"},
        {"return Vector(1, 2, 3):Dot(TarskTech.Colour())",
         "error: Error in Vector3_Dot (arg 2), expected 'tarsktech::maths::Vector3 *|tarsktech::Vector *' "
         "got "
         "'TFColour *'"},
        {"return Vector.Dot(nil, Vector())", "error: Vector Dot: First vector is nil"},
        {"return Vector.Length(nil)", "error: Vector Length: vector is nil"},
        {"return Vector.Copy(nil)", "error: Vector Copy: vector is nil"},
        {"return 2 * Vector(1, 2, 3)",
         "error: Wrong arguments for overloaded function 'Vector3___mul'\n  Possible C/C++ prototypes are:\n"
         "    tarsktech::maths::Vector3::operator *(tarsktech::maths::Vector3 const &)\n"
         "    tarsktech::maths::Vector3::operator *(float const &)\n"},
        {"return Vector(1, 2, 3) / 'x'",
         "error: Wrong arguments for overloaded function 'Vector3___div'\n  Possible C/C++ prototypes are:\n"
         "    tarsktech::maths::Vector3::operator /(tarsktech::maths::Vector3 const &)\n"
         "    tarsktech::maths::Vector3::operator /(float const &)\n"},
        {"return Vector(1, 2, 3, 4)",
         "error: Wrong arguments for overloaded function 'new_Vector3'\n  Possible C/C++ prototypes are:\n"
         "    tarsktech::maths::Vector3::Vector3(float,float,float)\n"
         "    tarsktech::maths::Vector3::Vector3(float,float)\n    "
         "tarsktech::maths::Vector3::Vector3(float)\n"
         "    tarsktech::maths::Vector3::Vector3()\n"},
        {"local v = Vector() v.x = true",
         "error: Error in tarsktech::maths::Vector3::x (arg 2), expected 'float' got "
         "'boolean'"},
    });
}

// The constructor and the indexer clamp to 0..255: -5 gives 0, 300.7 gives 255, and c[1] = 256
// gives 255. Assigning a field wraps modulo 256: 300 gives 300 - 256 = 44, 256 gives 0, and a
// negative is rejected. Both drop the fraction, so 12.9 gives 12. Missing components default to
// 255, and index 4 is alpha.
TEST_F(ScriptValuesTest, ColourComponentsAndTheirTwoRules)
{
    Check({
        {"return tostring(TarskTech.Colour())", "Colour(255,255,255, 255)"},
        {"return tostring(TarskTech.Colour(10, 20))", "Colour(10,20,255, 255)"},
        {"return TarskTech.Colour(-5).r, TarskTech.Colour(300.7).r, TarskTech.Colour(12.9).r", "0,255,12"},
        {"local c = TarskTech.Colour() c.r = 256 return c.r", "0"},
        {"local c = TarskTech.Colour() c.r = 300 return c.r", "44"},
        {"local c = TarskTech.Colour() c.r = 255.9 return c.r", "255"},
        {"local c = TarskTech.Colour() c.r = -1", "error: number must not be negative"},
        {"local c = TarskTech.Colour() c[1] = 256 return c[1]", "255"},
        {"local c = TarskTech.Colour() c[4] = 0 return c.a", "0"},
        {"local c = TarskTech.Colour(1, 2, 3, 4) c[5] = 1",
         "error: Colour write index 5 is out of range (1 to 4)"},
        {"return TarskTech.Colour(1, 2, 3, 4)[0]", "error: Colour read index 0 is out of range (1 to 4)"},
        {"local c = TarskTech.Colour(1, 2, 3, 4) local d = c:Copy() d.g = 9 return c.g, d.g", "2,9"},
        {"return TarskTech.Colour().Copy(nil)", "error: Colour Copy: colour is nil"},
        {"return TarskTech.Colour(1, 2, 3, 4, 5)",
         "error: Wrong arguments for overloaded function 'new_Colour'\n  Possible C/C++ prototypes are:\n"
         "    TFColour::TFColour(float,float,float,float)\n    TFColour::TFColour(float,float,float)\n"
         "    TFColour::TFColour(float,float)\n    TFColour::TFColour(float)\n    TFColour::TFColour()\n"},
    });
}

// The module table takes new keys as plain fields and reads an unknown one as nil. A bound vector
// refuses an unknown field through __setitem__, which wants an int key.
TEST_F(ScriptValuesTest, ModuleTableAndOwnership)
{
    Check({
        {"TarskTech.Mine = 5 return rawget(TarskTech, 'Mine'), TarskTech.Nothing", "5,nil"},
        {"local v = TarskTech.Vector3() v.anything = 1",
         "error: Error in tarsktech::maths::Vector3::__setitem__ "
         "(arg 2), expected 'int' got 'string'"},
    });
    // A borrowed view writes through to the engine's vector and is left alone when collected.
    tarsktech::maths::Vector3 engine{1.0f, 2.0f, 3.0f};
    // The view points at engine without owning it. Writing view.y changes engine.y, while view +
    // view makes a new vector, so twice.y is 16.
    PushVector3View(L, &engine);
    lua_setglobal(L, "view");
    EXPECT_EQ(Eval("view.y = 8 local twice = view + view return twice.y"), "16");
    EXPECT_EQ(engine.y, 8.0f);
    // For a slot holding no vector, here the globals table, ToVector answers null. For the view it
    // gives back the very address pushed.
    EXPECT_EQ(ToVector(L, LUA_GLOBALSINDEX), nullptr);
    lua_getglobal(L, "view");
    EXPECT_EQ(ToVector(L, -1), &engine);
    lua_pop(L, 1);
    // This drops the last reference and forces a full collection. engine is a stack object, so
    // collection must leave it alone, and x still reads 1 afterwards.
    lua_pushnil(L);
    lua_setglobal(L, "view");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(engine.x, 1.0f);
    // Owned results are freed on collection (the sanitizers see a leak or a double free).
    EXPECT_EQ(Eval("for i = 1, 100 do local v = Vector(i, i, i) * 2 end collectgarbage() return 1"), "1");
}
