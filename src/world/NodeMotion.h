// Node transforms in motion: the simulation bodies that movers steer (installed by the simulation
// layer), the frame step they use, and the per-frame hooks that advance, commit and attach nodes.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class CFWorldNode;

enum : int32_t
{
    NODE_BODY_NONE = 0,   // plain mode: the transform is moved
    NODE_BODY_RIGID = 1,  // a dynamic rigid body
    NODE_BODY_SYSTEM = 2, // a system of bodies
};

// The simulation layer's bodies as MoveTowards drives them; every entry may be null.
struct NodeMotionBodies
{
    // The node's body mode; *turnByAngularVelocity tells whether a rigid body turns by velocity.
    int32_t (*mode)(CFWorldNode* node, bool* turnByAngularVelocity);
    Vec4 (*linearVelocity)(CFWorldNode* node); // world space; a system's reference body
    void (*setLinearVelocity)(CFWorldNode* node, const Vec4& velocity);
    void (*setOrientation)(CFWorldNode* node, const Quaternion& rotation);
    // The angular velocity that turns the body to the rotation in `seconds`, scaled, set on the body.
    void (*turnTowards)(CFWorldNode* node, const Quaternion& rotation, float seconds, float scale);
};
void SetNodeMotionBodies(const NodeMotionBodies* bodies); // null: every node moves in plain mode

// The frame step (seconds) movers use: the value set here when above 0 (the world's attachment pass sets
// its mode stack's frame time each frame), else 1/60.
void SetNodeMotionFrameStep(float seconds);
float NodeMotionFrameStep();

// The frame stamp attached transforms are computed for; the world's attachment pass raises it.
uint32_t AttachmentFrameStamp();
void AdvanceAttachmentFrameStamp();

// Installs the post-update (advance), late (commit) and attachment passes of the world frame.
void WorldInstallNodeMotionHooks();
