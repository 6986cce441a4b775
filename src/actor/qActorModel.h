// Actor models (resource type 1): the native record the fix-up builds beside the stored image, the type-1
// fix-up and release, soft-skin release and the action callbacks.
#pragma once

#include "actor/qActorImage.h"
#include "kernel/services/qkResourceTable.h"

#include <cstdint>
#include <vector>

struct ActorInstance;
struct AnimTreeNode;
struct NodeInstance;
struct QkPackage;
struct VertexBuffer;
struct IndexBuffer;
struct VertexFormat;

constexpr int QA_RES_ACTOR = 1;
constexpr int QA_RES_TEXTURE = 0;
constexpr int QA_RES_MATERIAL = 16;

// Stock fall-back materials, by name hash.
constexpr uint32_t QA_MATERIAL_MISSING = 0x83AA8F7D;       // a named material that is not loaded
constexpr uint32_t QA_MATERIAL_UNTEXTURED = 0xE035FED4;    // a textured batch without a material
extern const char* const QA_MATERIAL_MISSING_TEXTURE_NAME; // "mat2_stock_error_missingbatchtexture"

// What a batch refers to: its material and textures (records of types 16 and 0, or the white texture).
struct ActorBatchRefs
{
    uint32_t offset = 0; // the MeshBatch in the image
    QkResourceRecord* material = nullptr;
    uint32_t firstTexture = 0; // into ActorModel::textures
    uint32_t textureCount = 0;
};

// The display objects of one ActorMesh level or one soft skin. Fields stay null where the fix-up
// stopped (a failed buffer): such geometry is not drawn.
struct ActorGeometryRefs
{
    uint32_t offset = 0; // the ActorMesh or SoftSkin in the image
    VertexFormat* format = nullptr;
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    VertexBuffer* shadowVertices = nullptr;
    IndexBuffer* shadowIndices = nullptr;
    uint32_t firstBatch = 0; // into ActorModel::batches
    uint32_t batchCount = 0;
    bool borrowed = false; // soft skin drawing from entry 0's buffers (shared-buffers flag)
};

// A patch of a patch-mesh record: its resolved texture.
struct ActorPatchRefs
{
    uint32_t offset = 0; // the 64-byte patch in the image
    QkResourceRecord* texture = nullptr;
};

// The block of the object that owns a model, as the actors bound to the model read it. The stored image
// carries none: the owner attaches it to the native record.
struct ActorModelOwner
{
    uint32_t flags = 0;     // 0x8: actors binding to the model are marked moved (their flags gain 0x28)
    bool markDirty = false; // while set, each update marks the model's actors dirty
};
constexpr uint32_t QA_OWNER_MARK_MOVED = 0x8;

// The native record of a fixed-up actor image; the resource record the type-1 fix-up answers (its data is
// the image). Everything the stored layout would turn into an address lives here.
struct ActorModel : QkResourceRecord
{
    ActorImage image;
    const char* bufferName = nullptr;         // the model's name text from the package dictionary, or null
    const char* actionListName = nullptr;     // "<actionlist>", the event name of every action event
    std::vector<uint8_t*> nodeTable;          // by node index (+137 entries), null where no node was entered
    std::vector<ActorGeometryRefs> meshes;    // every mesh level, in fix-up order
    std::vector<ActorGeometryRefs> softSkins; // by soft-skin entry (empty entries have offset 0)
    std::vector<ActorBatchRefs> batches;
    std::vector<QkResourceRecord*> textures;
    std::vector<ActorPatchRefs> patches;
    uint8_t actionNodes[32] = {}; // 256-entry table of node indices with action events
    const ActorModelOwner* owner = nullptr; // the owner's block; null: none
};

