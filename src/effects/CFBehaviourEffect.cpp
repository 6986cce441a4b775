// The effect behaviour base: life time and switching of every effect.
#include "effects/CFBehaviourEffect.h"

#include "app/managers/DisplayManager.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"

namespace
{
// NodeStateFlags bit cleared while an effect pre-warms.
constexpr uint32_t kPreWarmNodeBit = 0x100000;
} // namespace

// Every effect is registered under behaviour kind BK_EFFECT.
CFBehaviourEffect::CFBehaviourEffect(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_EFFECT) {}

void CFBehaviourEffect::Notify(int32_t event)
{
    // Without a callback, events are dropped. The stored argument is passed back unchanged.
    if (callback)
        callback(this, callbackArgument, event);
}

void CFBehaviourEffect::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // At stage 2, a node that exists and is enabled restarts. At stage 4, pre-simulation runs only
    // if it was requested.
    if (stage == 2 && node && node->data && (node->StateFlags() & NODE_STATE_ENABLED))
        Restart();
    else if (stage == 4 && (effectFlags & EFFECT_PRESIM_PENDING))
        PreSimulate();
}

void CFBehaviourEffect::ShutdownStage(int32_t stage)
{
    if (stage == 0)
    {
        // The callback hears about shutdown while the class reference is still held, and that
        // reference is released only afterwards.
        Notify(EFFECT_EVENT_SHUTDOWN);
        SetSecondaryEntityClass(nullptr);
    }
    CFBehaviour::ShutdownStage(stage);
}

void CFBehaviourEffect::CopyStateFrom(CFBehaviour* other)
{
    // State is copied only from a behaviour of the same class. Only the lifetime and the infinite
    // bit are taken; every other flag of this effect stays.
    if (!other || !other->IsA(ClassNameHash()))
        return;
    auto* effect = static_cast<CFBehaviourEffect*>(other);
    lifetime = effect->lifetime;
    effectFlags = (effectFlags & ~EFFECT_INFINITE) | (effect->effectFlags & EFFECT_INFINITE);
}

void CFBehaviourEffect::Reset()
{
    // Clears only the pending, off, finished and waiting bits, so the infinite, end-mode, restart
    // and pre-simulation settings survive a reset.
    effectFlags &= ~(EFFECT_RESET_PENDING | EFFECT_SWITCHED_OFF | EFFECT_FINISHED | EFFECT_WAITING);
    timer = timerStart;
}

void CFBehaviourEffect::Restart()
{
    // Both facts are captured before SetEnabled and Reset erase them. STARTED fires only when the
    // effect really was disabled or waiting, not when a running effect restarts.
    const bool wasDisabled = node && node->data && !(node->StateFlags() & NODE_STATE_ENABLED);
    const bool wasWaiting = (effectFlags & EFFECT_WAITING) != 0;
    if (node && node->data)
        node->SetEnabled(true, false);
    SetPhaseFlags(NodeFlagsOfPhase(PHASE_UPDATE), NodeFlagsOfPhase(PHASE_UPDATE));
    Reset();
    if (wasDisabled || wasWaiting)
        Notify(EFFECT_EVENT_STARTED);
}

void CFBehaviourEffect::SwitchOn()
{
    if (node && node->data)
        node->SetEnabled(true, false);
    SetPhaseFlags(NodeFlagsOfPhase(PHASE_UPDATE), NodeFlagsOfPhase(PHASE_UPDATE));
    // A finished effect starts over with Reset and STARTED. A switched-off one just clears its off
    // bit and rewinds the timer, without an event.
    if (effectFlags & EFFECT_FINISHED)
    {
        Reset();
        Notify(EFFECT_EVENT_STARTED);
        return;
    }
    effectFlags &= ~EFFECT_SWITCHED_OFF;
    timer = timerStart;
}

void CFBehaviourEffect::SwitchOff()
{
    // ENDED is sent once. An effect that is already off or finished switches off silently.
    if (!(effectFlags & (EFFECT_SWITCHED_OFF | EFFECT_FINISHED)))
        Notify(EFFECT_EVENT_ENDED);
    effectFlags |= EFFECT_SWITCHED_OFF;
    timer = timerStart;
}

