// Actor resource operations of the frame: visibility by pass mode, levels of detail, idle variants and
// the distance fade of draw records.
#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorNodes.h"
#include "display/qdTransform.h"
#include "kernel/services/qkSharedRandom.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "runtime/resourcesystem/StartupWorld.h"

#include <algorithm>
#include <cmath>

namespace
{
// One pass mode for all actors; it picks which visibility bit IsVisible and SetVisible use.
int g_actorPassMode = 0;
ActorVisibleNotify g_visibleNotify = nullptr;
} // namespace

void ActorSetPassMode(int mode)
{
    g_actorPassMode = mode;
}

int ActorPassMode()
{
    return g_actorPassMode;
}

static uint32_t VisibleBit()
{
    // Mode 0 maps to the MODE0 bit and mode 1 to MODE1; any other mode maps to no bit, so
    // IsVisible answers 0 and SetVisible changes nothing.
    if (g_actorPassMode == 0)
        return ACTOR_VISIBLE_MODE0;
    return g_actorPassMode == 1 ? uint32_t(ACTOR_VISIBLE_MODE1) : 0u;
}

int CFActorResource::IsVisible() const
{
    return (m_flags1 & VisibleBit()) ? 1 : 0;
}

void CFActorResource::SetVisible(int on)
{
    uint32_t bit = VisibleBit();
    if (on)
    {
        // The notify runs only on a hidden-to-shown change, so repeated SetVisible(1) calls notify
        // once.
        const bool wasHidden = !(m_flags1 & bit);
        m_flags1 |= bit;
        // The owner's sector adds a newly shown actor to its visible set.
        if (wasHidden && bit && g_visibleNotify && m_ownerNode)
            g_visibleNotify(this, m_ownerNode);
    }
    else
        m_flags1 &= ~bit;
}

void CFActorResource::SetViewFade(float fade)
{
    // ShowFaded reads this product; a zero base fade or zero view fade keeps the actor from being
    // shown.
    m_alpha = m_baseFade * fade;
}

void CFActorResource::ShowFaded()
{
    if (m_alpha > 0.0f)
        SetVisible(1);
}

void ActorSetVisibleNotify(ActorVisibleNotify notify)
{
    g_visibleNotify = notify;
}

int CFActorResource::SetLOD(int n)
{
    // The index must fit both the actor's level count and the fixed array size.
    if (n < 0 || n >= m_lodCount || n >= ACTOR_MAX_LODS)
        return 0;
    // The current level succeeds before its model is checked.
    if (n == m_currentLod)
        return 1;
    if (!m_models[n])
        return 0;
    int old = m_currentLod;
    // The callback sees the new and old levels while m_currentLod still holds the old one.
    if (m_instance)
        qActorAttachModel(m_models[n], m_instance);
    m_flags1 |= ACTOR_DIRTY_A | ACTOR_DIRTY_B;
    if (m_lodChange)
        m_lodChange(this, n, old, m_lodChangeArg);
    m_currentLod = n;
    return 1;
}

int CFActorResource::SelectLODBySize(float d2)
{
    // Hysteresis: a zero distance, or one within 50 squared units of the last evaluated one, keeps
    // the level and leaves m_lastSquaredDistance as it was, so slow drift builds up until it
    // passes 50.
    if (d2 == 0.0f || std::fabs(d2 - m_lastSquaredDistance) < 50.0f)
        return m_currentLod;
    m_lastSquaredDistance = d2;
    // Levels are tested from the farthest down; the first that passes wins, else level 0.
    for (int i = std::min(m_lodCount, ACTOR_MAX_LODS) - 1; i >= 1; --i)
    {
        float threshold = m_lodDistances[i];
        // A threshold below 1 is a projected size, passed when the bound projects smaller;
        // otherwise it is a squared distance, e.g. threshold 400 passes at d2 500.
        bool passed = threshold < 1.0f ? qdProjectedSize(m_boundRadius, d2) < threshold : threshold < d2;
        if (passed)
            return i;
    }
    return 0;
}

int32_t CFActorResource::DrawIdleVariant()
{
    // The variant is always 0 to 4.
    m_idleVariant = qkSharedRandom() % 5;
    return m_idleVariant;
}

