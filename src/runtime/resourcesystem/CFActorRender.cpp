// Actor rendering entry: the batch mask and draw flags of a pass, the pass fade and the pass slots.
#include <algorithm>
#include <atomic>

#include "runtime/resourcesystem/CFActorResource.h"

namespace
{
std::atomic<ActorDrawFunction> g_actorDraw{nullptr};
std::atomic<bool> g_actorDrawExtra{false};
std::atomic<float> g_actorAlphaScale{1.0f};
} // namespace

void ActorSetDrawFunction(ActorDrawFunction draw)
{
    g_actorDraw = draw;
}

void ActorSetDrawExtraFlag(bool on)
{
    g_actorDrawExtra = on;
}

void ActorSetAlphaScale(float scale)
{
    g_actorAlphaScale = scale;
}

void CFActorResource::Render(int passKind, float, void* argument)
{
    ActorDrawCall call{passKind, ActorBatchMaskForPass(passKind), g_actorDrawExtra.load() ? 12u : 4u, 1.0f, nullptr};
    ActorDrawFunction draw = g_actorDraw.load();
    if (m_subModels.empty())
    {
        // The pass fade; at 1 or more the model draws unblended again.
        if (IsVisible())
            call.alpha = std::min(m_alpha * g_actorAlphaScale.load(), 1.0f);
        if (draw)
            draw(this, call, argument);
        return;
    }
    SetVisible(0);
    std::vector<uint32_t> records;
    for (uint32_t i = 0; i < m_records.size() && i < m_batchFlags.size(); ++i)
        if (m_batchFlags[i] & call.batchMask)
            records.push_back(i);
    call.records = &records;
    if (draw && !records.empty())
        draw(this, call, argument);
}

int CFActorResource::RenderPass(int passKind, float seconds, void* argument)
{
    const uint32_t needed = passKind == 1 ? ACTOR_IN_PASS1 : passKind == 2 ? ACTOR_IN_PASS2 : passKind == 4 ? ACTOR_IN_PASS4 : 0u;
    if (!needed || !(m_flags1 & needed))
        return 0;
    Render(passKind, seconds, argument);
    return 1;
}
