// The controller behaviour and its registration.
#include "behaviours/CFBehaviourController.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

#include "app/ClassFactory.h"
#include "app/StartupOptions.h"
#include "app/contexts/CFController.h"
#include "input/qiInput.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/stock/StockWorld.h"
#include "world/BehaviourKinds.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"

namespace
{
// Names are read into a buffer two bytes longer than this limit, so a token longer than 64
// characters is caught rather than cut short.
constexpr int32_t kNameLimit = 64;
// Flag bit on a channel: such channels are returned unscaled, and summing across pads stops at the
// first pad with this bit.
constexpr uint32_t kDigitalChannel = 0x40;
// Starting idle time: a pad is chosen only if its idle time is strictly below this, so pads at or
// above it never win.
constexpr float kNeverUsed = 999999.0f;

// One binding record. Its five values are read in field order, and code and second are checked
// against the platform range.
struct CtBinding
{
    int32_t code;
    int32_t second;
    int32_t modifiers;
    int32_t flagA;
    int32_t flagB;
};

// A channel as read from the stream, before any controller exists. Load replays it into every
// controller it creates.
struct CtChannel
{
    char name[kNameLimit + 1];
    uint32_t repeatDelayMs;
    uint32_t repeatIntervalMs;
    int32_t range;
    std::vector<CtBinding> bindings;
};

// Codes the pad layer answers on every platform.
bool CtUniversalCode(int32_t code)
{
    // The ranges include both ends. For example, 100 passes and 182 fails.
    return (code >= 2 && code <= 10) || (code >= 73 && code <= 181) || (code >= 184 && code <= 193);
}

// Seconds from the file as milliseconds, kept finite and inside 32 bits.
uint32_t CtMilliseconds(float seconds)
{
    // The negated test sends zero, negative values and NaN to 0.
    if (!(seconds > 0.0f))
        return 0;
    const float ms = seconds * 1000.0f;
    // For example, 2.5 s gives 2500 ms. 5e6 s would give 5e9 ms, so it is held at 4000000000.
    return ms >= 4.0e9f ? 4000000000u : uint32_t(ms);
}

// The binding as it is bound under the platform range; false when it is not bound there.
bool CtResolveBinding(const CtBinding& b, int32_t low, int32_t high, uint32_t* first)
{
    // A binding with both codes zero is empty and never bound.
    if (b.code == 0 && b.second == 0)
        return false;
    // Zero passes, because it marks an absent code. The bounds are exclusive, so with pc (12, 71)
    // code 40 passes and 12 fails. With no mapping (-1, -1) only zero passes, and only the
    // universal path can succeed.
    auto passes = [low, high](int32_t c) { return c == 0 || (c > low && c < high); };
    const bool both = passes(b.code) && passes(b.second);
    uint32_t code = uint32_t(b.code);
    if (both)
    {
        // With both codes in range, the flags add offsets. For example, code 40 with both flags
        // gives 40 + 0x1000 + 0x4000 = 0x5028.
        if (b.flagA)
            code += 0x1000;
        if (b.flagB)
            code += 0x4000;
        *first = code;
        return true;
    }
    // Fallback for universal codes: only flagA's offset is applied here, and flagB is ignored.
    if (CtUniversalCode(b.code) && (b.second == 0 || CtUniversalCode(b.second)))
    {
        *first = code + (b.flagA ? 0x1000u : 0u);
        return true;
    }
    return false;
}

void CtRefuse(CFWorldNode* node, TokenStream* stream, const char* reason)
{
    // Logs the node's name hash, or 0 when the node or its data is missing. Load returns straight
    // after this.
    qkLog("CFBehaviourController::Load: ERROR - node %08x: %s\n", node && node->data ? node->NameHash() : 0u,
          reason);
    stream->loadState = 2;
}

CFController* CtNewController(CFMode_World* world)
{
    if (world)
    {
        // The mode creates the controller and holds its own reference. AddRef adds the behaviour's
        // reference, which ReleaseControllers later drops.
        CFController* c = world->AddController();
        if (c)
            c->AddRef(); // ours, beside the mode's
        return c;
    }
    // Without a world, the factory builds a detached controller, or the result is null when no
    // entry or create function exists. OnAddedToWorld attaches it later.
    ClassFactoryEntry* entry = FindRefCountedFactory(qkNameHash("CFController"));
    return entry && entry->create ? static_cast<CFController*>(entry->create(0, 0, nullptr, entry)) : nullptr;
}

// Reads the channel records; false (the reason set) when one does not fit.
bool CtReadChannels(TokenStream* s, int32_t count, std::vector<CtChannel>* out, const char** reason)
{
    // resize value-initialises each record, so every name starts zeroed. The caller has already
    // checked count against the bytes left.
    out->resize(size_t(count));
    for (CtChannel& c : *out)
    {
        char name[kNameLimit + 2] = {};
        if (s->ReadToken(name, int(sizeof(name))) > kNameLimit)
            return *reason = "channel name longer than 64 characters", false;
        // Only 64 bytes are copied into the 65-byte field, so its last byte keeps the zero from
        // value-initialisation.
        std::memcpy(c.name, name, sizeof(c.name) - 1);
        const int32_t repeat = s->ReadInt();
        const float delay = s->ReadFloat();
        const float interval = s->ReadFloat();
        // Delay and interval are always read so the stream stays in step. They are kept only when
        // repeat is set.
        c.repeatDelayMs = repeat ? CtMilliseconds(delay) : 0;
        c.repeatIntervalMs = repeat ? CtMilliseconds(interval) : 0;
        c.range = s->ReadInt();
        const int32_t bindings = s->ReadInt();
        if (s->Failed())
            return *reason = "damaged channel record", false;
        // Each binding reads five values. A count needing more than five per binding against
        // BytesLeft is refused before resize allocates.
        if (bindings < 0 || size_t(bindings) * 5 > s->BytesLeft())
            return *reason = "binding count does not fit the record", false;
        c.bindings.resize(size_t(bindings));
        for (CtBinding& b : c.bindings)
            b = {s->ReadInt(), s->ReadInt(), s->ReadInt(), s->ReadInt(), s->ReadInt()};
        if (s->Failed())
            return *reason = "damaged binding", false;
    }
    return true;
}

InputChannel* CtChannelOf(CFController* c, int32_t channel)
{
    return c ? c->ChannelAt(channel) : nullptr;
}

// Adapter between the stock seam and this behaviour. Each call first checks the behaviour is a
// controller with IsA. Any other behaviour gets -1, 0.0 or 0.
class CtStockControllers : public StockControllerServices
{
  public:
    int32_t ChannelCount(CFBehaviour* b) override
    {
        return Of(b) ? Of(b)->ChannelCount() : -1;
    }
    float GetChannelValue(CFBehaviour* b, int32_t channel, int32_t pad) override
    {
        return Of(b) ? Of(b)->GetChannelValue(channel, pad) : 0.0f;
    }
    int GetChannelEdge(CFBehaviour* b, int32_t channel, int32_t pad) override
    {
        return Of(b) && Of(b)->GetChannelEdge(channel, pad) ? 1 : 0;
    }

