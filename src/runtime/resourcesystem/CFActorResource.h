// The actor resource: one placed model or a group of sub-models, with levels of detail, update pacing,
// a bounds tree over its draw records, culling and the pass masks of its draw batches.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/qmTypes.h"
#include "runtime/resourcesystem/ActorBoundsTree.h"
#include "runtime/resourcesystem/CFResource.h"

struct ActorModel;
struct Mesh;
struct MeshInstance;
struct ActorInstance;
struct NodeInstance;
class CFActorResource;

// First flag word.
enum : uint32_t
{
    ACTOR_PLAYING = 0x1,
    ACTOR_FIRST_SLOWED = 0x2,
    ACTOR_DIRTY_A = 0x4,
    ACTOR_DIRTY_B = 0x10,
    ACTOR_POSABLE = 0x200,
    ACTOR_TIME_ADVANCES = 0x400,
    ACTOR_EVERY_FRAME = 0x1000,
    ACTOR_SKIP_FRAME = 0x2000,
    ACTOR_SKIP_B = 0x4000,
    ACTOR_QUEUE_REQUESTS = 0x8000,
    ACTOR_INSTANCE_REPORTS = 0x20000,
    ACTOR_ANIM_TREE = 0x100000,
    ACTOR_IN_PASS1 = 0x40,  // drawn by pass kind 1
    ACTOR_IN_PASS2 = 0x80,  // drawn by pass kind 2
    ACTOR_IN_PASS4 = 0x100, // drawn by pass kind 4
    ACTOR_ALT_STATES = 0x200000, // set at bind when the model has flags 0x10000 and 0x4000
    ACTOR_RESET_BITS = 0x400000,
    ACTOR_VISIBLE_MODE1 = 0x1000000,
    ACTOR_VISIBLE_MODE0 = 0x2000000,
};

// Second flag word.
enum : uint32_t
{
    ACTOR2_MOVING_TRANSFORM = 0x1,
    ACTOR2_LINK_ANIM_DATA = 0x2,
    ACTOR2_ANIMATED = 0x4,
    ACTOR2_PLAYBACK_ONLY = 0x8,
    ACTOR2_SHARED_MODEL = 0x10,
    ACTOR2_FORCE_SHARED = 0x100,
    ACTOR2_CALLER_LODS = 0x400,
};

// Marks of the frame operations (Animate, UpdateNodeMatrices, ApplyRootTransform), a word of their own:
// the first flag word's 0x1000-0x4000 already pace the updates.
enum : uint32_t
{
    ACTOR_OP_RANDOM_IDLE = 0x1,   // a new idle variant at each node-matrix rebuild
    ACTOR_OP_NODES_STALE = 0x2,   // the node matrices must be rebuilt
    ACTOR_OP_ROOT_APPLIED = 0x4,  // the owner's placement went into the actor's root
    ACTOR_OP_FOLLOWS_ROOT = 0x8,  // the node matrices follow the root alone
    ACTOR_OP_REPLACE = 0x10,      // the default animation plays replacing, else blending
};
constexpr uint32_t ACTOR_MOVED = 0x20; // with ACTOR_DIRTY_B: the owner's transform changed
constexpr uint32_t ACTOR_OWNER_MARKED = 0x28; // set at bind when the model's owner block asks (0x8)

struct AnimTreeNode;
struct QkResourceRecord;

constexpr int ACTOR_MAX_LODS = 5;

// Blend modes of the instance's colour-keyed and alpha groups (its group parameters 1 and 2): the display's
// plain alpha blend and its one/zero (opaque) mode.
constexpr uint32_t ACTOR_BLEND_ALPHA = 0;
constexpr uint32_t ACTOR_BLEND_OPAQUE = 4;

// A mesh of a level of detail as the skin-buffer look-up sees it: a skinned mesh has one vertex buffer
// ("[skin]"), another one per sub-mesh, by the sub-mesh's name.
struct ActorSkinMesh
{
    bool skinned = false;
    std::vector<const char*> subMeshes;
};

// A draw record's bounding sphere and the sub-model entry it came from.
struct ActorDrawRecord
{
    float sphere[4]; // centre and radius
    uint32_t modelHash;
    uint32_t entry;
};

// Batch flags.
enum : uint32_t
{
    ACTOR_BATCH_PASS1 = 0x1,
    ACTOR_BATCH_PASS4 = 0x2,
    ACTOR_BATCH_PASS2 = 0x4,
    ACTOR_BATCH_FIRST_OF_MODEL = 0x8,
    ACTOR_BATCH_SCALED = 0x10,
};

