// A render layer: one named stage of drawing with its target, its queue of draw groups built each frame,
// and the execution state its render commands run against. Main thread only, inside the render stage.
#pragma once

#include "behaviours/ActionContext.h"
#include "display/qdDeviceStateBlock.h"
#include "kernel/qmTypes.h"
#include "render/RenderCommand.h"

#include <cstdint>

struct AllocDesc;
struct RenderTarget;
struct TextureHandle;
struct SortEntry;
class CFAction;
class CFWorldNode;
struct RenderPassItems;
struct ActorInstance;
namespace tarsktech::engine::render
{
class ViewportManager;
}

// What a layer reads of the viewport that owns it (matrices held transposed where shaders take them).
struct RenderViewData
{
    Matrix44 viewProjectionT; // world to clip, transposed
    Matrix44 viewT, projectionT, inverseViewT, inverseProjectionT;
    Matrix44 view;
    Vec4 cameraPosition;
    Matrix44 screenTransform; // acts after the projection (screen overlays use it alone)
};

// One draw group: a sort key (0 keeps the group in place as a barrier), list A (commands then draws),
// list B (prefix commands then constant records, or null when the constants follow the draws in list A).
struct RenderGroupHeader
{
    uint32_t key;
    uint8_t prefixCount, commandCount, constantCount, drawCount;
    const uint8_t** listA;
    const uint8_t** listB;
};

// Queue flags.
constexpr uint32_t RL_GOT_DRAWS = 0x1;
constexpr uint32_t RL_GOT_CONSTANTS = 0x2;
constexpr uint32_t RL_GOT_BARRIERS = 0x4;
constexpr uint32_t RL_SORT_ORDER = 0x20;
constexpr uint32_t RL_SORT_NEAR_FIRST = 0x40;
constexpr uint32_t RL_SORT_FAR_FIRST = 0x80;
constexpr uint32_t RL_SORT_STATE = 0x100;
constexpr uint32_t RL_SCISSORED = 0x200;
constexpr uint32_t RL_SORT_MODES = RL_SORT_ORDER | RL_SORT_NEAR_FIRST | RL_SORT_FAR_FIRST | RL_SORT_STATE;

// Begin-block kinds.
constexpr uint16_t RL_BEGIN_CLEAR = 1;
constexpr uint16_t RL_BEGIN_TARGET = 2;

constexpr uint32_t RL_MAX_SCISSOR_RECTS = 128;

// The layer's frame constants, refreshed by Prepare.
struct RenderLayerFrameConstants
{
    Matrix44 viewT, projectionT, inverseViewT, inverseProjectionT, view;
    Vec4 cameraPosition;
    float time[4];
    float viewportSize[4]; // width, height, 1/width, 1/height (0 for a zero size)
};

class RenderLayer
{
  public:
    enum class DrawMethod : uint8_t
    {
        Group,     // one rectangle or none: DrawGroup
        MultiRect, // each draw once per scissor rectangle
        RunHooks,  // a DrawHook was met: hooks around the default method
    };

    // A layer with flags 0x200, no target, no blocks and an empty queue; `desc` is kept for its buffers
    // (null: the "Render" descriptor).
    explicit RenderLayer(uint32_t nameHash = 0, const AllocDesc* desc = nullptr);
    ~RenderLayer();
    RenderLayer(const RenderLayer&) = delete;
    RenderLayer& operator=(const RenderLayer&) = delete;