int ActorRecordFade(const ActorFadeSettings& g, ActorFadeRecord* r, float a, float k, float d2, float* fade)
{
    float s = qdProjectedSize(r->radius, d2);
    // The unscaled projected size is stored only in pass mode 1.
    if (g_actorPassMode == 1)
        r->projectedSize = s;
    // Full fade a when there are neither a fade start nor a minimum size, or when d2 is not beyond
    // the near distance.
    if ((g.fadeStart == 0.0f && r->minimumSize == 0.0f) || !(d2 > g.nearSquared))
    {
        *fade = a;
        return 1;
    }
    // k scales only the size used for the fade tests below.
    s *= k;
    // Size at least the minimum: below fadeOutSize the fade ramps by fadeSlope, e.g. minimumSize
    // 2, slope 0.5, s 3 gives c 0.5, so a*0.5 beyond the far distance; nearer than that it is
    // blended with the distance term e.
    if (s >= 0.01f * g.fadeStart && s >= r->minimumSize)
    {
        if (s < r->fadeOutSize)
        {
            float c = (s - r->minimumSize) * r->fadeSlope;
            if (d2 < g.farSquared)
            {
                float e = (d2 - g.farSquared) * g.inverseRange;
                *fade = a * (e + c * (1.0f - e));
            }
            else
            {
                *fade = a * c;
            }
        }
        else
        {
            *fade = a;
        }
        return 1;
    }
    // Too small: culled with 0 beyond the far distance, otherwise faded by the distance term
    // alone.
    if (d2 > g.farSquared)
    {
        *fade = 0.0f;
        return 0;
    }
    *fade = a * (d2 - g.farSquared) * g.inverseRange;
    return 1;
}

int ActorAccumulateFadeAndSort(const ActorFadeSettings& settings, ActorFadeRecord* record, uint32_t index,
                               float a, float k, float d2, ActorPassLists* lists, float* fade)
{
    // Records culled by the fade test are not inserted.
    if (!ActorRecordFade(settings, record, a, k, d2, fade))
        return 0;
    // The sort key is the projected size without k.
    float size = qdProjectedSize(record->radius, d2);
    // Fade below 1 goes to the faded list, else to opaque; upper_bound with s > e.size keeps each
    // list in descending size and puts a tie after the entries already there.
    std::vector<ActorPassLists::Entry>& list = *fade < 1.0f ? lists->faded : lists->opaque;
    auto at = std::upper_bound(list.begin(), list.end(), size,
                               [](float s, const ActorPassLists::Entry& e) { return s > e.size; });
    list.insert(at, {size, index});
    return 1;
}

float ActorModelDistanceFade(const CFActorResource* actor, const float camera[3], const float sphere[4])
{
    if (!actor || !camera || !sphere)
        return 1.0f;
    // The instance's attached model is preferred; otherwise the current LOD's model, with the
    // index clamped.
    const ActorModel* model = actor->m_instance && actor->m_instance->model
                                  ? actor->m_instance->model
                                  : actor->m_models[std::clamp(actor->m_currentLod, 0, ACTOR_MAX_LODS - 1)];
    // Radius comes from sphere[3]; the size fields stay zero unless the model supplies them.
    ActorFadeRecord record = {sphere[3], 0.0f, 0.0f, 0.0f, 0.0f};
    // Only a model fixed up with the distance-fade flag carries its sizes; others fade by the options alone.
    if (model && (qActorFlags(model) & QA_MF_DISTANCE_FADE))
    {
        const uint8_t* h = qActorHeader(model);
        record.minimumSize = qaF32(h, QA_MODEL_FADE_FAR);
        record.fadeOutSize = qaF32(h, QA_MODEL_FADE_NEAR);
        record.fadeSlope = qaF32(h, QA_MODEL_FADE_RECIPROCAL);
    }
    const ScreenSpaceCulling& cull = GetScreenSpaceCulling();
    // The culling values fill fadeStart, nearSquared, farSquared and inverseRange in that order.
    const ActorFadeSettings settings = {cull.globalCull, cull.innerRadiusSqr, cull.outerRadiusSqr, cull.factor};
    const float dx = sphere[0] - camera[0], dy = sphere[1] - camera[1], dz = sphere[2] - camera[2];
    float fade = 0.0f;
    // k is 1 here; a culled record answers 0.
    return ActorRecordFade(settings, &record, actor->m_baseFade, 1.0f, dx * dx + dy * dy + dz * dz, &fade)
               ? fade
               : 0.0f;
}
