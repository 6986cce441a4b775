// Ray and sweep queries against the bodies of a simulation world: the walk of the collision hierarchy that
// finds the bodies a query meets, the hits it keeps (every body's in turn, or the nearest), the callback
// that sees them and the body left out.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/collision/HandlePool.h"
#include "physics/collision/ShapeData.h"

#include <cstdint>

struct CollisionQuery;
struct CollisionRay;
struct CollisionWorld;
struct ContactRecord;
struct NodeLinkWord;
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

// What the node callbacks of one query share; the query's own frame, never kept after it returns.
struct SimQueryContext
{
    SimulationWorld* world;
    CollisionQuery* query;
    ContactRecord* records; // the query's buffer, or its own record
    int capacity;
    uint32_t testFlags;     // handed to the shape tests
    bool nearest;
    void* callback;         // SimRayCallbackFn or SimSweepCallbackFn, or null
    void* user;
    CollisionRay* ray;      // ray queries: the ray being walked, shortened in closest-hit mode
    Vec4 origin;            // ray queries: the caller's origin and segment
    Vec4 segment;
    Vec4 motion;            // the current (possibly shortened) motion, w 1
    bool moving;            // sweeps: a motion was given
    float fraction;         // of the whole motion the current one spans
    int shapeType;          // sweeps: the moving shape
    const void* shapeData;
    ShapeBoxData box;       // sweeps: the moving shape's box, attached to its node
    int found;
    SimulationBody* hitBody;
    bool stopped;           // a callback answered 0
};

// The node callbacks of the hierarchy walks. Ray: context unused, user the SimQueryContext; answers -1 to
// stop, 0 when the node's body gave no hit (its children stay closed), 1 otherwise. Sweep: a pair callback
// of the moving node (its owner the SimQueryContext) with a world node; -1 stops, 1 opens an ownerless node.
int qNodeRayCallback(void* context, const NodeLinkWord* node, const CollisionRay* ray, void* user);
int qNodeSweepCallback(void* context, const CollisionNodeHandle* a, const CollisionNodeHandle* b, void* user);
// A box query's visit: appends the node's owner to results (-1 when full), then asks the visitor (null: go
// on); -1 when it answers 0.
using SimOverlapVisitorFn = int (*)(void* value, void* owner, const void* attached);
struct SimOverlapContext
{
    void** results;
    int capacity;
    int count;
    SimOverlapVisitorFn visitor;
    void* value;
};
int qNodeOverlapCallback(const CollisionNodeHandle& node, SimOverlapContext* overlap);

// Prepares a bare "CollisionNode" slot as a query node of the collision world: plane attachments dropped,
// state 0x8001, categories | 0x80, excludes, content count 1, every link invalid; not in any list.
void qCollisionNodeInitQuery(CollisionWorld* world, const CollisionNodeHandle& node, uint32_t categories,
                             uint32_t excludes);
// The same for a sweep of the simulation world: categories typeFlags | 0x80, no excludes, and the shape data
// as the node's owner until the sweep sets its context.
void qCollisionNodePrepareSweep(SimulationWorld* world, const CollisionNodeHandle& node, uint32_t typeFlags,
                                const void* shapeData);

// The segment from origin to origin + segment. Hits go to the query's buffer (its own record without one);
// query.firstHit is the body of the last accepted hit. Returns the hits kept.
int qSimulationRayTest(SimulationWorld* world, const Vec4& origin, const Vec4& segment, CollisionQuery* query,
                       SimRayCallbackFn callback, void* user, SimulationBody* ignored);
// The shape moved along motion (null: at rest). Shape types above 12, and 3, 4 and 5, give 0.
int qSimulationSweepTest(SimulationWorld* world, int shapeType, const void* shapeData, const Vec4* motion,
                         CollisionQuery* query, SimSweepCallbackFn callback, void* user, SimulationBody* ignored);
// The sweep with a node the caller prepared (a query node of the world's collision world, in no list); the
// node keeps its sphere and motion afterwards, but neither box nor owner.
int qSimulationSweepNode(SimulationWorld* world, const CollisionNodeHandle& node, int shapeType,
                         const void* shapeData, const Vec4* motion, CollisionQuery* query,
                         SimSweepCallbackFn callback, void* user, SimulationBody* ignored);