  private:
    static CFBehaviourController* Of(CFBehaviour* b)
    {
        return b && b->IsA(CFBehaviourController::ClassNameHash()) ? static_cast<CFBehaviourController*>(b)
                                                                   : nullptr;
    }
};
} // namespace

// The listed names must match exactly, including case. xenon and xbox360 match in any case. A null
// or unknown mapping leaves (-1, -1).
void ControllerPlatformRange(const char* mapping, int32_t* low, int32_t* high)
{
    struct Range
    {
        const char* name;
        int32_t low, high;
    };
    static const Range kExact[] = {{"all", 0, 648}, {"pc", 12, 71}, {"ps", 195, 216}, {"psp", 267, 286},
                                   {"ps3", 310, 361}};
    *low = *high = -1;
    if (!mapping)
        return;
    for (const Range& r : kExact)
        if (std::strcmp(mapping, r.name) == 0)
            return void((*low = r.low, *high = r.high));
    if (strcasecmp(mapping, "xenon") == 0 || strcasecmp(mapping, "xbox360") == 0)
        *low = 287, *high = 309;
}

CFBehaviourController::CFBehaviourController(CFWorldNode* nodeIn) : CFBehaviour(nodeIn, BK_CONTROLLER) {}

CFBehaviourController::~CFBehaviourController()
{
    ReleaseControllers();
}

// Each controller is detached from its owning mode before this behaviour drops its reference. The
// slot is then nulled, so a later call skips it.
void CFBehaviourController::ReleaseControllers()
{
    for (CFController*& c : controllers)
    {
        if (!c)
            continue;
        if (c->ownerMode)
            c->ownerMode->RemoveController(c);
        c->Release();
        c = nullptr;
    }
}

