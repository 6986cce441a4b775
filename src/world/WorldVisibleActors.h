// The engine's visible-actor buffer index and the actors' visibility notice into their world's list.
#pragma once

#include <cstdint>

// 0 while render targets are assigned, 1 otherwise: which of a world's two visible-actor lists is current.
int32_t WorldVisibleActorBuffer();
void WorldSetVisibleActorBuffer(int32_t index);

// An actor shown again in the pass mode is queued in its owner node's world (through
// ActorSetVisibleNotify); Remove takes the notice away.
void WorldInstallVisibleActorNotify();
void WorldRemoveVisibleActorNotify();