// The header of the model and its records.
inline uint8_t* qActorHeader(const ActorModel* model)
{
    return model->image.base;
}
inline uint32_t qActorFlags(const ActorModel* model)
{
    return qaU32(model->image.base, QA_MODEL_FLAGS);
}
uint32_t qActorAnimCount(const ActorModel* model);
uint8_t* qActorAnim(const ActorModel* model, uint32_t index); // null outside the list
uint8_t* qActorRootNode(const ActorModel* model);
uint8_t* qActorNodeByIndex(const ActorModel* model, uint32_t index); // null when not entered
bool qActorNodeHasActions(const ActorModel* model, uint32_t index);
// The action text of an event (its text-pool entry), or null when the event was disabled.
const char* qActorEventText(const ActorModel* model, const uint8_t* event);
// The display objects of a mesh level or soft skin at its image offset; null when unknown.
const ActorGeometryRefs* qActorGeometryRefs(const ActorModel* model, const uint8_t* geometry);
const ActorBatchRefs* qActorBatchRefs(const ActorModel* model, const uint8_t* batch);
QkResourceRecord* qActorBatchTexture(const ActorModel* model, const ActorBatchRefs* batch, uint32_t i);

// The instance table of an instanced model (count 0: not instanced).
struct ActorInstanceTable
{
    uint32_t count = 0, stride = 0, slots = 0;
    const uint8_t* records = nullptr;
};
ActorInstanceTable qActorInstances(const ActorModel* model);
// Instance i's matrix relative to the model root (16 floats, row form), and the mesh in its slot (or null).
const float* qActorInstanceMatrix(const ActorInstanceTable& table, uint32_t i);
const uint8_t* qActorInstanceMesh(const ActorModel* model, const ActorInstanceTable& table, uint32_t i,
                                  uint32_t slot);

// The model a type-1 record serves, or null for another type.
ActorModel* qActorModelOfRecord(const QkResourceRecord* record);

// The type-1 fix-up handler: checks the image (a fault refuses it with one log line and creates nothing),
// then builds the native record, resolves materials, textures and formats, and creates the display
// buffers. A failed buffer logs and abandons the rest of that mesh node or soft skin; the model stays.
QkResourceRecord* qFixupActor(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                              void* image);
// The steps of the fix-up, each on a checked image.
void qFixupMesh(ActorModel* model, uint8_t* node);                     // every mesh level of a mesh node
bool qFixupMeshLevel(ActorModel* model, uint8_t* node, uint8_t* mesh); // false after a logged failure
ActorGeometryRefs qFixupSoftSkin(ActorModel* model, uint8_t* skin);
void qFixupMeshBatch(ActorModel* model, uint8_t* batch);
void qFixupPatchMeshes(ActorModel* model, uint8_t* record);

// The type-1 release: the action release callback for kind-1 events, the node buffers, the soft skins;
// then the record itself. Answers 1.
int qReleaseActor(QkResourceRecord* record);
void qReleaseSoftSkins(ActorModel* model);
void qReleaseSoftSkin(ActorModel* model, ActorGeometryRefs* skin);

// Installs the type-1 fix-up and release handlers (the animation layer's start calls it).
void qActorInstallHandlers();
void qActorRemoveHandlers();

// Action callbacks: fix-up (model, node, event) keeps the event when it answers non-zero; release is
// called for every kind-1 event when the model goes; dispatch runs queued kind-1 events (leaf null for the
// slot playback's).
using QaActionFixup = int (*)(ActorModel* model, uint8_t* node, uint8_t* event);
using QaActionRelease = void (*)(ActorModel* model, uint8_t* node, uint8_t* event);
using QaActionDispatch = void (*)(ActorInstance* instance, NodeInstance* node, const uint8_t* event,
                                  const uint8_t* anim, AnimTreeNode* leaf, int32_t from, int32_t to,
                                  int inclusive);
void qSetActionCallbacks(QaActionFixup fixup, QaActionRelease release, QaActionDispatch dispatch);
QaActionDispatch qActionDispatchCallback();

// The fall-back texture of batches and patches: the display's white texture, or what a hook answers
// (tests; null puts the display's back).
void qActorSetWhiteTextureHook(QkResourceRecord* (*whiteTexture)());
QkResourceRecord* qActorWhiteTexture();