void CFBehaviourController::Load(TokenStream* stream)
{
    int32_t low = -1, high = -1;
    ControllerPlatformRange(StartupOptionString("pcpadmapping"), &low, &high);

    // All reading and checks happen before ReleaseControllers, so a refused record leaves the
    // existing controllers in place.
    const uint32_t padCode = AdjustPadCode(uint32_t(stream->ReadInt()));
    const int32_t perPadFlag = AdjustPerPad(stream->ReadInt());
    const int32_t count = stream->ReadInt();
    if (stream->Failed() || count < 0 || size_t(count) > stream->BytesLeft())
        return CtRefuse(node, stream, "channel count does not fit the record");
    std::vector<CtChannel> channels;
    const char* reason = nullptr;
    if (!CtReadChannels(stream, count, &channels, &reason))
        return CtRefuse(node, stream, reason);
    int32_t stickA[2], stickB[2];
    float stickT[2];
    for (int i = 0; i < 2; ++i)
    {
        stickA[i] = stream->ReadInt();
        stickB[i] = stream->ReadInt();
        stickT[i] = stream->ReadFloat();
    }
    if (stream->Failed())
        return CtRefuse(node, stream, "damaged stick record");

    ReleaseControllers();
    // Per-pad mode needs the flag and the all-pads code together. In that mode controller i is
    // mapped to pad i instead of padCode.
    perPad = (perPadFlag != 0 && padCode == kAllPadsCode) ? 1 : 0;
    // The world may stay null here. In that case controllers are created detached.
    CFMode_World* world = static_cast<CFMode_World*>(stream->Owner());
    if (!world && node && node->data)
        world = node->World();
    for (int32_t i = 0; i < ControllerCount(); ++i)
    {
        CFController* c = controllers[i] = CtNewController(world);
        if (!c)
            continue;
        c->CreateInputMap(perPad ? i : int32_t(padCode), count, nullptr, nullptr);
        // A controller on the all-pads port reserves four slots per resolved binding. The counting
        // pass uses the same resolve test as the binding pass, so the slots match the binds. At
        // least one slot is always reserved.
        const bool allPads = uint32_t(c->port) == kAllPadsCode;
        for (const CtChannel& ch : channels)
        {
            int32_t room = 0;
            uint32_t first = 0;
            for (const CtBinding& b : ch.bindings)
                if (CtResolveBinding(b, low, high, &first))
                    room += allPads ? 4 : 1;
            const int32_t index = c->AddChannel(ch.name, "", 0, ch.range, ch.repeatDelayMs, ch.repeatIntervalMs,
                                                room > 0 ? room : 1);
            for (const CtBinding& b : ch.bindings)
                if (CtResolveBinding(b, low, high, &first))
                    c->Bind(index, first, uint32_t(b.second), uint32_t(b.modifiers));
        }
        // A stick is set only when either of its values is nonzero. Its threshold is passed as 1 -
        // t, so 0.25 becomes 0.75.
        for (int s = 0; s < 2; ++s)
            if (stickA[s] || stickB[s])
                c->SetStick(s, stickA[s], stickB[s], 1.0f - stickT[s]);
    }
}

void CFBehaviourController::OnAddedToWorld(CFMode_World* world)
{
    // Attaches only the controllers that no mode owns yet. The added reference belongs to the
    // mode.
    for (CFController* c : controllers)
        if (c && world && !c->ownerMode)
        {
            c->AddRef(); // the mode's
            world->AddController(c);
        }
}

void CFBehaviourController::OnRemovedFromWorld(CFMode_World* world)
{
    // Detaches only the controllers owned by this world.
    for (CFController* c : controllers)
        if (c && world && c->ownerMode == world)
            world->RemoveController(c);
}

void CFBehaviourController::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                   const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // Controllers are copied only into a different controller behaviour. Each one is recreated in
    // the target node's world, and empty source slots stay null in the copy.
    if (!target || target == this || !target->IsA(ClassNameHash()))
        return;
    auto* copy = static_cast<CFBehaviourController*>(target);
    copy->ReleaseControllers();
    copy->perPad = perPad;
    CFMode_World* world = targetNode && targetNode->data ? targetNode->World() : nullptr;
    for (int32_t i = 0; i < ControllerCount(); ++i)
        if (controllers[i] && (copy->controllers[i] = CtNewController(world)))
            controllers[i]->CopyTo(copy->controllers[i]);
}