    // --- Set-up ---------------------------------------------------------------------------------------
    void SetTarget(RenderTarget* target);
    void SetTargetAndViewport(RenderTarget* target, const int32_t rect[4]);
    // Builds the begin block: SelectTarget and SetViewport for a target, then a Clear when clear bits the
    // target can honour remain. False when its storage cannot be had (the layer then has no begin block).
    bool SetTargetAndClear(RenderTarget* target, uint32_t clearFlags, uint32_t colour, float depth,
                           uint32_t stencil);
    // One ResolveTarget {mode & 3} as the end block when the mode's low byte is non-zero, else none.
    bool SetEndCommands(uint32_t mode);
    void SetSortMode(bool byPriority, bool byDepthNearFirst, bool byDepthFarFirst, bool byState);
    // The viewport's part before a Draw: its data, the draw method and the scissor rectangles in force.
    void SetView(const RenderViewData* view) { m_view = view; }
    const RenderViewData* View() const { return m_view; }
    void SetScissorRects(const float (*rects)[4], int32_t (*pixelRects)[4], uint8_t count);
    void SetDefaultStageTexture(uint32_t stage, const TextureHandle* texture);

    // --- Queue (per frame) ----------------------------------------------------------------------------
    void Reset(plGfxDevice* device);
    void AppendCommand(const uint8_t* record);
    void AppendBarrierCommand(const uint8_t* record);
    void AppendConstants(const uint8_t* record);
    void AppendDraw(const uint8_t* record);
    // The group being filled (renderers overwrite its key after their draws).
    RenderGroupHeader* CurrentGroup() { return m_current; }
    // Room in the record arena; null (nothing taken) when size bytes do not fit.
    uint8_t* ArenaAppend(uint32_t size);
    // The caller's constant record and its draw items' lists as one group per item (see .cpp).
    void SubmitMeshWithRecord(const struct MeshDrawTable* table, const uint8_t* constantRecord,
                              const uint8_t* const* prefix, uint32_t prefixCount, uint32_t variant,
                              uint8_t orderClass, uint32_t depth);
    // The caller's transform source as a TransformPair built in the arena (dropped for the frame when
    // the arena is full), then as SubmitMeshWithRecord.
    void SubmitMesh(const struct MeshDrawTable* table, const Matrix44* transformSource,
                    const uint8_t* const* prefix, uint32_t prefixCount, uint32_t variant, uint8_t orderClass,
                    uint32_t depth);
    // The items of a lighting pass object (see RenderPassItems). With a viewport manager, each item's
    // viewport record is first rewritten from its target's size; without one it is queued as it stands.
    void SubmitPassItems(const tarsktech::engine::render::ViewportManager* viewportManager,
                         const RenderPassItems* data);
    // A SetSamplers record straight into the mirror's pending sampler state, outside the queue; stages in
    // skipMask keep their texture. The textures it binds hold over the layer's default stage textures
    // until the next Reset.
    void BindTextureBlock(const uint8_t* record, uint32_t skipMask);
    // A begin block that clears each colour surface in targetMask with its own colour (its write mask
    // alone on), depth and stencil with the first.
    bool SetTargetAndClearMulti(RenderTarget* target, uint32_t clearFlags, const uint32_t* colours,
                                uint32_t targetMask, float depth, uint32_t stencil);
    // Every shown node of an animated-model instance: its matrix (rows scaled by its scale) under the
    // instance's world matrix, as a ConstantMatrices record in the arena, and its draw-table entry's items.
    void SubmitModel(const struct MeshDrawTable* table, const Matrix44& worldMatrix,
                     const ActorInstance* instance, const uint8_t* const* prefix, uint32_t prefixCount,
                     uint32_t variant, uint8_t orderClass, uint32_t depth);
    void SortGroups();
    void Release();

    // --- Frame ----------------------------------------------------------------------------------------
    // The first group to draw (the newest header), or null when the layer draws nothing.
    RenderGroupHeader* Prepare();
    void Draw(DrawMethod method = DrawMethod::Group);

    // --- Interpreter ----------------------------------------------------------------------------------
    uint32_t ExecuteCommand(const uint8_t* command);
    uint32_t ExecuteRun(const uint8_t* first, uint16_t count);
    void ExecuteList(const uint8_t* const* first, const uint8_t* const* end);
    void DrawGroup();
    void DrawGroupMultiRect();
    void RunDrawHooks();