struct ActorSubModel
{
    uint32_t modelHash = 0;
    uint32_t secondKey = 0;
    float scale[3] = {1, 1, 1};
    float position[3] = {};
    float radius = 0;
    uint32_t materialFlags = 0; // of the model's material: 0x20, 0x80 and 0x40 give the batch's pass bits
};

// What a render of an actor hands the drawing layer: the pass kind, the batch mask of that kind, the draw
// flags (4, 12 with the display's extra flag), the alpha (below 1: blended) and, for sub-model actors,
// the draw records of the batches that meet the mask.
struct ActorDrawCall
{
    int passKind;
    uint32_t batchMask;
    uint32_t drawFlags;
    float alpha;
    const std::vector<uint32_t>* records; // null for a single model
};
using ActorDrawFunction = void (*)(CFActorResource* actor, const ActorDrawCall& call, void* argument);
// The drawing layer's entry (null: renders draw nothing), the display's extra-flag switch and the global
// alpha scale of the pass fade.
void ActorSetDrawFunction(ActorDrawFunction draw);
void ActorSetDrawExtraFlag(bool on);
void ActorSetAlphaScale(float scale);

// The pass fade of a visible actor from its model, the camera position and its placed sphere
// {x, y, z, radius}; the default answers 1.
using ActorFadeFunction = float (*)(const CFActorResource* actor, const float camera[3], const float sphere[4]);
void ActorSetFadeFunction(ActorFadeFunction fade);
// The fade the game installs: the distance fade of the current model (its near and far sizes when it has
// the distance-fade flag) under the screen-space culling options, at the camera's squared distance to
// the sphere's centre; 0 when the model is culled.
float ActorModelDistanceFade(const CFActorResource* actor, const float camera[3], const float sphere[4]);

// Poses a model before it draws: by its frame index (byFrame) or by the actor's animation time. Sub-model
// actors pose each model of their batches (instance null, the model's hash given). The default samples the
// instance's model at that time.
using ActorPoseFunction = void (*)(CFActorResource* actor, ActorInstance* instance, uint32_t modelHash, bool byFrame,
                                   float at);
void ActorSetPoseFunction(ActorPoseFunction pose); // null: the default

// Switches a model's two-sided (0x4000) or alternative (0x10000) render states on or off around a pass
// draw. Null: no state changes.
using ActorRenderStatesFunction = void (*)(uint32_t states, bool on);
void ActorSetRenderStatesFunction(ActorRenderStatesFunction states);

// The deformation block an actor shares with its clones: three counted references, released with its last
// user. A new serial tells the users to refresh before they next draw.
struct ActorDeformBlock
{
    int uses = 1;
    uint32_t serial = 0;
    CFResource* refs[3] = {};
    // Brings an actor up to the block's contents; null: nothing beyond noting the serial.
    void (*refresh)(ActorDeformBlock* block, CFActorResource* actor) = nullptr;
};
ActorDeformBlock* ActorDeformBlockCreate();
void ActorDeformBlockAddRef(ActorDeformBlock* block);
void ActorDeformBlockRelease(ActorDeformBlock* block);

// A render-layer record bound to an actor learns the model's box {min, max} when the actor binds. Null:
// nobody is told.
using ActorLayerBoundsFunction = void (*)(void* record, CFActorResource* actor, const float boxMin[3],
                                          const float boxMax[3]);
void ActorSetLayerBoundsFunction(ActorLayerBoundsFunction bounds);

// A scale component off 1 by more than 0.001 counts as scaled.
bool ActorScaleIsScaled(const float scale[3]);
// The batch mask a render pass kind draws: 1 -> 1, 2 -> 4, 4 -> 2, 6 -> 6, any other -> 7.
uint32_t ActorBatchMaskForPass(int passKind);

// The render pass mode that selects the visibility bit (0: ACTOR_VISIBLE_MODE0, 1: ACTOR_VISIBLE_MODE1).
void ActorSetPassMode(int mode);
int ActorPassMode();

// Distance fade of a draw record (the global settings of the render pass).
struct ActorFadeSettings
{
    float fadeStart = 0;      // 0: no global fade
    float nearSquared = 0;    // fades begin beyond it
    float farSquared = 0;     // records too small are culled beyond it
    float inverseRange = 0;   // 1 / (near squared - far squared) as the pass keeps it
};
struct ActorFadeRecord
{
    float radius;
    float minimumSize;  // 0: none
    float fadeOutSize;  // at or above it no fade
    float fadeSlope;
    float projectedSize; // written in pass mode 1
};
// The record's pass fade from the actor's fade a and size factor k at squared distance d2; answers
// 0 when the record is culled.
int ActorRecordFade(const ActorFadeSettings& settings, ActorFadeRecord* record, float a, float k, float d2,
                    float* fade);

