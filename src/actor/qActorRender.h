// Actor drawing services: the module's render state, shader and render-state tables of the draws, the order
// in which a mesh or soft skin draws its three batch groups, and instance bounds. Main thread.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

struct ActorInstance;
struct ActorModel;
struct NodeInstance;
struct VertexBuffer;
struct VertexFormat;
struct IndexBuffer;

// Draw request: bit 1 of resultFlags is set when a node drew; groupMask bit 0 solid, 1 colour-keyed, 2 alpha.
struct ActorDrawRequest
{
    uint32_t words[2] = {};
    void* overrideRecord = nullptr;
    uint32_t resultFlags = 4;
    uint32_t groupMask = 7;
    uint32_t last = 0;
};

// Draw parameters of the group draws: flags 0x8 transparent-only pass; group mask as in the request.
struct ActorDrawParams
{
    uint32_t flags = 0;
    uint32_t groupMask = 7;
};
constexpr uint32_t QA_DRAW_TRANSPARENT_PASS = 0x8;

// Soft-skin render-state set, by the instance's group selection.
struct ActorRenderStateSet
{
    uint32_t stage0Textured, stage1Textured, skipFlagged;
};
const ActorRenderStateSet& qActorRenderStateSet(uint32_t selection);

// 1..6 give 0..5, others -1.
int qPrimitiveIndexMap(int i);
// Shader pair index of a rigid mesh and of a soft skin, by stock vertex-format id.
uint32_t qActorMeshShader(uint32_t stockFormat, bool shaderPath, bool lightMapped);
uint32_t qActorSoftSkinShader(uint32_t stockFormat, bool shaderPath);
// Rigid draw routine entry 2t + w (t: 0 untextured, 1 one stage, 2 two stages; w: per-primitive wrap).
uint32_t qActorRigidRoutine(uint32_t meshFlags, bool secondStageAllowed, bool wrapForced);

using QaVertexBufferDraw = void (*)(uint32_t kind, VertexBuffer* buffer, uint32_t startVertex,
                                    uint32_t count);
// Mesh group callback: (context, batch count, first batch, first primitive, per-group value, pass flag,
// index buffer, vertex buffer, params). Soft skins get (instance, context value, then the same).
using QaMeshGroupDraw = void (*)(void* context, uint32_t batchCount, uint8_t* firstBatch, uint8_t* firstPrim,
                                 uint32_t groupValue, uint32_t passFlag, IndexBuffer* indices,
                                 VertexBuffer* vertices, const ActorDrawParams* params);
using QaSkinGroupDraw = void (*)(ActorInstance* instance, uintptr_t context, uint32_t batchCount,
                                 uint8_t* firstBatch, uint8_t* firstPrim, uint32_t groupValue,
                                 uint32_t passFlag, IndexBuffer* indices, VertexBuffer* vertices,
                                 const ActorDrawParams* params);
// Module render state.
struct ActorRenderState
{
    bool shadowMode = false;
    float extrude = 0.0f, extrudeScale = 0.0f;
    uint8_t shadowColour[3] = {};
    bool drawAllNodes = true;
    QaMeshGroupDraw routineOverride = nullptr; // draws every rigid group in place of the routine table
    bool shadowPassStarted = false;
    bool transparentPass = false; // the display's global transparent-pass flag
    QaVertexBufferDraw defaultRoutine = nullptr;
};
ActorRenderState& qActorRenderModuleState();
void qActorResetRenderState();
void qSetDrawAllNodes(int value);

// Non-zero when a callback was made. node may be null.
int qDrawMeshGroups(const ActorModel* model, uint8_t* mesh, void* context, NodeInstance* node,
                    QaMeshGroupDraw draw, const ActorDrawParams* params);
int qDrawSoftSkinGroups(const ActorModel* model, uint8_t* skin, ActorInstance* instance, QaSkinGroupDraw draw,
                        uintptr_t context, const ActorDrawParams* params);

// Box of one node instance (world position +- radius factor x largest scale), and of the instance.
void qNodeBounds(const ActorInstance* instance, const NodeInstance* node, Vec4* boxMin, Vec4* boxMax);
void qActorBounds(ActorInstance* instance);

// The current draw list of the render-object layer: records linked through links[chain], each with a
// level-of-detail value (its size on screen).
struct ActorDrawListRecord
{
    ActorDrawListRecord* links[4] = {};
    float value = 0.0f;
    float viewFactor = 1.0f; // the stereo pass's factor t for this record
    Matrix44 world{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};
void qActorSetDrawList(ActorDrawListRecord* head, uint32_t chain);
ActorDrawListRecord* qActorDrawList();
uint32_t qActorDrawListChain();
// Draws a mesh node once per run of records that need the same level (levels rise along the list, the
// threshold starting at the model's level-of-detail step and multiplied by it at each rise); the list is
// cut after each run while it draws. Non-zero when something was drawn.
int qDrawMeshNodeLod(ActorInstance* instance, NodeInstance* node, const ActorDrawParams* params);
// Draws a model (no instance) at every record of the draw list, each at its own world matrix and level
// (the same rising threshold); merged (a custom-draw model while merging is on), runs of one level are
// drawn with one call. 1 when any call drew; the list head is restored.
int qActorRenderLod(ActorModel* model, ActorDrawRequest* request, bool merged);

// The shared shadow buffer of processor-skinned vertices.
void qActorReleaseShadowBuffer();

// Stock vertex formats (both forms), the skinning declaration and the 42 shader pairs; the default pair is
// made current. Shut-down releases them all again. Main thread, with the display open.
int qActorRenderInit();
void qActorRenderShutdown();
// The skinning declaration (36-byte vertices of the shared shadow buffer); null outside init/shutdown.
VertexFormat* qActorSkinningFormat();
// Makes one stock format current (its alternative form when the display asks for it); 127 selects none.
void qSelectStockVertexFormat(uint32_t id, int force);
// Recomputes the display's view-projection matrix when it is marked dirty and clears the mark.
void qRefreshViewProjection();

// A chain of buffer records linked through next: each holds a vertex and an index buffer.
struct ActorBufferChain
{
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    ActorBufferChain* next = nullptr;
};
// Destroys both buffers of the record, or of every record of its chain deepest first with recurse; with
// freeRecords the records (allocated with new) are deleted too.
void qReleaseBufferChain(ActorBufferChain* record, int freeRecords, int recurse);

// The module's default draw routine (the display's vertex-buffer draw after the module starts).
QaVertexBufferDraw qActorDefaultDrawRoutine();
void qActorSetDefaultDrawRoutine(QaVertexBufferDraw routine);
