// Screen fades: the level's movement, its end and the full fade's overlay alpha.
#include "framework/utils/CScreenFade.h"

#include "app/managers/DisplayManager.h"
#include "framework/boot/BootLoadState.h"
#include "framework/data/FrameworkDataTypes.h"
#include "world/CFWorldNode.h"

namespace
{
constexpr uint32_t kFadeDurationParam = 0xFCDA9DE6u;
constexpr uint32_t kFadeTargetParam = 0x2138CDF2u;

// Values above 1 become 1, and values at or below 0 become 0.
float SfClamp01(float v)
{
    if (!(v > 0.0f))
        return 0.0f; // NaN from data as well
    return v > 1.0f ? 1.0f : v;
}

CScreenFade* SfAsFade(CFBehaviour* behaviour)
{
    // IsA is checked before the static cast, so a behaviour of another class yields null. The boot
    // hooks then do nothing or report the fade as not running.
    return behaviour && behaviour->IsA(CScreenFade::ClassNameHash()) ? static_cast<CScreenFade*>(behaviour)
                                                                     : nullptr;
}

// The boot states show their screen by fading out (0) and hide it by fading in (1).
void SfBootStart(CFBehaviour* behaviour, int32_t direction)
{
    if (CScreenFade* fade = SfAsFade(behaviour))
        fade->StartFromData(direction, false);
}

bool SfBootRunning(CFBehaviour* behaviour)
{
    CScreenFade* fade = SfAsFade(behaviour);
    return fade && fade->IsRunning();
}
} // namespace

CScreenFade::CScreenFade(CFWorldNode* nodeIn) : BehaviourOverlaySet(nodeIn)
{
    phaseFlags |= PHASE_UPDATE;
}

CScreenFade::~CScreenFade()
{
    flags = 0;
}

void CScreenFade::Update()
{
    if (!IsRunning())
        return;
    // The order matters: the level moves first, the overlay then shows the new level, and only
    // after that can the level equal its goal and end the fade.
    Advance();
    Apply();
    CheckFinished();
}

void CScreenFade::Advance()
{
    // A fade started without a positive duration jumps straight to its goal, so CheckFinished ends
    // it in the same update.
    if (flags & SCREEN_FADE_AT_ONCE)
    {
        level = Goal();
        return;
    }
    const float step = speed * FrameDeltaTime;
    level = direction ? level + step : level - step;
    // Both directions are held inside 0..target, which lets the exact equality test in
    // CheckFinished be reached. Example: a duration of 0.5 gives a speed of 2, so a frame time of
    // 0.25 moves the level by 0.5.
    if (target <= level)
        level = target;
    else if (level <= 0.0f)
        level = 0.0f;
}

void CScreenFade::CheckFinished()
{
    if (level != Goal())
        return;
    // Clearing both flags stops Update from calling Advance again until the next Start.
    flags &= uint8_t(~(SCREEN_FADE_RUNNING | SCREEN_FADE_AT_ONCE));
    OnFinished();
}

void CScreenFade::Start(int32_t newDirection, float duration, float newTarget, bool keepLevel)
{
    direction = newDirection;
    // 1 / 0 would be infinite (NaN on a zero frame time) and a negative speed never arrives.
    const bool atOnce = !(duration > 0.0f);
    speed = atOnce ? 0.0f : 1.0f / duration;
    target = SfClamp01(newTarget);
    if (!keepLevel)
        level = direction ? 0.0f : target;
    // Any other flag bits are kept, a previous at-once bit is dropped, and the running bit is set.
    flags = uint8_t((flags & ~SCREEN_FADE_AT_ONCE) | SCREEN_FADE_RUNNING | (atOnce ? SCREEN_FADE_AT_ONCE : 0));
    OnStart(duration);
}

void CScreenFade::StartFromData(int32_t newDirection, bool keepLevel)
{
    CFEntityClass* data = GetEntityClass(1);
    Start(newDirection, FrameworkDataValue<float>(data, kFadeDurationParam, 0.5f),
          FrameworkDataValue<float>(data, kFadeTargetParam, 1.0f), keepLevel);
}

namespace tarsktech::framework::utils
{
void CScreenFade_FullFade::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CScreenFade::InitialiseStage(world, stage);
    // Only stage 9 looks for the overlay. A fade without a node keeps a null overlay, so Apply
    // then does nothing.
    if (stage != 9 || !node)
        return;
    CFWorldNode* found = nullptr;
    if (CFWorldNode::CollectChildrenWithKindInto(node, BK_OVERLAY, &found, 1) > 0 && found)
        fadeOverlay = found->Behaviours().GetAt(0);
}

void CScreenFade_FullFade::Apply()
{
    if (!fadeOverlay || fadeOverlay->kind != BK_OVERLAY)
        return;
    // Example: a level of 0.5 gives 63.5, truncated to alpha 63; a level of 1 gives 127.
    const int32_t alpha = int32_t(level * 127.0f);
    static_cast<tarsktech::overlay::BehaviourOverlay*>(fadeOverlay)->AlterAlphaTo(float(alpha), 0.0f, 4, false);
}
} // namespace tarsktech::framework::utils

void RegisterScreenFadeClasses()
{
    using tarsktech::framework::utils::CScreenFade_FullFade;
    RegisterBehaviourClass("tarsktech::framework::utils::CScreenFade_FullFade", uint32_t(sizeof(CScreenFade_FullFade)),
                           uint32_t(alignof(CScreenFade_FullFade)), 1, CreateBehaviourOf<CScreenFade_FullFade>);
    // The current hooks are read and written back whole, so only the two fade hooks change.
    BootStateHooks hooks = GetBootStateHooks();
    hooks.startFade = SfBootStart;
    hooks.fadeRunning = SfBootRunning;
    SetBootStateHooks(hooks);
}