    // --- State (read by tests and by the layer's owners) ----------------------------------------------
    uint32_t nameHash = 0;
    uint32_t flags = RL_SCISSORED;
    uint32_t wantedEntryCapacity = 0; // bytes of entries and headers wanted from the next Reset
    uint32_t arenaSize = 0;           // record-arena bytes wanted from the next Reset
    uint8_t passMask = 7;
    RenderTarget* target = nullptr;
    int32_t targetRect[4] = {};

    DeviceStateBlock mirror;
    uint8_t skipFlag = 0;
    uint8_t passIndex = 0;
    const uint8_t* overrides = nullptr;
    uint8_t hookCounts = 0; // low nibble before-hooks, high nibble after-hooks
    const uint8_t* beforeHooks[4] = {};
    const uint8_t* afterHooks[4] = {};
    DrawMethod defaultDraw = DrawMethod::Group;
    DrawMethod currentDraw = DrawMethod::Group;
    const uint8_t* const* transformFirst = nullptr;
    const uint8_t* const* transformEnd = nullptr;
    const uint8_t* const* drawFirst = nullptr;
    const uint8_t* const* drawEnd = nullptr;

    // Target, viewport and scissor caches.
    RenderTarget* pendingTarget = nullptr;
    RenderTarget* appliedTarget = nullptr;
    int32_t pendingViewport[4] = {};
    int32_t appliedViewport[4] = {};
    uint32_t scissorPending[4] = {}; // {x, y, width, height | enable << 31}
    uint32_t scissorApplied[4] = {};
    uint8_t scissorDirty = 0; // bit 0 enable, bit 1 rectangle
    uint8_t scissorForce = 0;
    uint8_t rectCount = 0;
    const float (*rects)[4] = nullptr;
    int32_t (*pixelRects)[4] = nullptr;
    RenderLayerFrameConstants frame = {};

    uint16_t beginKind = 0;
    uint16_t endCount = 0;
    uint32_t GroupCount() const { return m_groupCount; }
    // Header i counted from the oldest (the one drawn first when unsorted).
    const RenderGroupHeader* Group(uint32_t i) const;
    const uint8_t* BeginBlock() const { return m_beginBlock; }
    uint32_t BeginBlockSize() const { return m_beginSize; }
    const uint8_t* EndBlock() const { return m_endBlock; }

    // One entry's items drawn under each of `count` constant records (1-255) in turn, one group per item:
    // the instances of a mesh in an instanced vertex format.
    void SubmitEntryInstances(const struct MeshDrawEntry& entry, const uint8_t* const* records,
                              uint32_t count, const uint8_t* const* prefix, uint32_t prefixCount,
                              uint8_t orderClass, uint32_t depth);
    // Render-state slot defaults of every layer: the device values of the engine defaults.
    static void RenderStateDefaults(uint32_t out[QD_DSB_RENDER_STATES]);
    // The scissor test and rectangle through the cache: only what is dirty or forced reaches the device.
    void SetScissorEnable(bool on);
    void ApplyScissor();

  private:
    void OpenGroup();
    void SettleCurrent();
    bool QueueEntryItems(const struct MeshDrawEntry& entry, const uint8_t* const* records,
                         uint32_t recordCount, const uint8_t* const* prefix, uint32_t prefixCount,
                         uint8_t orderClass, uint32_t depth, bool itemKeyWithoutModes);
    void Overflow();
    bool Push(const uint8_t* record);
    void DiscardCurrent();
    void SetStateKey(const uint8_t* record);
    void CallDraw(DrawMethod method);
    void DrawChain(const uint8_t* program, const uint8_t* samplers, const uint8_t* slotTable,
                   const uint8_t* material, const uint8_t* instance, bool samplersEveryPass);
    void ApplyBlockFor(const uint8_t* material, const uint8_t* instance, const uint8_t* program,
                       bool required);
    void ApplySlotRecord(const uint8_t* slotTable, uint32_t index);
    const uint8_t* FindInstance(const uint8_t* key) const;
    uint32_t ExecuteTargetCommand(const uint8_t* command);
    void SelectTarget(const RenderTargetSet* set);
    void BindTarget(RenderTarget* target);
    void ClearRect(const uint8_t* fields, bool flushAndBracket);
    bool UploadConstants(const uint8_t* record);
    bool IssueDraw(const uint8_t* draw, const uint8_t* transform);
    void SetDefaults();

