// Drawing actors through the display layer: instances (node-tree walk, rigid meshes, soft skins with bone
// palettes) and models without an instance. Main thread.
#pragma once

#include <cstdint>

struct ActorDrawRequest;
struct ActorRenderStateSet;
struct BatchRemap;
struct Mesh;
struct MeshInstance;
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
// One indexed draw of a mesh primitive; while the display holds an instanced object list, once for each
// object with that object's constants. Answers the draws made.
uint32_t qActorDrawIndexedObjects(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                                  uint32_t primitiveCount);
// One mesh of a model with no instance, at the current world matrix; 1 when drawn.
int qActorDrawModelMesh(const ActorModel* model, uint8_t* mesh, const ActorDrawRequest* request);
// One mesh of a node through the rigid routines (or its shadow volume in shadow mode); 1 when drawn.
int qActorDrawNodeMesh(ActorInstance* instance, NodeInstance* node, uint8_t* mesh,
                       const ActorDrawRequest* request);

// Uploads a skin primitive's bone palette into the vertex shader's palette block (constant category 2, or
// for the built-in skinned shaders "cBoneMatrix" among the shared matrices): consecutive slots as one
// block, else slot by slot. Slots outside the skinning matrices add nothing. Answers 0x8000 when the shader
// has no palette block.
uint32_t qActorUploadBonePalette(ShaderRecord* shader, const uint8_t* skinPrim, const Mat34* skinning,
                                 uint32_t skinningCount);
// Fills the vertex shader's whole palette block with identity bones (a rigid mesh of a skinned format, whose
// node is its only bone); 0x8000 when the shader has none.
uint32_t qActorUploadIdentityPalette(ShaderRecord* shader);

// What a request's override record (or the instance's draw override) holds for the material routine: a
// table of batch -> replacement material (a type-16 record), and the mesh instances of the materials.
struct ActorDrawOverride
{
    const BatchRemap* batchRemaps = nullptr; // sorted by batch address
    uint32_t batchRemapCount = 0;
    MeshInstance* const* meshInstances = nullptr;
    uint32_t meshInstanceCount = 0;
};

// The material routine of custom-draw models: each batch's material (after the override) is begun when it
// differs from the previous batch's, and every pass of its current set draws all primitives of the batch,
// as often as the pass's repeat count asks. End closes the last material and mesh.
struct ActorMaterialDraw
{
    const ActorModel* model = nullptr;
    ActorInstance* instance = nullptr; // soft skins: bone palettes from its skinning matrices
    const ActorDrawOverride* override = nullptr;
    const ActorRenderStateSet* set = nullptr; // soft skins: skips flagged primitives when it says so
    bool skin = false;
    Mesh* current = nullptr;
    MeshInstance* currentInstance = nullptr;
    uint32_t cursor = 0;
    uint32_t draws = 0;
};
void qActorDrawMaterialBatches(ActorMaterialDraw& draw, uint32_t batchCount, uint8_t* batch, uint8_t* prim);
void qActorEndMaterialBatches(ActorMaterialDraw& draw);

// The display-side switches the draws read (stand-ins for the display's shader path, second-stage and
// forced-wrap switches).
struct ActorDisplaySwitches
{
    bool shaderPath = true;
    bool secondStage = true;
    bool forceWrap = false;
    bool forceTextures = false;
    bool alternativeFormats = false; // stock formats in their alternative form
    bool merge = false;              // custom-draw models draw a placement list in runs
    bool stereoPass = false;
    // The two view factors u and t (the material routine's constant block 18 gets (u, t, 1 - t u, t u))
    // and the view-factor mode, on while a factor below 1 is in force.
    float viewFactorU = 1.0f, viewFactorT = 1.0f, viewFactorProduct = 1.0f;
    bool viewFactorMode = false;
};
ActorDisplaySwitches& qActorDisplaySwitches();
// Sets the view factor t: the product t u is kept and the view-factor mode is on while it is below 1.
void qActorSetViewFactor(float t);
// True while a placement list is drawn in the stereo pass (the group check of a draw is then skipped).
bool qActorStereoListActive();
