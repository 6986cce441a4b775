// Applying an "AnimTree" resource (type 21) to an instance's anim tree: fade out what plays, build the
// resource's blend, leaf and phase nodes, write the per-node masks.
#pragma once

#include <cstdint>

struct ActorInstance;
struct ActorModel;
struct AnimTreeResource;

// 1 on success, 0 when the tree ran out of nodes (the nodes made so far stay). source may be null (then the
// instance's animation look-up is the only source of animations).
int qActorApplyAnimTree(ActorInstance* instance, const ActorModel* source, const AnimTreeResource* resource,
                        float blendTime);
// round(weight x 254) for weights from 0 (above 1 clamps to 254), 255 for negative weights.
uint8_t qActorMaskByte(float weight);
