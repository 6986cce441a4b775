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
// Types 0..6; null beyond.
const SimSystemTypeRow* qSimSystemTypeRow(int type);

// Without body: stores the type (a type above 6 changes nothing more) and changes every body and joint; with
// body, only the bodies whose nodes lie under its node and the joints whose second body is one of them, and
// the stored type is kept. snap and reset are taken but not yet acted on.
void qSimSystemChangeType(SimulationSystem* system, int type, SimulationBody* body, int snap, int reset);
