// The bodies' four partner slots and supporting contact, and finding and removing the contacts of a pair
// through the slots and the world's pair table.
#pragma once

struct SimulationBody;
struct SimulationContact;
struct SimulationSystem;
struct SimulationWorld;

// Body state bits kept here.
enum : unsigned
{
    BodyHasPair = 0x80,
    BodyTouchesDynamic = 0x100,
};

// Writes pair-table entry `index` as {a, b} (both null: frees it), keeping the bodies' entry lists in step.
// Every write of the table goes through here once the world has entry links.
void qSimulationSetPair(SimulationWorld* world, int index, SimulationBody* a, SimulationBody* b);

// Rebuilds the partner slots and the two state bits of body (and of other when given) from the pair table.
void qBodyUpdatePartners(SimulationWorld* world, SimulationBody* body, SimulationBody* other);
void qBodySelectSupportContact(SimulationWorld* world, SimulationBody* body, SimulationContact* removed,
                               SimulationContact* candidate);
void qSimulationRemovePairContacts(SimulationWorld* world, SimulationContact* contact, int refresh);
SimulationContact* qSimulationFindPairContact(SimulationWorld* world, SimulationBody* a, SimulationBody* b);
SimulationContact* qSimulationFindSystemContact(SimulationWorld* world, SimulationBody* body,
                                                const SimulationSystem* system);
