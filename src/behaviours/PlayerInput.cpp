// The player behaviours' reading of a controller and their smoothing rules.
#include "behaviours/PlayerInput.h"

#include <cmath>

#include "app/contexts/CFController.h"
#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/CFBehaviourController.h"
#include "behaviours/CameraParameters.h"
#include "input/qiInput.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/NodeReferences.h"

namespace
{
constexpr float PiTwoPi = 6.2831855f;
constexpr float PiPi = 3.1415927f;

PlayerInputReader sPlayerReader = nullptr;

// 255 in a stick's channel byte means no channel and becomes -1, which State and Value treat as
// out of range.
int8_t PiChannelIndex(uint8_t c)
{
    return c == 255 ? int8_t(-1) : int8_t(c);
}
} // namespace

// An installed reader replaces all of the logic below. Otherwise the behaviour must be of
// controller kind and class. The output is reset first, so channels past the count read as zero.
bool ReadPlayerInput(CFBehaviour* b, PlayerInput* out)
{
    if (sPlayerReader)
        return sPlayerReader(b, out);
    if (!b || b->kind != BK_CONTROLLER || !b->IsA(CFBehaviourController::ClassNameHash()))
        return false;
    auto* c = static_cast<CFBehaviourController*>(b);
    *out = PlayerInput{};
    CFController* pad = c->PadController(0);
    const int32_t count = c->ChannelCount();
    // The count is clamped into 0..16: 20 gives 16 and -1 gives 0.
    out->channelCount = count < 0 ? 0 : (count > kPlayerChannels ? kPlayerChannels : count);
    for (int32_t i = 0; i < out->channelCount; ++i)
    {
        out->value[i] = c->GetChannelValue(i, -1);
        const InputChannel* channel = pad ? pad->ChannelAt(i) : nullptr;
        const bool held = channel && channel->value != 0;
        // Gives 2 when an edge coincides with a held button (pressed this frame), 1 when held, and
        // 0 otherwise. An edge while not held, such as a release, also gives 0.
        out->state[i] = c->GetChannelEdge(i, -1) && held ? 2 : (held ? 1 : 0);
    }
    // Without pad 0, the stick stays at zero and the channel indices keep their defaults of 0 to
    // 3.
    if (pad)
    {
        out->stickAngle = pad->stick[0].angle;
        out->stickMagnitude = pad->stick[0].magnitude;
        out->turnChannel = PiChannelIndex(pad->stick[0].xChannel);
        out->forwardChannel = PiChannelIndex(pad->stick[0].yChannel);
        out->lookHorizontalChannel = PiChannelIndex(pad->stick[1].xChannel);
        out->lookVerticalChannel = PiChannelIndex(pad->stick[1].yChannel);
    }
    return true;
}

void SetPlayerInputReader(PlayerInputReader reader)
{
    sPlayerReader = reader;
}

// Null when the class lacks the parameter, the parameter holds no reference, or its name hash is
// zero.
CFBehaviour* PlayerFindController(CFEntityClass* ec, const char* parameter, CFWorldNode* context)
{
    ReflectedParam p;
    if (!ec || !ec->FindParam(qkNameHash(parameter), &p))
        return nullptr;
    NodeReference* r = p.GetNodeReference(0);
    return r && r->nameHash ? NodeReferenceFindBehaviour(r, BK_CONTROLLER, context) : nullptr;
}

bool PlayerRunActionList(CFEntityClass* ec, const char* parameter, CFWorldNode* node, CFBehaviour* behaviour)
{
    ReflectedParam p;
    if (!ec || !ec->FindParam(qkNameHash(parameter), &p))
        return false;
    void** slot = p.GetActionList(0);
    auto* head = slot ? static_cast<CFAction*>(*slot) : nullptr;
    if (!head)
        return false;
    ActionContext context;
    context.node = node;
    context.behaviour = behaviour;
    // Runs the list at once, within this call, rather than queueing it.
    RunActionListNow(head, &context, 0);
    return true;
}

// k outside (0, 1) is clamped to 0 or 1. For example, k 0.5 over 2 frames gives 1 - 0.25 = 0.75.
float PlayerBlendWeight(float k, float frames)
{
    if (k >= 1.0f)
        return 1.0f;
    if (k <= 0.0f)
        return 0.0f;
    return 1.0f - std::pow(1.0f - k, frames);
}

float PlayerTurnTowards(float a, float b, float weight)
{
    // fmod keeps the sign of b - a, giving a value in (-2π, 2π) that the next steps fold into [-π,
    // π]. For example, a 0.1 and b 6.2 give d 6.1, which becomes about -0.183, so a turns
    // backwards.
    float d = std::fmod(b - a, PiTwoPi);
    if (d > PiPi)
        d -= PiTwoPi;
    else if (d < -PiPi)
        d += PiTwoPi;
    return a + d * weight;
}

float PlayerRandom(uint32_t* state)
{
    *state = *state * 214013u + 2531011u;
    return float((*state >> 16) & 0x7FFF) * 0.00003051851f;
}