// The two draw lists of a pass, each sorted by descending projected size.
struct ActorPassLists
{
    struct Entry
    {
        float size;
        uint32_t record;
    };
    std::vector<Entry> faded, opaque;
};
// Fades the record and, when it survives, inserts it into the faded list (fade below 1) or the
// opaque one; answers 0 when culled.
int ActorAccumulateFadeAndSort(const ActorFadeSettings& settings, ActorFadeRecord* record, uint32_t index,
                               float a, float k, float d2, ActorPassLists* lists, float* fade);

// What the actor sees of its owning transform: the world points these at the transform's own fields (its
// flags use the transform's bits: 0x1 scaled, 0x2 rotated, 0x4 offset-and-spin, 0x8 moving, 0x800 changed;
// the rotation is in the transforms' convention, the transposed quaternion matrix). Offset and spin are a
// moving transform's; null otherwise.
struct ActorOwnerView
{
    const uint16_t* flags = nullptr; // null: no owner
    const Vec4* position = nullptr;
    const Quaternion* rotation = nullptr;
    const Vec4* scale = nullptr;
    Vec4* offset = nullptr;
    Quaternion* spin = nullptr;
};
enum : uint16_t
{
    ACTOR_OWNER_SCALED = 0x1,
    ACTOR_OWNER_ROTATED = 0x2,
    ACTOR_OWNER_OFFSET_SPIN = 0x4,
    ACTOR_OWNER_MOVING = 0x8,
    ACTOR_OWNER_TRANSFORM_SET = 0x800, // the transform was set since it was made
};

// Told when an actor hidden in the current pass mode is shown again, with its owner node (the sector the
// node lies in adds the actor to its visible set). Null: nobody is told.
using ActorVisibleNotify = void (*)(CFActorResource* actor, void* ownerNode);
void ActorSetVisibleNotify(ActorVisibleNotify notify);

// Switches depth writes of the actor pass being drawn. Null: no state changes.
using ActorDepthWriteFunction = void (*)(bool write);
void ActorSetDepthWriteFunction(ActorDepthWriteFunction depthWrite);

class CFActorResource : public CFResource
{
  public:
    CFActorResource(uint32_t package, uint32_t nameHash, uint32_t trackCount, uint32_t flags1, uint32_t flags2);
    CFActorResource(uint32_t package, const char* name, uint32_t trackCount, uint32_t flags1, uint32_t flags2);
    ~CFActorResource() override;

    int BindWarehouse(QkPackage* context) override;
    void Unload() override;
    // Copies the levels of detail, their distances and update intervals and the shared-model flag; the
    // model data is shared. A missing target is made of this actor's class (MakeClone).
    CFResource* Clone(CFResource* target) override;

    virtual int OnBound();
    // Answers 1 when the actor should update this frame.
    virtual int Update(float seconds);

    void ResetInstance();
    void AddLOD(const char* name, float distance);
    void SetMesh(uint32_t hash, int lod);

    // Sub-models: entries sorted, draw records and the bounds tree built over them.
    void AddSubModel(const ActorSubModel& entry);
    void BuildDrawList();
    // Records of sub-models that may be seen in this pass, through the bounds tree.
    void Cull(const ActorPlaneSet& view, const ActorPlaneSet* second, const float camera[3],
              std::vector<uint32_t>* out) const;

    ActorInstance* Instance() const { return m_instance; }

    // Linked animation resources, held as dependencies (re-bound with the actor). Setting the one
    // already linked does nothing; the old one is unlinked first.
    void SetAnimTree(CFResource* tree, float blend);
    void SetAnimSource(CFResource* source);
    // Links the anim data (type 39) of that name from the shared resources, creating and registering
    // it when there is none; answers it (the link holds the reference).
    CFResource* SetAnimData(uint32_t package, uint32_t nameHash, bool share);
    CFResource* AnimTree() const { return m_animTree; }
    CFResource* AnimSource() const { return m_animSource; }
    // Remembers the animation and speed as the last played; with an instance and an anim-data source,
    // the source's animation of the same name goes onto the instance's current track at that speed (the
    // key carried over in proportion when the track already plays that animation). 1 when a track took it.
    int PlayOnInstance(const uint8_t* anim, float speed);
    const uint8_t* m_lastPlayed = nullptr;
    float m_lastPlayedSpeed = 1.0f;

