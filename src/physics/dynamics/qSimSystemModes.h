// A simulation system switched between being driven by its animation and being simulated.
#pragma once

#include <cstdint>

struct SimulationBody;
struct SimulationSystem;

// What a system type gives its bodies, root body and joints.
struct SimSystemTypeRow
{
    uint32_t bodyFlags; // mask 0xD00
    uint32_t rootFlags; // mask 0x500
    uint32_t linkKind;  // link flags mask 0x3E
    uint32_t rootLinkKind;
    uint32_t jointFlags; // mask 0x2108101
    int followsActor;
};
// True without top, for top itself, and for a body whose animated node hangs below top's node.
bool qSimBodyInSubTree(const SimulationBody* body, const SimulationBody* top);

// Types 0..6; null beyond.
const SimSystemTypeRow* qSimSystemTypeRow(int type);

// Without body: stores the type (a type above 6 changes nothing more than the limit records) and changes
// every body and joint; with body, only the bodies whose nodes lie under its node and the joints whose second
// body is one of them, and the stored type is kept. Then the bodies go to their animated nodes, the limits are
// refreshed (turned off with reset), with snap (types above 1) the joints are closed in order, the actor
// takes the pose and the joint block is rebuilt.
void qSimSystemChangeType(SimulationSystem* system, int type, SimulationBody* body, int snap, int reset);

// Bodies in array order up to the first without a link go to their animated nodes (velocities from the
// motion with lastStep); a body whose link has 0x200 carries the later bodies of its sub-tree along. With
// shapes and a world the shapes are placed, with nodes too the collision entries refreshed. Answers the
// number placed.
int qSimSystemPoseFromLinks(SimulationSystem* system, int place, int lastStep, int shapes, int nodes);
// Root-driven (0x100) and free-body (0x200) modes and the bits the bodies and joints copy. Asking to clear
// both modes keeps the old one; without a root body the system is always free-body, without bodies
// root-driven when it has a root. In a world a change of mode (or of 0x10000) takes the system out and
// adds it again under its node's parent. Ends with the bodies at their animated nodes; answers that count.
int qSimSystemSetFlags(SimulationSystem* system, uint32_t mask, uint32_t values);
