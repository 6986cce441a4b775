// Actor-facing pose operations.
#include "animgraph/AnimActorPose.h"

#include "animgraph/CFPlaybackGraphNode.h"
#include "actor/qActorInstance.h"

#include <cstring>

void ResetToReference(CFPlaybackGraphNode& node, const AnimRunContext& context)
{
    const AnimPoseFormat& format = context.format;
    ResetPose(node.Pose(format));
    if (node.Channels() && format.channelCount)
        std::memset(node.Channels(), 0, format.channelCount * sizeof(float));
    ShapeWeights shapes = node.Shapes(format);
    ClearShapeWeights(shapes);
    ResetRootMotion(node.rootMotion);
}

void SetActorFrameStep(ActorInstance* actor, float step)
{
    if (actor)
        actor->lastStep = step;
}

void PoseActorFromReference(ActorInstance*) {}
