// Framework controllers and their read gate.
#include "framework/controller/CController.h"

#include "app/ClassFactory.h"
#include "app/contexts/CFController.h"
#include "input/qiDevices.h"
#include "input/qiInput.h"
#include "kernel/qkNameHash.h"

float CController::GetValue(int32_t, int32_t)
{
    return 0.0f;
}
uint32_t CController::GetEdge(int32_t, int32_t)
{
    return 0;
}
uint32_t CController::GetEdgeAlias(int32_t, int32_t)
{
    return 0;
}
int32_t CController::IsHeld(int32_t, int32_t)
{
    return 0;
}
float CController::GetHeldReal(int32_t, int32_t)
{
    return 0.0f;
}
int32_t CController::IsStateOne(int32_t, int32_t)
{
    return 1;
}
int32_t CController::IsStateSet(int32_t, int32_t)
{
    return 1;
}
float CController::GetSecondReal(int32_t, int32_t)
{
    return 0.0f;
}
void CController::PlayEffects(int32_t, const QiPadEffectRequest*) {}
void CController::StopEffects() {}

// The restricted bit is only ever set here, never cleared; each call rewrites the digital bit,
// which is kept only when allowsDigital is exactly 1, so 2 or -1 clear it.
void CController::Restrict(int32_t allowsDigital)
{
    flags |= CONTROLLER_RESTRICTED;
    if (allowsDigital == 1)
        flags |= CONTROLLER_RESTRICTED_DIGITAL;
    else
        flags &= uint8_t(~CONTROLLER_RESTRICTED_DIGITAL);
}

// Restriction overrides both the inactive bit and force. With RESTRICTED and RESTRICTED_DIGITAL
// set, channel 0 passes and channel 2 fails whatever force is. With RESTRICTED clear and INACTIVE
// set, force 1 passes and force 0 fails.
bool ControllerGateAllows(uint8_t flags, int32_t channel, int32_t force)
{
    if (!(flags & CONTROLLER_RESTRICTED))
        return !(flags & CONTROLLER_USER_INACTIVE) || force == 1;
    return (flags & CONTROLLER_RESTRICTED_DIGITAL) && channel != 2 && channel != 3;
}

InputChannel* CControllerUser::Readable(int32_t channel, int32_t force) const
{
    // A missing source is checked before the gate, so an unbound user reads as refused whatever
    // its flags.
    if (!source || !ControllerGateAllows(flags, channel, force))
        return nullptr;
    return source->ChannelAt(channel);
}

float CControllerUser::GetValue(int32_t channel, int32_t force)
{
    const InputChannel* c = Readable(channel, force);
    // A zero range returns 0 instead of dividing; otherwise value 64 over range 128 gives 0.5.
    if (!c || c->range == 0)
        return 0.0f;
    return float(c->value) / float(c->range);
}
uint32_t CControllerUser::GetEdge(int32_t channel, int32_t force)
{
    const InputChannel* c = Readable(channel, force);
    return c ? c->edge : 0;
}
uint32_t CControllerUser::GetEdgeAlias(int32_t channel, int32_t force)
{
    // Goes through the virtual GetEdge, so a class overriding GetEdge changes both answers.
    return GetEdge(channel, force);
}
// The input layer's frames-active count is the held counter and its repeat state the state word.
int32_t CControllerUser::IsHeld(int32_t channel, int32_t force)
{
    const InputChannel* c = Readable(channel, force);
    // Only a positive activeState counts as held; zero or a negative value reads as released.
    return c && c->activeState > 0 ? 1 : 0;
}
float CControllerUser::GetHeldReal(int32_t channel, int32_t force)
{
    const InputChannel* c = Readable(channel, force);
    return c ? c->heldTime : 0.0f;
}
int32_t CControllerUser::IsStateOne(int32_t channel, int32_t force)
{
    const InputChannel* c = Readable(channel, force);
    // A refused or unbound read answers 1, as the base class does, so a gated channel never
    // reports its state as cleared.
    return !c || c->activeState == 1 ? 1 : 0;
}
int32_t CControllerUser::IsStateSet(int32_t channel, int32_t force)
{
    const InputChannel* c = Readable(channel, force);
    // Any nonzero activeState, negative included, counts as set; a refused read also answers 1.
    return !c || c->activeState != 0 ? 1 : 0;
}
float CControllerUser::GetSecondReal(int32_t channel, int32_t force)
{
    const InputChannel* c = Readable(channel, force);
    return c ? c->idleTime : 0.0f;
}
void CControllerUser::PlayEffects(int32_t count, const QiPadEffectRequest* effects)
{
    // Only pads 0 to 3 take effects; the default pad of -1, an empty count or a null list send
    // nothing to the input layer.
    if (pad >= 0 && pad < 4 && count > 0 && effects)
        qiAddPadEffect(pad, count, effects);
}
void CControllerUser::StopEffects()
{
    if (pad >= 0 && pad < 4)
        qiResetPadState(pad);
}

void RegisterControllerClasses()
{
    // The framework name is registered with CControllerUser's size and constructors, so creating
    // by that name yields a user controller that reads through the gate.
    RegisterRefCountedFactory("tarsktech::framework::controller::CController", alignof(CControllerUser), true,
                              0, sizeof(CControllerUser), FactoryCreateOf<CControllerUser>,
                              FactoryPlacementOf<CControllerUser>);
    RegisterRefCountedFactory("CController", alignof(CController), true, 0, sizeof(CController),
                              FactoryCreateOf<CController>, FactoryPlacementOf<CController>);
    RegisterRefCountedFactory("CControllerUser", alignof(CControllerUser), true, 0, sizeof(CControllerUser),
                              FactoryCreateOf<CControllerUser>, FactoryPlacementOf<CControllerUser>);
    RegisterRefCountedFactory("CControllerScripted", alignof(CControllerScripted), true, 0,
                              sizeof(CControllerScripted), FactoryCreateOf<CControllerScripted>,
                              FactoryPlacementOf<CControllerScripted>);
}

CController* CreateFrameworkController()
{
    const ClassFactoryEntry* entry =
        FindRefCountedFactory(qkNameHash("tarsktech::framework::controller::CController"));
    if (!entry || !entry->create)
        return nullptr;
    // The factory entry is asked to create with no arguments and no placement memory; its result
    // is cast without a class check.
    return static_cast<CController*>(entry->create(0, 0, nullptr, entry));
}