    // Visibility in the current pass mode (0 or 1; see ActorSetPassMode).
    int IsVisible() const;
    void SetVisible(int on);
    // The fade a view test outside the actor gives it for the pass: its base fade times fade, blended
    // below 1. ShowFaded then marks it visible when that is above 0 (joining its world's visible actors).
    void SetViewFade(float fade);
    void ShowFaded();
    float m_baseFade = 1.0f;
    // 1 when LOD n is current afterwards (the current one: 1 without the change callback).
    int SetLOD(int n);
    // The LOD for a squared camera distance; 0 or a change below 50 keeps the current one.
    int SelectLODBySize(float squaredDistance);
    // Draws the actor for a pass kind: a single model with its pass fade (when visible in the pass mode),
    // sub-models as the records of the batches meeting the kind's mask (the visibility bit of the pass
    // mode is cleared: the next cull sets it again).
    virtual void Render(int passKind, float seconds, void* argument);
    // The render-layer record the actor is bound to (null: none); OnBound hands it the model's box.
    void* m_layerRecord = nullptr;
    void TellLayerBounds();
    // The model's box in its own space, {min, max}; false while no model is loaded.
    bool GetModelBox(float lo[3], float hi[3]) const;
    // Shares block (one more use); null drops the actor's use. The serial is taken as seen.
    void SetDeformBlock(ActorDeformBlock* block);
    ActorDeformBlock* DeformBlock() const { return m_deform; }
    ActorDeformBlock* m_deform = nullptr;
    uint32_t m_deformSerial = 0;
    // The pass slots: 1 draws pass kind 1 with ACTOR_IN_PASS1, 2 kind 2 with ACTOR_IN_PASS2, 4 kind 4 with
    // ACTOR_IN_PASS4; answers 1 when it drew. Each refreshes the deformation block when its serial moved
    // and brackets the draw with the model's two-sided or alternative render states. Pass kind 4 draws the
    // instance's opaque group blend modes as alpha blends and puts them back afterwards.
    int RenderPass(int passKind, float seconds, void* argument);

    // With more than one level of detail: the chooser's answer when one is set, else the level for the
    // squared distance from the display camera to the owner; a change swaps the instance's model and
    // answers 1. Update runs it each frame.
    int ChooseLOD();
    int (*m_lodChooser)(CFActorResource* actor) = nullptr;
    // A fresh random idle variant 0..4 from the engine's shared generator.
    int32_t DrawIdleVariant();

    // Puts a model in as LOD lod. For the current LOD with an instance, a model with as many nodes as
    // the old one is swapped in place unless rebuild is set; otherwise the actor binds again with the
    // LOD models given (flag 0x400 held meanwhile). Another LOD only stores the pointer.
    void SetMeshResource(ActorModel* model, int lod, bool rebuild);

    // Actors without sub-models: the model's sphere placed by world (row-vector, translation in the
    // last row), its radius at least distance and grown by the largest axis scale, tested against the
    // view planes and, when given, the second set (culled only when both reject it). A visible actor takes
    // the pass fade (ActorSetFadeFunction): above 0 it is marked visible in the pass mode and answers 1;
    // otherwise its visibility bit is cleared and it answers 0. With sub-models: 1 when any record may be
    // seen.
    int TestVisibility(const float world[16], float distance, const float camera[3], const ActorPlaneSet& view,
                       const ActorPlaneSet* second);

    // Node attachments: each one's node is found again by name hash in the instance whenever the actor
    // binds, and forgotten when it unloads. The records stay where they are until ResetInstance.
    struct NodeAttachment
    {
        NodeInstance* node = nullptr;
        uint32_t nodeHash = 0;
    };
    NodeAttachment* AddNodeAttachment(uint32_t nodeHash);
    void ResolveNodeAttachments();
    std::vector<std::unique_ptr<NodeAttachment>> m_attachments;

    // The actor's materials: the distinct materials of the current model's batches, at most 256.
    virtual void CollectMaterials(std::vector<Mesh*>* out) const;
    // Per-actor instances of its materials, made at bind when "forcematerialinstancing" is above 0, or
    // is 0 and the second flag word has 0x40; released with the model instance.
    const std::vector<MeshInstance*>& MaterialInstances() const { return m_materialInstances; }
    void CreateMaterialInstances();
    void ReleaseMaterialInstances();
    std::vector<MeshInstance*> m_materialInstances;

