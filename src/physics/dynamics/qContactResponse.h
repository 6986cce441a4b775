// The contact stages around the records: the bodies' contact callbacks over the raw contacts, the impulse
// pre-pass and post-pass, and the impulse helpers they share (velocity-cancelling impulse, restitution and
// friction, the friction of the impulse callback). On the stepping thread.
#pragma once

#include "kernel/qmTypes.h"

struct ContactRecord;
struct SimulationBody;
struct SimulationContact;
struct SimulationWorld;
struct WorldContact;

// Runs the pair-acceptance callback and the bodies' contact filters over each run of raw contacts and
// removes the runs that are refused or belong to system bodies (collisionBits 0x20000000 or 0x40000000).
void qContactPairCallbacks(SimulationWorld* world);
// World option 0x40: every active record through the world's impulse callback.
void qContactPrePass(SimulationWorld* world, float dt);
// World option 0x80: approaching records answered with restitution and friction.
void qContactPostPass(SimulationWorld* world);
void qContactRespond(SimulationWorld* world, SimulationContact* record, float dt);
// The default raw-contact and record responses.
void qContactRawResponse(SimulationWorld* world, WorldContact* slot, float scale);
void qContactRecordResponse(SimulationWorld* world, SimulationContact* record, float scale);
// v: the velocity of A relative to B at the contact's point.
void qContactRestitutionFriction(SimulationWorld* world, SimulationBody* a, SimulationBody* b,
                                 const ContactRecord* contact, const Vec4& v, float scale);
void qContactFrictionImpulse(SimulationWorld* world, SimulationContact* record, SimulationBody* a,
                             SimulationBody* b, bool toB, bool toA, const Vec4& direction, float factor1,
                             float factor2);
// a or b null: that side takes nothing. direction null: the bodies' relative velocity at the point. A
// negative limit means no limit.
void qContactVelocityImpulse(SimulationWorld* world, SimulationBody* a, SimulationBody* b, const Vec4& point,
                             float scale, const Vec4* direction, float limit);
// Whether each side of a pair responds (collideGroup against the other's collideMask).
void qContactResponseSides(const SimulationBody* a, const SimulationBody* b, bool* toA, bool* toB);
// Installs the default impulse, raw-contact and record responses (the pair acceptance stays null).
void qContactInstallDefaultCallbacks(SimulationWorld* world);
