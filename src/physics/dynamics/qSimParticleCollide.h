// Particles of a particle system against the bodies its body touches: the contact filter of the system's
// body and the answer to one particle's collision.
#pragma once

struct ContactRecord;
struct SimParticle;
struct SimulationBody;
struct SimulationSystem;
struct SimulationWorld;

// 1 when the pair's filters may go on; the pair's own contacts are not read.
int qSimParticleContactFilter(SimulationWorld* world, SimulationBody* systemBody, SimulationBody* other,
                              void* contacts, int count, int isSecond);
void qSimParticlesCollideMesh(SimulationSystem* system, SimulationBody* body);
void qSimParticlesCollideCompound(SimulationSystem* system, SimulationBody* body);
void qSimParticlesCollideShape(SimulationSystem* system, SimulationBody* body);
void qSimParticleCollide(SimParticle* particle, SimulationBody* body, SimulationSystem* system, float mass,
                         int material, const ContactRecord& contact);
