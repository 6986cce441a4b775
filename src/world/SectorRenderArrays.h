// What a sector's render-array draw needs from the layers above it, and the node it must not draw.
#pragma once

#include <cstdint>

class CFBehaviour;
class CFMode_World;
class CFWorldNode;

struct SectorRenderArrayHooks
{
    void (*setEnvironmentState)(bool on); // render state 5; by default the display's
    // Before a node draws; none by default.
    void (*resetNodeRenderState)(CFMode_World* world, CFWorldNode* node);
    void (*propActorUpToDate)(CFBehaviour* prop); // a prop (kind 28) brings its actor up to date
};
// Null restores the defaults; null members of the hooks given keep theirs.
void SetSectorRenderArrayHooks(const SectorRenderArrayHooks* hooks);

// The engine's reset before a node draws in the arrays: its render preparation is to run again and its own
// light list is to be applied again.
void ResetNodeRenderState(CFMode_World* world, CFWorldNode* node);

// The node the render arrays skip (the one whose view is being drawn), or null.
void SetRenderArraysExcludedNode(CFWorldNode* node);
CFWorldNode* RenderArraysExcludedNode();

struct Frustum;
// Every shown sector of the world (and of the other worlds over the same mode stack that draw off-screen
// views) draws its render arrays against the frustum.
void DrawWorldRenderArrays(CFMode_World* world, const Frustum& frustum, int32_t environmentState);
