// Actor instances and animation slots: creation and destruction, slot playback and its step, the motion
// bone, animation look-ups by name and group. The caller owns the instance; one thread at a time animates it.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ActorInstance;
struct ActorModel;

// Answers non-zero to stop the rest of the frame's queued callbacks.
using QaSlotCallback = int (*)(int event, ActorInstance* instance, const uint8_t* anim, void* user);

// Slot flags.
enum : uint16_t
{
    QA_SF_REPEAT = 0x1,
    QA_SF_NO_EVENTS = 0x4,
    QA_SF_RESTART = 0x8,
    QA_SF_RANDOM = 0x10,
    QA_SF_RANDOM_NEW = 0x20,
};

// Slot modes and slot events.
enum : uint32_t
{
    QA_SLOT_PLAY = 1,
    QA_SLOT_FADE_IN = 2,
};
enum : int
{
    QA_SE_ENDED = 0,
    QA_SE_STOPPED = 1,
    QA_SE_STARTED = 2,
    QA_SE_LOOPED = 3,
};

struct AnimSlot
{
    uint8_t inUse;
    uint16_t flags;
    uint32_t mode;
    const uint8_t* anim; // ActorAnim in the model's image
    float fadeWeight;
    float fadeRate;
    int32_t time;
    float speed;
    QaSlotCallback callback;
    void* user;
    int32_t passes;
};

// Creation flags are the instance flags 0x8, 0x40, 0x100 and 0x4000. With a record, the record is the
// caller's and two blocks are allocated; without one a single block holds everything. Null when memory is
// exhausted (nothing is left allocated).
ActorInstance* qActorCreate(ActorInstance* record, ActorModel* model, uint32_t count, uint32_t extraMatrices,
                            uint32_t flags, int32_t leafCapacity);
void qActorDestroy(ActorInstance* instance);
// The live instance with that serial, or null. Only the thread that owns it may use what it answers.
ActorInstance* qActorFromSerial(uint32_t serial);

int qActorAnimate(ActorInstance* instance, float frames);
int qActorPlayAnim(ActorInstance* instance, uint32_t mode, const uint8_t* anim, float speed, int32_t start,
                   float fadeRate, uint16_t flags, QaSlotCallback callback, void* user, int32_t passes);
AnimSlot* qActorModifySlot(ActorInstance* instance, float speed, float fadeRate, float fadeWeight,
                           uint32_t mask);
int qActorGetSlotAnim(ActorInstance* instance, const uint8_t** anim);
void qActorStopSlots(ActorInstance* instance, uint32_t first);
int qActorBeginStep(ActorInstance* instance, float frames);
void qActorGetMotion(const ActorInstance* instance, Vec4* position, Quaternion* orientation);
void qActorComputeMotion(ActorInstance* instance, const Vec4& positionChange,
                         const Quaternion& orientationChange);
void qActorAddMotion(const Vec4& from, const Vec4& to, ActorInstance* instance);
void qActorSetGroupSelection(ActorInstance* instance, uint32_t group, uint32_t set, uint32_t parameter);

// The slot step: 1 while the slot keeps playing, 0 when it finished and the next slot takes the rest.
int qActorAdvanceAnim(ActorInstance* instance, AnimSlot* slot, float* remaining, float elapsed,
                      int restarted);
int qActorAdvanceAnimFade(float* remaining, ActorInstance* instance, AnimSlot* slot, float elapsed,
                          int restarted);

const uint8_t* qActorFindEarliestAnim(const ActorModel* model, int32_t* start);
const uint8_t* qActorFindAnimByHash(const ActorModel* model, uint32_t hash);
// index < 0 picks one at random; null when absent or out of range.
const uint8_t* qActorFindAnimVariant(const ActorModel* model, uint32_t group, int32_t index);
int32_t qAnimTimeAt(const uint8_t* anim, float fraction);
float qAnimFractionOf(const uint8_t* anim, int32_t time);
// The first animation of the list whose range holds the time, or null.
const uint8_t* qActorAnimAtTime(const ActorModel* model, int32_t time);
// The list index of an animation of the model, or -1.
int32_t qActorAnimIndex(const ActorModel* model, const uint8_t* anim);
