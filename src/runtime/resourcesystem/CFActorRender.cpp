// Actor rendering entry: the batch mask and draw flags of a pass, the pass fade and the pass slots.
#include <algorithm>
#include <atomic>

#include "actor/qActorImage.h"
#include "actor/qActorInstance.h"
#include "actor/qActorModel.h"
#include "actor/qActorPose.h"
#include "runtime/resourcesystem/CFActorResource.h"

namespace
{
// The hooks and settings are atomics, so a setter's store and a render's load of the same global
// do not race.
std::atomic<ActorDrawFunction> g_actorDraw{nullptr};
std::atomic<bool> g_actorDrawExtra{false};
std::atomic<float> g_actorAlphaScale{1.0f};
std::atomic<ActorPoseFunction> g_actorPose{nullptr};
std::atomic<ActorRenderStatesFunction> g_actorStates{nullptr};
std::atomic<ActorLayerBoundsFunction> g_actorLayerBounds{nullptr};

void SampleForDraw(CFActorResource*, ActorInstance* instance, uint32_t, bool, float at)
{
    if (instance && instance->model)
        qActorSampleAnim(instance, instance->model, int32_t(at));
}

ActorPoseFunction PoseFunction()
{
    ActorPoseFunction pose = g_actorPose.load();
    // With no installed pose function, the default sampler is used.
    return pose ? pose : SampleForDraw;
}
} // namespace

void ActorSetPoseFunction(ActorPoseFunction pose)
{
    g_actorPose = pose;
}

void ActorSetRenderStatesFunction(ActorRenderStatesFunction states)
{
    g_actorStates = states;
}

void ActorSetLayerBoundsFunction(ActorLayerBoundsFunction bounds)
{
    g_actorLayerBounds = bounds;
}

bool CFActorResource::GetModelBox(float lo[3], float hi[3]) const
{
    // The instance's model is preferred to the LOD slot, since it is the one actually being drawn.
    const ActorModel* model = m_instance ? m_instance->model : m_models[std::clamp(m_currentLod, 0, ACTOR_MAX_LODS - 1)];
    if (!model)
        return false;
    const uint8_t* h = qActorHeader(model);
    for (int a = 0; a < 3; ++a)
    {
        // The box stores min and max interleaved per axis, 8 bytes per axis. For example, the y
        // minimum is at QA_MODEL_BOX + 8 and the y maximum at QA_MODEL_BOX + 12.
        lo[a] = qaF32(h, QA_MODEL_BOX + 8 * a);
        hi[a] = qaF32(h, QA_MODEL_BOX + 8 * a + 4);
    }
    return true;
}

void CFActorResource::TellLayerBounds()
{
    ActorLayerBoundsFunction tell = g_actorLayerBounds.load();
    float lo[3], hi[3];
    // Nothing is told without a layer record, a listener and a loaded model.
    if (!m_layerRecord || !tell || !GetModelBox(lo, hi))
        return;
    tell(m_layerRecord, this, lo, hi);
}

ActorDeformBlock* ActorDeformBlockCreate()
{
    return new ActorDeformBlock;
}

void ActorDeformBlockAddRef(ActorDeformBlock* block)
{
    if (block)
        ++block->uses;
}

void ActorDeformBlockRelease(ActorDeformBlock* block)
{
    // The block is freed when its use count drops to 0 or below. Each held reference is released
    // and cleared first.
    if (!block || --block->uses > 0)
        return;
    for (CFResource*& r : block->refs)
        if (r)
        {
            r->Release();
            r = nullptr;
        }
    delete block;
}

