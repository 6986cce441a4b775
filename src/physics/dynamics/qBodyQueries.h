// Pruning a body's contacts against meshes and its bounds, matching new contacts to a pair's chain, and
// casting a shape or a ray against one body.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct CollisionRay;
struct ContactRecord;
struct SimulationBody;
struct SimulationContact;

// Returns the new count. A mesh contact limit of 0 on a body of another shape means no limit.
int qContactsPrune(const SimulationBody* a, const SimulationBody* b, uint32_t flags, ContactRecord* contacts,
                   int count, uint32_t mode);
// out[i]: the chain contact nearest probe i among those whose normal is within the 0.866 cosine; 1 when
// some probe found none.
int qContactsMatch(SimulationContact* chain, int n, const ContactRecord* probes, int m,
                   SimulationContact** out);
int qBodyCastShape(const SimulationBody* body, int shapeType, const void* shapeData, const Vec4* motion,
                   uint32_t flags, ContactRecord* out, int capacity, uint32_t mode, uint32_t excludeBits);
int qBodyCastRay(const SimulationBody* body, const CollisionRay& ray, uint32_t flags, ContactRecord* out,
                 int capacity, uint32_t mode, uint32_t excludeBits);

struct SimulationSystem;
// Whether a system's bodies take part in collisions: only types 0 and 1 with bodies; then always with
// force, else when its third or second node is live and enabled (no 0x200), or both are live and disabled
// while the system's flag 0x1 is clear.
int qSimSystemCollisionActive(const SimulationSystem* system, bool force);
