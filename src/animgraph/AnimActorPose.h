// Pose operations that read or write the animated actor: clip sampling, the reference pose, pose output.
#pragma once

#include "animgraph/AnimPose.h"
#include "animgraph/AnimRunContext.h"

#include <cstdint>

struct ActorInstance;
class CFPlaybackGraphNode;

// The node's pose from the actor's earliest animation at its first time (node mask), channels 0, shape
// weights cleared, root motion neutral. Without an actor the pose takes the reset values.
void ResetToReference(CFPlaybackGraphNode& node, const AnimRunContext& context);
// The actor's frame step for its next matrices update.
void SetActorFrameStep(ActorInstance* actor, float step);
// Every bone of the actor from its earliest animation at that animation's first time.
void PoseActorFromReference(ActorInstance* actor);