void CFBehaviourEffect::RunPreSimulation()
{
    // The pending bit is cleared first, so that EffectUpdate, reached through Update, does not
    // start another pre-simulation.
    effectFlags &= ~EFFECT_PRESIM_PENDING;
    if (preSimulationSteps <= 0)
        return;
    const float saved = FrameDeltaTime, savedSteps = FrameSteps;
    const bool hasNode = node && node->data;
    const uint32_t savedBit = hasNode ? node->StateFlags() & kPreWarmNodeBit : 0u;
    if (hasNode)
        node->StateFlags() &= ~kPreWarmNodeBit;
    // With preSimulationTime 2 and 20 steps, each step gets a delta of 0.1 s and FrameSteps of 6.
    // The global frame values and the pre-warm node bit are put back afterwards.
    FrameDeltaTime = preSimulationTime / float(preSimulationSteps);
    FrameSteps = 60.0f * FrameDeltaTime;
    for (int32_t i = 0; i < preSimulationSteps; ++i)
        Update();
    FrameDeltaTime = saved;
    FrameSteps = savedSteps;
    if (hasNode)
        node->StateFlags() = (node->StateFlags() & ~kPreWarmNodeBit) | savedBit;
}

float CFBehaviourEffect::AdvanceKeyframes(float seconds)
{
    if (keyframeCount <= 0 || !keyframes)
        return 0.0f;
    // An out-of-range index, left over from a changed keyframe count, starts again at keyframe 0.
    if (currentKeyframe < 0 || currentKeyframe >= keyframeCount)
        currentKeyframe = 0;
    timeInKeyframe += seconds;
    // At most one keyframe is passed per call, and leftover time is dropped. With durations 1 and
    // 2, 0.9 + 0.3 = 1.2 exceeds 1: the index moves to 1, the time resets to 0, and the factor is
    // 0 toward keyframe 0.
    if (timeInKeyframe > keyframes[currentKeyframe].duration)
    {
        timeInKeyframe = 0.0f;
        currentKeyframe = (currentKeyframe + 1) % keyframeCount;
    }
    const EffectKeyframe& now = keyframes[currentKeyframe];
    const EffectKeyframe& next = keyframes[(currentKeyframe + 1) % keyframeCount];
    // A keyframe with zero duration gives a factor of 0, which avoids a division by zero.
    const float factor = now.duration > 0.0f ? timeInKeyframe / now.duration : 0.0f;
    if (effectClass && now.cls && next.cls)
        effectClass->BlendParamsFrom(now.cls, next.cls, factor);
    return factor;
}

void CFBehaviourEffect::Refresh()
{
    if (!(effectFlags & EFFECT_PRESIM_WHEN_ENABLED) || !node || !node->data ||
        !(node->StateFlags() & NODE_STATE_VISIBLE))
        return;
    Restart();
    effectFlags |= EFFECT_PRESIM_PENDING;
    PreSimulate();
}

void CFBehaviourEffect::SetSecondaryEntityClass(CFEntityClass* cls)
{
    // The new class gains its reference before the old one is released, so passing the current
    // class again never drops it to zero.
    if (cls)
        cls->AddRef();
    if (effectClass)
        effectClass->Release();
    effectClass = cls;
}

void CFBehaviourEffect::EffectUpdate()
{
    if (effectFlags & EFFECT_PRESIM_PENDING)
        PreSimulate();
    if (effectFlags & EFFECT_RESET_PENDING)
        Reset();
    timer += FrameDeltaTime;
    // While off or finished, the timer keeps counting from timerStart. With restartDelay 3 and
    // timerStart 0, the effect restarts 3 s after it stopped, but only if restarting is enabled.
    if (effectFlags & (EFFECT_SWITCHED_OFF | EFFECT_FINISHED))
    {
        if ((effectFlags & EFFECT_RESTART_AFTER_DELAY) && timer >= restartDelay)
            Restart();
        return;
    }
    if (!(effectFlags & EFFECT_INFINITE) && timer >= lifetime)
    {
        Notify(EFFECT_EVENT_ENDED);
        timer = timerStart;
        // EFFECT_OFF_AT_END ends in the switched-off state, which SwitchOn resumes. Otherwise the
        // effect finishes, then either waits to restart or removes its update phase so it stops
        // ticking.
        effectFlags |= (effectFlags & EFFECT_OFF_AT_END) ? EFFECT_SWITCHED_OFF : EFFECT_FINISHED;
        if (effectFlags & EFFECT_FINISHED)
        {
            Notify(EFFECT_EVENT_FINISHED);
            if (effectFlags & EFFECT_RESTART_AFTER_DELAY)
                effectFlags |= EFFECT_WAITING;
            else
                SetPhaseFlags(0, NodeFlagsOfPhase(PHASE_UPDATE));
        }
    }
}