    uint32_t m_serial = 0, m_serialNext = 0;
    uint32_t m_trackCount = 0;
    uint32_t m_flags1 = 0, m_flags2 = 0;
    int m_animKind = 3;
    float m_alpha = 1.0f;
    float m_time = 0, m_timeScale = 1.0f, m_elapsed = 0;
    int32_t m_frameIndex = -1;
    ActorInstance* m_instance = nullptr;
    ActorModel* m_models[ACTOR_MAX_LODS] = {};
    uint32_t m_lodHashes[ACTOR_MAX_LODS] = {};
    float m_lodDistances[ACTOR_MAX_LODS] = {};
    uint32_t m_updateIntervals[ACTOR_MAX_LODS] = {};
    int m_lodCount = 0, m_currentLod = 0;
    uint32_t m_frameCounter = 0;
    float m_visibilityDistance = 0, m_lodBias = 1.0f;
    void* m_lodCallback = nullptr;
    std::vector<ActorSubModel> m_subModels;
    std::vector<ActorDrawRecord> m_records;
    std::vector<float> m_spheres; // the records' spheres, four floats each, for the tree
    std::vector<uint32_t> m_batchFlags;
    ActorBoundsTree m_tree;
    float m_lastSquaredDistance = 0;
    float m_boundRadius = 0; // the model's bounding radius, for screen-size thresholds
    void (*m_lodChange)(CFActorResource* actor, int newLod, int oldLod, void* arg) = nullptr;
    void* m_lodChangeArg = nullptr;
    int32_t m_idleVariant = 0;
    void* m_ownerNode = nullptr; // the world node that owns the actor (for the visibility notice)

    // The owning transform's matrix through a node of the actor: the node is looked up again by hash when
    // the actor's serial differs from the cached one. Without the node, the owner's matrix and whether it
    // is scaled; with it, the node's matrix (rows scaled by the node's scale) times the owner's, and 1 when
    // either is scaled.
    static int GetNodeMatrix(CFActorResource* actor, NodeInstance** cachedNode, uint32_t nodeHash,
                             uint32_t* cachedSerial, Matrix44* out);
    // Writes the motion bone's step into a moving owner in offset-and-spin mode once the update interval is
    // reached (option bit 0), the offset shared out over the LOD's frames unless option bit 1.
    void ApplyMotionBone();
    ActorOwnerView m_owner; // the owning transform, as the world node shows it to the actor
    uint32_t m_motionOptions = 0; // bit 0 apply the motion bone, bit 1 keep the motion vector whole

    // Frame operations. Animate paces by the LOD's update interval and advances the instance by the frame's
    // time + seconds (or the actor's animation player, when it has one); the node matrices and the root
    // follow the owner. Nothing happens without an instance.
    virtual void Animate(float seconds);
    virtual void UpdateNodeMatrices(int force, int update);
    void ApplyRootTransform(int force, int update);
    // ACTOR_IN_PASS* from the model's pass bits and those of every sub-model's batch.
    void RefreshPassFlags();
    // The current model's primitive groups (solid, colour-keyed, alpha) become its pass bits (none without
    // a model), then RefreshPassFlags: run when the actor binds, unloads or its current model is swapped.
    void RefreshModelPassFlags();
    // Draws the actor for a pass kind (Render without a frame time or argument).
    void Draw(int passKind);
    uint32_t m_opFlags = 0;
    uint32_t m_modelPassFlags = 0; // the current model's ACTOR_IN_PASS* bits
    void (*m_beforeUpdate)(CFActorResource* actor, void* arg) = nullptr;
    void* m_beforeUpdateArg = nullptr;
    void (*m_afterUpdate)(CFActorResource* actor, void* arg) = nullptr;
    void* m_afterUpdateArg = nullptr;
    uint32_t m_advanceCount = 0; // instance advances made by Animate