void CFActorResource::SetDeformBlock(ActorDeformBlock* block)
{
    // Setting the block already held returns early. Otherwise the release could free a block with
    // one use before it is stored again.
    if (block == m_deform)
        return;
    ActorDeformBlockAddRef(block);
    ActorDeformBlockRelease(m_deform);
    m_deform = block;
    // The block's serial is taken as already seen, so the next RenderPass does not refresh for the
    // block just set.
    m_deformSerial = block ? block->serial : 0;
}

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
    // The draw flags are 12 with the extra flag, else 4. Alpha starts at 1 (unblended), and
    // records stays null for a single model.
    ActorDrawCall call{passKind, ActorBatchMaskForPass(passKind), g_actorDrawExtra.load() ? 12u : 4u, 1.0f, nullptr};
    ActorDrawFunction draw = g_actorDraw.load();
    // A model that can be posed is posed by its frame index when one is set, else by its animation time
    // while time advances.
    const bool byFrame = m_frameIndex >= 0;
    const bool pose = (m_flags1 & ACTOR_POSABLE) && (byFrame || (m_flags1 & ACTOR_TIME_ADVANCES));
    // Frame indices are passed as floats. A frame index of -1 means posing by time, which happens
    // only while time advances.
    const float at = byFrame ? float(m_frameIndex) : m_time;
    if (m_subModels.empty())
    {
        if (pose)
        {
            const ActorModel* model = m_instance ? m_instance->model : m_models[std::clamp(m_currentLod, 0, ACTOR_MAX_LODS - 1)];
            // The pose gets the model's hash when a model is known, else the actor's own name
            // hash.
            PoseFunction()(this, m_instance, model ? model->nameHash : m_nameHash, byFrame, at);
        }
        // The pass fade; at 1 or more the model draws unblended again.
        if (IsVisible())
            call.alpha = std::min(m_alpha * g_actorAlphaScale.load(), 1.0f);
        if (draw)
            draw(this, call, argument);
        return;
    }
    if (pose)
        for (uint32_t i = 0; i < m_records.size() && i < m_batchFlags.size(); ++i)
            if (m_batchFlags[i] & ACTOR_BATCH_FIRST_OF_MODEL)
                PoseFunction()(this, nullptr, m_records[i].modelHash, byFrame, at);
    // The visibility bit is cleared so that the next cull has to set it again.
    SetVisible(0);
    std::vector<uint32_t> records;
    for (uint32_t i = 0; i < m_records.size() && i < m_batchFlags.size(); ++i)
        if (m_batchFlags[i] & call.batchMask)
            records.push_back(i);
    // The call points at a local vector, valid only for the duration of the draw call.
    call.records = &records;
    if (draw && !records.empty())
        draw(this, call, argument);
}

int CFActorResource::RenderPass(int passKind, float seconds, void* argument)
{
    // Only kinds 1, 2 and 4 have slot bits. Any other kind answers 0 without drawing.
    const uint32_t needed = passKind == 1 ? ACTOR_IN_PASS1 : passKind == 2 ? ACTOR_IN_PASS2 : passKind == 4 ? ACTOR_IN_PASS4 : 0u;
    if (!needed || !(m_flags1 & needed))
        return 0;
    // The refresh hook runs only when the block's serial has moved since the actor last saw it.
    // The serial is noted even with no hook.
    if (m_deform && m_deform->serial != m_deformSerial)
    {
        if (m_deform->refresh)
            m_deform->refresh(m_deform, this);
        m_deformSerial = m_deform->serial;
    }
    const ActorModel* model = m_instance ? m_instance->model : m_models[std::clamp(m_currentLod, 0, ACTOR_MAX_LODS - 1)];
    const uint32_t modelFlags = model ? qActorFlags(model) : 0u;
    // When the model has both bits, 0x10000 (alternative states) wins over 0x4000 (two-sided).
    const uint32_t states = (modelFlags & 0x10000u) ? 0x10000u : (modelFlags & 0x4000u) ? 0x4000u : 0u;
    ActorRenderStatesFunction switchStates = g_actorStates.load();
    if (states && switchStates)
        switchStates(states, true);
    // The alpha pass blends: the instance's two group blend modes (colour-keyed and alpha groups) that
    // draw opaque (4) take the plain alpha blend (0) for this draw only.
    bool swapped[2] = {false, false};
    if (passKind == 4 && m_instance)
        for (int g = 0; g < 2; ++g)
            if (m_instance->groupParameters[g + 1] == ACTOR_BLEND_OPAQUE)
            {
                m_instance->groupParameters[g + 1] = ACTOR_BLEND_ALPHA;
                swapped[g] = true;
            }
    Render(passKind, seconds, argument);
    // Only the groups switched above are put back, so a group that already blended keeps its own
    // mode.
    for (int g = 0; g < 2; ++g)
        if (swapped[g] && m_instance)
            m_instance->groupParameters[g + 1] = ACTOR_BLEND_OPAQUE;
    if (states && switchStates)
        switchStates(states, false);
    // Answers 1 once the slot matched, even when no draw function is installed or nothing was
    // drawn.
    return 1;
}
