// TarskTech's angle and clamp functions, their math aliases and the debug line's dispatch.
#include "LuaTestSupport.h"

#include <gtest/gtest.h>

TEST(ScriptModuleFunctions, AnglesClampAndTheirMathNames)
{
    LuaVirtualMachine* machine = AcquireLuaVirtualMachine(nullptr, nullptr);
    ASSERT_NE(machine->state, nullptr);
    lua_State* L = machine->state;
    // The checks allow tolerances because results pass through float, and 6.2831855 is 2π. Going
    // from 0 to 3.5 is more than half a turn, so the shortest signed delta is 3.5 − 2π, while the
    // reverse direction gives 2π − 3.5 = 2.7831855. A fourth argument of 0.1 limits the
    // fixed-speed step to 0.1. Clamp(2, 3, 1) gives 1. The math aliases are the same functions,
    // and DebugDrawLine returns nothing.
    ExpectLuaResults(
        L,
        {
            {"return math.abs(TarskTech.AngleDelta(0, 3.5) - (3.5 - 6.2831855)) < 1e-6", "true"},
            {"return math.abs(TarskTech.AngleDelta(3.5, 0) - 2.7831855) < 1e-6", "true"},
            {"local half = TarskTech.AngleDelta(0, 6.2831855 / 2) return half > 3.14159 and half < 3.1416",
             "true"},
            {"return TarskTech.AngleSlerp(0, 1, 0.5)", "0.5"},
            {"return math.abs(TarskTech.AngleSlerp(0.1, -0.1, 1) + 0.1) < 1e-6", "true"},
            {"return TarskTech.AngleSlerpAtFixedSpeed(0, 1, 0.25)", "0.25"},
            {"return math.abs(TarskTech.AngleSlerpAtFixedSpeed(0, 1, 0.25, 0.1) - 0.1) < 1e-6", "true"},
            {"return TarskTech.AngleSlerpAtFixedSpeed(0, -1, 0.25)", "-0.25"},
            {"return TarskTech.Clamp(5, 0, 3), TarskTech.Clamp(-1, 0, 3), TarskTech.Clamp(2, 3, 1)", "3,0,1"},
            {"return math.clamp == TarskTech.Clamp, math.angledelta == TarskTech.AngleDelta", "true,true"},
            {"return math.angleslerp(0, 1, 0.5), math.angleslerpatfixedspeed(0, 1, 0.25)", "0.5,0.25"},
            {"return TarskTech.Clamp(1, 2)", "error: Error in qmBoundF expected 3..3 args, got 2"},
            {"return TarskTech.AngleDelta('a', 1)",
             "error: Error in qmFindShortestAngleSigned (arg 1), expected 'float const' got 'string'"},
            {"return TarskTech.AngleSlerpAtFixedSpeed(0, 1)",
             "error: Wrong arguments for overloaded function 'AngleSlerpAtFixedSpeed'\n  Possible C/C++ "
             "prototypes are:\n    qmAngleSlerpAtFixedSpeed(float const,float const,float,float)\n"
             "    qmAngleSlerpAtFixedSpeed(float const,float const,float)\n"},
            {"return select('#', TarskTech.DebugDrawLine(Vector(), Vector(1, 1, 1)))", "0"},
            {"return select('#', TarskTech.DebugDrawLine(Vector(), Vector(1, 1, 1), 2))", "0"},
            {"TarskTech.DebugDrawLine({}, Vector())",
             "error: Wrong arguments for overloaded function 'DebugDrawLine'\n  Possible C/C++ prototypes "
             "are:\n"
             "    DebugDrawLine(tarsktech::Vector const,tarsktech::Vector const,float const)\n"
             "    DebugDrawLine(tarsktech::Vector const,tarsktech::Vector const)\n"},
        });
    // Releases the machine taken at the start of the test.
    ReleaseLuaVirtualMachine(machine, nullptr);
}