    // Anim-tree playback on the instance's tree (an instance made with the anim-tree flag). PlayAnim adds a
    // leaf under parent (null: the root) playing anim at speed, its weight blended to weight over blendTime,
    // with the layer and priority given; null without a tree, an animation or room. The exclusive forms
    // first fade every other node out over blendTime (removed at weight 0).
    AnimTreeNode* PlayAnim(AnimTreeNode* parent, const uint8_t* anim, float weight, float blendTime, int layer,
                           int priority, float speed);
    AnimTreeNode* PlayAnimByHash(uint32_t animHash, float weight, float blendTime, int layer, int priority,
                                 float speed);
    AnimTreeNode* PlayAnimExclusive(const uint8_t* anim, float weight, float blendTime, int layer, int priority,
                                    float speed);
    AnimTreeNode* PlayAnimByHashExclusive(uint32_t animHash, float weight, float blendTime, int layer,
                                          int priority, float speed);
    void FadeOutAllAnims(float seconds);
    // Makes anim the default (the previous default's node goes) and, with play and a tree, plays it at weight
    // 1, layer 0, priority 255 (the byte 0xFF), replacing what plays (exclusive) or blended with it.
    void SetDefaultAnim(const uint8_t* anim, int play, int replace);
    const uint8_t* m_defaultTreeAnim = nullptr;
    AnimTreeNode* m_defaultTreeNode = nullptr;
    // Fades out (over seconds) the nodes playing anim; 1 when one did.
    int StopAnim(const uint8_t* anim, float seconds);
    int IsAnimPlaying(const uint8_t* anim) const;
    // The current animation's phase, (key - start) / (end - start); 0 without one.
    float GetAnimPhase() const;
    // Puts the current animation at seconds (60 frames a second, 1048576 / key rate keys a frame).
    void SetAnimTime(float seconds);

    // The vertex buffers (type 29, current language) of every mesh of every level of detail, found by the
    // actor's name hash continued with ".<part>.<mesh index>.vb"; all in one array, null where missing.
    // Answers how many were found.
    int BuildSkinBufferNames(const std::vector<std::vector<ActorSkinMesh>>& lods);

    // 1 when the current slot holds an animation, written to out.
    virtual int GetCurrentAnimation(const uint8_t** out);
    // The current animation's length in frames; 0 without one.
    int32_t GetAnimFrameCount();
    // The root of the instance's anim tree; null without a tree.
    AnimTreeNode* GetAnimTree() const;
    // An animation by name hash as the actor's tree finds it: the instance's look-up when it has one, else
    // the linked anim data and its anim-data dependencies; with flags bit 0, the model's own list last.
    const uint8_t* FindAnimByHashInTree(uint32_t hash, int flags) const;
    // The first of the actor's materials (at most 64 looked at); 1 when there is one.
    int GetFirstMaterial(Mesh** out) const;
    // Takes other's node placements: node i from other's node mapping[i] (every node by index without a
    // mapping; a negative entry or one past other's nodes is skipped). Nothing unless enabled and both
    // have instances. Answers the nodes copied.
    virtual int CopyPoseFrom(const CFActorResource* other, const int16_t* mapping, int enabled);
    // Drops the draw records, their bounds tree and the skin-buffer array.
    void ReleaseDrawData();
    // The draw records reached through the bounds tree (nearest child first) each take the distance fade
    // (the actor's alpha, size factor k, squared distance from camera to the record's centre) and go into
    // the pass lists; a faded one shows the actor. fades holds one record per draw record. The clipped form
    // reaches only the records the view may see. Answers the records inserted.
    int WalkVisibilityTree(const ActorFadeSettings& settings, std::vector<ActorFadeRecord>* fades, float k,
                           const float camera[3], ActorPassLists* lists);
    // Each sub-model's world matrix (row vectors, translation in the last row): its scale and position, then
    // world; 16 floats each, in sub-model order. Answers how many.
    int ComputeMeshMatrices(const float world[16], std::vector<float>* out) const;
    // Tells the drawing layer whether this actor's pass writes depth (not with ACTOR_ALT_STATES); answers 1
    // when it does.
    int SetPassDepthState() const;
    int WalkVisibilityTreeClipped(const ActorFadeSettings& settings, std::vector<ActorFadeRecord>* fades, float k,
                                  const float camera[3], const ActorPlaneSet& view, ActorPassLists* lists);
    std::vector<QkResourceRecord*> m_skinBuffers;

    CFResource* m_animTree = nullptr;
    float m_animTreeBlend = 0;
    CFResource* m_animSource = nullptr;

  protected:
    // Advances, evaluates and finishes the actor's animation player by seconds; false without a player
    // (the instance is advanced instead).
    virtual bool AdvancePlayer(float) { return false; }
    static uint32_t NewSerial();
    void ReleaseInstance();
    // An empty actor of this class for Clone.
    virtual CFActorResource* MakeClone() const;
    void CopyActorFields(CFActorResource* target) const;
    // Replaces the dependency held in *slot by next.
    void Relink(CFResource** slot, CFResource* next);
};