int32_t CFBehaviourController::ChannelCount() const
{
    // Returns -1 when controller 0 is missing. The range checks below then refuse every channel.
    return controllers[0] ? controllers[0]->channelCount : -1;
}

CFController* CFBehaviourController::PadController(int32_t pad) const
{
    // Pads outside 0-3 give null. Without per-pad mode every pad maps to controller 0.
    if (pad < 0 || pad > 3)
        return nullptr;
    return controllers[perPad ? pad : 0];
}

uint32_t CFBehaviourController::GetChannelEdge(int32_t channel, int32_t pad) const
{
    if (channel < 0 || channel >= ChannelCount())
        return 0;
    // Without per-pad mode, controller 0 answers. With a pad given, that pad's controller answers.
    // With a negative pad, the first nonzero edge found across the pads is returned.
    if (!perPad)
        return CtChannelOf(controllers[0], channel) ? CtChannelOf(controllers[0], channel)->edge : 0;
    if (pad >= 0)
    {
        const InputChannel* c = CtChannelOf(PadController(pad), channel);
        return c ? c->edge : 0;
    }
    for (CFController* controller : controllers)
        if (const InputChannel* c = CtChannelOf(controller, channel); c && c->edge)
            return c->edge;
    return 0;
}

float CFBehaviourController::GetChannelValue(int32_t channel, int32_t pad) const
{
    if (channel < 0 || channel >= ChannelCount())
        return 0.0f;
    // Controller 0's channel supplies the range and flags used for all pads.
    const InputChannel* shape = CtChannelOf(controllers[0], channel);
    if (!shape)
        return 0.0f;
    float raw = 0.0f;
    if (!perPad || pad >= 0)
    {
        const InputChannel* c = perPad ? CtChannelOf(PadController(pad), channel) : shape;
        raw = c ? float(c->value) : 0.0f;
    }
    else
    {
        // Values from all pads are summed and then clamped to plus or minus the range. For
        // example, with range 100, pads reading 70 and 50 give 120, which is clamped to 100 and
        // returns 1.0.
        for (CFController* controller : controllers)
        {
            const InputChannel* c = CtChannelOf(controller, channel);
            if (!c)
                continue;
            raw += float(c->value);
            if (c->flags & kDigitalChannel)
                break;
        }
        const float range = float(shape->range);
        raw = raw > range ? range : raw < -range ? -range : raw;
    }
    // Digital channels and channels with zero range come back raw. Others are scaled, so value 50
    // with range 100 gives 0.5.
    if ((shape->flags & kDigitalChannel) || shape->range == 0)
        return raw;
    return raw / float(shape->range);
}

int32_t CFBehaviourController::GetLastUsedPad(int32_t channel) const
{
    if (!perPad)
        return 0;
    // Finds the enabled pad with the smallest idle time, and -1 when none qualifies. Channel -1
    // uses the map's minIdleTime instead. On equal times the lower pad stays, because the test is
    // strict.
    int32_t best = -1;
    float bestIdle = kNeverUsed;
    for (int32_t pad = 0; pad < 4; ++pad)
    {
        const CFController* c = controllers[pad];
        if (!c || !c->enabled)
            continue;
        float idle = kNeverUsed;
        if (channel == -1)
            idle = c->map ? c->map->minIdleTime : kNeverUsed;
        else if (const InputChannel* ch = c->ChannelAt(channel))
            idle = ch->idleTime;
        if (idle < bestIdle)
            bestIdle = idle, best = pad;
    }
    return best;
}

void CFBehaviourController::ResetChannel(int32_t pad, int32_t channel)
{
    // A negative pad, or a behaviour not in per-pad mode, resets every controller. Otherwise only
    // the matching pad's controller is reset.
    for (int32_t i = 0; i < ControllerCount(); ++i)
        if (controllers[i] && (pad < 0 || !perPad || pad == i))
            controllers[i]->ResetChannels(channel);
}

ClassFactoryEntry* RegisterControllerBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourController", uint32_t(sizeof(CFBehaviourController)),
                                  uint32_t(alignof(CFBehaviourController)), 0,
                                  CreateBehaviourOf<CFBehaviourController>);
}

void BehavioursInstallControllerServices()
{
    // The adapter is static, so the pointer in the seam stays valid for the rest of the program.
    // Only the controllers field of the seam is filled, and the rest stay value-initialised.
    static CtStockControllers controllersSeam;
    StockWorld seam = {};
    seam.controllers = &controllersSeam;
    InstallStockWorld(seam);
}
