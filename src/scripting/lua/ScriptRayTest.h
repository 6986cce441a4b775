// Ray and swept-sphere tests for scripts: every body hit with its contacts, as a Lua list sorted by the
// time of first contact.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct lua_State;
struct CollisionQuery;
struct ContactRecord;
class CFBehaviour;
class CFWorldNode;
class LuaScriptContext;

// Called once for each body hit, with the body's node and its contact records.
using ScriptBodyHitFn = void (*)(CFWorldNode* bodyNode, const ContactRecord* hits, int32_t count, void* user);

// Where script ray tests reach the world of a simulation behaviour (kind 42). The simulation layer
// installs its own; the null form (installed by default) hits nothing. Main thread only.
class ScriptSimulationLink
{
  public:
    virtual ~ScriptSimulationLink() = default;
    // Casts the ray from start along direction; calls hit for every body hit; gives the hit count.
    virtual int32_t RayTest(CFBehaviour* simulation, const Vec4& start, const Vec4& direction,
                            CollisionQuery* query, ScriptBodyHitFn hit, void* user, CFWorldNode* ignored);
    // Sweeps a shape (type and data of ShapeData.h) along direction; as RayTest otherwise.
    virtual int32_t SweepTest(CFBehaviour* simulation, int32_t shapeType, const void* shapeData,
                              const Vec4& direction, CollisionQuery* query, ScriptBodyHitFn hit, void* user);
};
void SetScriptSimulationLink(ScriptSimulationLink* link); // null: the null form
ScriptSimulationLink* GetScriptSimulationLink();

// The test for the script's node (none: no simulation) from start to end, a sphere sweep when radius is
// above 0. Pushes the result list on thread and gives 1; without a simulation pushes nothing, records
// the binding error and gives 0.
int RunScriptRayTest(lua_State* thread, LuaScriptContext* script, bool nearestOnly, const Vec4& start,
                     const Vec4& end, float radius);
