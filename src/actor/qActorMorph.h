// Morph targets blended into morph vertex buffers, processor skinning into the shared shadow buffer, and
// the per-node "Morph" copies of vertex buffers. Morph buffers are written on the main thread only.
#pragma once

#include <cstdint>

struct ActorInstance;
struct ActorModel;
struct NodeInstance;
struct VertexBuffer;

constexpr uint32_t QA_SHADOW_BUFFER_MAX_VERTICES = 20000;

// Blends every node with "morph keys". Off the main thread a deferred call only sets "Update morph".
void qActorUpdateMorphs(ActorInstance* instance, bool deferred);
// Skins the first soft skin's vertices (each once, at its own place; or one output vertex per index with
// flat) into buffer, 36-byte vertices of stock format 0. At most 20000 vertices. Answers the vertices
// written.
uint32_t qActorSkinToShadowBuffer(ActorInstance* instance, VertexBuffer* buffer, bool flat);
uint32_t qActorMaxMorphWord(const ActorInstance* instance, const NodeInstance* node);
// The node's "Morph" copy of its mesh's (or the first soft skin's) vertex buffer; null when none can be made.
VertexBuffer* qCreateMorphVertexBuffer(NodeInstance* node, const ActorModel* model, const uint8_t* modelNode);
// Releases every node's morph buffer (instance destruction).
void qActorReleaseMorphBuffers(ActorInstance* instance);

// The module's shared shadow buffer: created on demand with 20000 vertices; its done-this-frame flag.
VertexBuffer* qActorCreateSharedShadowBuffer();
VertexBuffer* qActorSharedShadowBuffer();
bool qActorSharedShadowBufferDone();
void qActorNewShadowBufferFrame();

// The thread that may write morph buffers (the main thread; set by the module's start).
void qActorSetMainThread();
