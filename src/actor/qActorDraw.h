// Drawing actors through the display layer: instances (node-tree walk, rigid meshes, soft skins with bone
// palettes) and models without an instance. Main thread.
#pragma once

#include <cstdint>

struct ActorDrawRequest;
struct ActorInstance;
struct ActorModel;
struct Mat34;
struct NodeInstance;
struct ShaderRecord;

// 1 when drawn, 0 when none of the requested groups exists. A null request stands for {0, 0, 4, 7, 0}.
int qActorRender(ActorInstance* instance, ActorModel* model, ActorDrawRequest* request, uint32_t level);
// The same for models with "Vertex data": a group whose mesh flag 0x800, 0x1000 or 0x2000 is set is drawn
// with one call (vertex and primitive counts from the mesh's group fields), others batch by batch.
int qActorRenderVertexData(ActorInstance* instance, ActorModel* model, ActorDrawRequest* request,
                           uint32_t level);
// The mesh of a node: entry and level clamped to the node's counts; null when the node has none.
uint8_t* qActorNodeMesh(const ActorModel* model, const uint8_t* node, uint32_t entry, uint32_t level);
uint8_t* qActorSoftSkinAt(const ActorModel* model, uint32_t level);
// One mesh of a node through the rigid routines (or its shadow volume in shadow mode); 1 when drawn.
int qActorDrawNodeMesh(ActorInstance* instance, NodeInstance* node, uint8_t* mesh,
                       const ActorDrawRequest* request);

// Uploads a skin primitive's bone palette into the vertex shader's palette block (constant category 2):
// consecutive slots as one block, else slot by slot. Slots outside the skinning matrices add nothing.
// Answers 0x8000 when the shader has no palette block.
uint32_t qActorUploadBonePalette(ShaderRecord* shader, const uint8_t* skinPrim, const Mat34* skinning,
                                 uint32_t skinningCount);

// The display-side switches the draws read (stand-ins for the display's shader path, second-stage and
// forced-wrap switches).
struct ActorDisplaySwitches
{
    bool shaderPath = true;
    bool secondStage = true;
    bool forceWrap = false;
    bool forceTextures = false;
};
ActorDisplaySwitches& qActorDisplaySwitches();
