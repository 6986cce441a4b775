// Ray and sweep queries against the bodies of a simulation world: which bodies a query meets, the hits it
// keeps (every body's in turn, or the nearest), the callback that sees them and the body left out.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct CollisionQuery;
struct ContactRecord;
struct SimulationBody;
struct SimulationWorld;

// Sees each body hit (in closest-hit mode once, at the end, with the query's own segment); 0 stops the query.
using SimRayCallbackFn = int (*)(SimulationWorld* world, SimulationBody* body, const Vec4& origin,
                                 const Vec4& segment, ContactRecord* results, int count, void* user);
using SimSweepCallbackFn = int (*)(SimulationWorld* world, SimulationBody* body, int shapeType,
                                   const void* shapeData, const Vec4& motion, ContactRecord* results, int count,
                                   void* user);

// The category every query carries, and the one an ignored body's node carries while a query runs.
constexpr uint32_t SimQueryCategory = 0x80;
constexpr uint32_t SimQueryIgnored = 0x2000;

// The segment from origin to origin + segment. Hits go to the query's buffer (its own record without one);
// query.firstHit is the body of the last accepted hit. Returns the hits kept.
int qSimulationRayTest(SimulationWorld* world, const Vec4& origin, const Vec4& segment, CollisionQuery* query,
                       SimRayCallbackFn callback, void* user, SimulationBody* ignored);
// The shape moved along motion (null: at rest). Shape types above 12, and 3, 4 and 5, give 0.
int qSimulationSweepTest(SimulationWorld* world, int shapeType, const void* shapeData, const Vec4* motion,
                         CollisionQuery* query, SimSweepCallbackFn callback, void* user, SimulationBody* ignored);