    const AllocDesc* m_desc = nullptr;
    const RenderViewData* m_view = nullptr;
    const TextureHandle* m_stageTextures[16] = {};
    uint32_t m_blockStages = 0; // stages whose texture a block bound since the reset; Prepare keeps them
    uint8_t* m_entries = nullptr;
    uint32_t m_entryCapacity = 0;
    uint32_t m_entryBytes = 0;
    uint32_t m_headerBytes = 0;
    uint32_t m_groupCount = 0;
    RenderGroupHeader* m_current = nullptr;
    RenderGroupHeader m_spare = {};
    uint8_t* m_sortScratch = nullptr; // headers and keys of one run, sized with the entry buffer
    uint8_t* m_arenaBase = nullptr;
    uint8_t* m_arenaEnd = nullptr;
    uint8_t* m_arenaCursor = nullptr;
    RenderTargetSet m_targetSet = {};
    uint8_t* m_beginBlock = nullptr;
    uint32_t m_beginSize = 0;
    uint16_t m_beginCount = 0; // commands of the begin block
    uint8_t* m_endBlock = nullptr;

    friend struct RenderLayerAccess;
};

// Mesh draw table as submissions read it: per (node, variant) an entry of up to three passes of items.
struct MeshDrawItem
{
    const uint8_t** listA;
    uint8_t counts[4]; // [0] replaced by the prefix count; [1..3] commands, constants, draws
    uint32_t materialKey;
};
struct MeshDrawEntry
{
    const MeshDrawItem* items[3];
    uint8_t counts[3];
    uint8_t passMask;
};
struct MeshDrawTable
{
    uint32_t nodeCount;
    uint32_t variantCount;
    const MeshDrawEntry* entries; // nodeCount x variantCount
};

// One item of a lighting pass object as SubmitPassItems queues it.
struct RenderPassItem
{
    RenderTarget* target;          // its surfaces choose the resolve queued after it
    const uint8_t* beginRecord;    // a barrier command, or null
    const uint8_t* viewportRecord; // a barrier command, or null
    const uint8_t* passCommand;    // items without one are skipped
    CFWorldNode* node;             // carried by the action context
    uint8_t nodeFlags;             // bit 7: run `actions` once, at once, before queuing
    CFAction* actions;
    ActionContext* stepContext = nullptr; // what the item's actions read of their step; null: none
};
struct RenderPassItems
{
    const RenderPassItem* items;
    uint32_t count;
    const uint8_t* sharedCommand;
    const uint8_t* sharedDraw;
    const uint8_t* resolves[3]; // ResolveTarget records of modes 1 (colour), 2 (depth), 3 (both)
    // Queued as constants after the shared draw: a layer draws a group once per constant record.
    const uint8_t* sharedConstants = nullptr;
    void* parameters = nullptr; // the pass's parameter area, for the items' actions
};

// The context an item's action list runs with: the item, the layer and the pass data; it answers for
// both render-context types.
class RenderPassContext : public ActionContext
{
  public:
    bool IsType(const void* typeId) const override
    {
        return typeId == TypeId() || typeId == RenderContextTypeId() || ActionContext::IsType(typeId);
    }
    static const void* TypeId()
    {
        static const char id = 0;
        return &id;
    }
    static const void* RenderContextTypeId()
    {
        static const char id = 0;
        return &id;
    }
    const RenderPassItem* item = nullptr;
    RenderLayer* layer = nullptr;
    const RenderPassItems* data = nullptr;
};
