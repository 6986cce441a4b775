// Ray and swept-sphere tests for scripts through the simulation of the script's node.
#include "scripting/lua/ScriptRayTest.h"

#include "physics/collision/CollisionQuery.h"
#include "physics/collision/ShapeData.h"
#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/LuaScriptContext.h"
#include "scripting/lua/ScriptError.h"
#include "scripting/lua/ScriptVectorColour.h"
#include "world/CFWorldNode.h"

extern "C"
{
#include <lua.h>
}

// The base link hits nothing: it gives 0 and never calls hit, so RunScriptRayTest returns an empty
// list and skips the sort.
int32_t ScriptSimulationLink::RayTest(CFBehaviour*, const Vec4&, const Vec4&, CollisionQuery*,
                                      ScriptBodyHitFn, void*, CFWorldNode*)
{
    return 0;
}

int32_t ScriptSimulationLink::SweepTest(CFBehaviour*, int32_t, const void*, const Vec4&, CollisionQuery*,
                                        ScriptBodyHitFn, void*)
{
    return 0;
}

namespace
{
// Size of the stack array of contact records and of query.maxResults; the two must stay equal.
constexpr int kRayTestMaxResults = 8;

ScriptSimulationLink sNullSimulationLink;
// Starts at the null link, so tests run before SetScriptSimulationLink still give an empty list.
ScriptSimulationLink* sSimulationLink = &sNullSimulationLink;

struct RayTestCollector
{
    lua_State* thread;
    int list; // absolute index of the result list
};

void RayTestPushVector(lua_State* thread, const Vec4& v)
{
    PushVector3(thread, tarsktech::maths::Vector3{v.x, v.y, v.z});
}

// One body: {node = body's node, [1..n] = {impact, normal, time, penetration}} appended to the list.
void PushRayTestResults(CFWorldNode* bodyNode, const ContactRecord* hits, int32_t count, void* user)
{
    auto* collector = static_cast<RayTestCollector*>(user);
    lua_State* L = collector->thread;
    // A negative count, or a positive count without records, is treated as 0: the body still gets
    // its node entry, with no contacts.
    if (count < 0 || (count > 0 && !hits))
        count = 0;
    // Array part sized for the contacts and one hash slot for node; the new table sits at -2 while
    // each value is set into it.
    lua_createtable(L, count, 1);
    PushNode(L, bodyNode);
    lua_setfield(L, -2, "node");
    for (int32_t i = 0; i < count; ++i)
    {
        const ContactRecord& hit = hits[i];
        lua_createtable(L, 0, 4);
        RayTestPushVector(L, hit.point);
        lua_setfield(L, -2, "impact");
        RayTestPushVector(L, hit.normal);
        lua_setfield(L, -2, "normal");
        lua_pushnumber(L, lua_Number(hit.time));
        lua_setfield(L, -2, "time");
        lua_pushnumber(L, lua_Number(hit.depth));
        lua_setfield(L, -2, "penetration");
        lua_rawseti(L, -2, i + 1);
    }
    // The list index is absolute, so the body table pushed above does not shift it; the append
    // goes at length plus one, e.g. the third body lands at 3.
    lua_rawseti(L, collector->list, int(lua_objlen(L, collector->list)) + 1);
}

// TarskTech.SortRayTestResults on the list, protected: a failing sort leaves the list as it is, unless
// the entry is spent.
void SortRayTestList(lua_State* L, int list)
{
    lua_getglobal(L, "TarskTech");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "SortRayTestResults");
        lua_pushvalue(L, list);
        // A missing SortRayTestResults also fails here, since calling nil raises an error; either
        // way the error message is left on top.
        if (lua_pcall(L, 1, 0, 0) != 0)
        {
            if (LuaStateGuard* guard = LuaFindStateGuard(L); guard && guard->spent != LUA_GUARD_OPEN)
                lua_error(L); // a spent entry is not caught here either
            // Pops the error message; the final pop then removes the TarskTech value, leaving the
            // stack as on entry.
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}
} // namespace

void SetScriptSimulationLink(ScriptSimulationLink* link)
{
    // The link is only stored, never deleted here, so the caller keeps it alive while it is
    // installed.
    sSimulationLink = link ? link : &sNullSimulationLink;
}

ScriptSimulationLink* GetScriptSimulationLink()
{
    return sSimulationLink;
}

int RunScriptRayTest(lua_State* thread, LuaScriptContext* script, bool nearestOnly, const Vec4& start,
                     const Vec4& end, float radius)
{
    CFWorldNode* node = script ? script->actionContext.GetNode() : nullptr;
    CFBehaviour* simulation = CFWorldNode::FindSimulation(node, true);
    if (!ScriptErrorCheck(simulation != nullptr, "Ray Test requires the world to have a simulation node."))
        return 0;

    ContactRecord results[kRayTestMaxResults] = {};
    CollisionQuery query;
    qCollisionQueryInit(&query);
    query.flags |= nearestOnly ? 0x117u : 0x17u;
    query.maxResults = kRayTestMaxResults;
    // The query points at this stack array, so its records are valid only during this call.
    query.results = results;

    const Vec4 from = {start.x, start.y, start.z, 1.0f};
    // The direction spans the whole segment: start (0,0,0) and end (10,0,0) give (10,0,0), not a
    // unit vector.
    const Vec4 direction = {end.x - start.x, end.y - start.y, end.z - start.z, 1.0f};

    lua_newtable(thread);
    RayTestCollector collector{thread, lua_gettop(thread)};
    int32_t hits;
    if (radius > 0.0f)
    {
        ShapeSphereData sphere{};
        sphere.centre = from;
        sphere.radius = radius;
        hits = sSimulationLink->SweepTest(simulation, ShapeSphere, &sphere, direction, &query,
                                          PushRayTestResults, &collector);
    }
    else
        hits = sSimulationLink->RayTest(simulation, from, direction, &query, PushRayTestResults, &collector,
                                        nullptr);
    if (hits > 0)
        SortRayTestList(thread, collector.list);
    return 1;
}
