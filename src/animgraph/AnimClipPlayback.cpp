// One requested clip on a play state, sampled and written into the actor every step.
#include "animgraph/AnimClipPlayback.h"

#include "actor/qActorInstance.h"
#include "animgraph/AnimActorPose.h"
#include "animgraph/AnimGraphModule.h"
#include "animgraph/AnimPlayState.h"
#include "animgraph/CFPlaybackGraphNode.h"

#include <algorithm>
#include <vector>

namespace
{
// Plays one clip on its own play state and pose buffer and writes each step's sample straight into
// the actor through a single graph node.
class ClipPlayback : public AnimClipPlayback
{
  public:
    // Clears the node's pointer into m_pose so that the node holds none while the members are
    // destroyed.
    ~ClipPlayback() override { m_node.buffers[0] = nullptr; }

    void Start(const AnimClipRequest& r, ActorInstance*) override
    {
        m_speed = r.speed;
        // Mode 2 loops; any other mode plays once.
        m_state.Init(r.anim, 1, r.mode == 2 ? ANIM_PLAY_LOOP : ANIM_PLAY_ONCE);
        const int32_t start = ClipStart(r.anim), end = ClipEnd(r.anim);
        float phase = 0.0f;
        // A negative start key or an empty clip starts at phase 0; otherwise the phase is the
        // key's place in the clip, clamped: start 0, end 100 and key 25 give 0.25, and key 150
        // gives 1.
        if (r.startKey >= 0 && end > start)
            phase = std::clamp(static_cast<float>(r.startKey - start) / static_cast<float>(end - start), 0.0f,
                               1.0f);
        m_state.SetPhase(phase);
    }

    void Step(float seconds, ActorInstance* actor) override
    {
        if (!m_state.clip || !actor)
            return;
        AnimStepResult result;
        // Seconds are scaled by 60 and by the request's speed before the advance.
        m_state.Advance(result, seconds * 60.0f * m_speed, AnimGraphEndThreshold());
        m_context.actor = actor;
        AnimPoseFormatFromActor(actor, m_context.format);
        const size_t bytes =
            static_cast<size_t>(m_context.format.boneCount) * BonePoseSize(m_context.format.compact);
        // Rounds the byte size up to whole elements: 100 bytes with 48-byte elements gives 3.
        m_pose.resize((bytes + sizeof(FullBonePose) - 1) / sizeof(FullBonePose));
        // Read again after every resize, because resizing may move the storage.
        m_node.buffers[0] = m_pose.data();
        SampleClip(actor, m_context.format, m_node.Pose(m_context.format), nullptr, nullptr, m_state.clip,
                   m_state.time, nullptr);
        ApplyPoseToActor(actor, m_node, m_context, false);
    }

  private:
    AnimPlayState m_state;
    float m_speed = 1.0f;
    AnimRunContext m_context;
    std::vector<FullBonePose> m_pose;
    CFPlaybackGraphNode m_node;
};
} // namespace

void InstallAnimClipPlayback()
{
    // Each call makes a new playback that the caller owns.
    qSetAnimClipPlaybackFactory([]() -> AnimClipPlayback* { return new ClipPlayback(); });
}
