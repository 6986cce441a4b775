// The decal system behaviour (kind 11): a pool of small quads, triangles and vertex runs kept in one
// vertex store as a joined strip, each with a lifetime; the decal closest to expiry is recycled when the
// pool is full (option bit 0).
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "runtime/resourcesystem/CFResource.h"
#include "world/CFBehaviour.h"

struct ClassFactoryEntry;
struct QkResourceRecord;
struct TextureHandle;
class CFBehaviourDecalSystem;

// The decal system's resource part (type 43): its package's binding and unloading reach the system.
class DecalSystemResource : public CFResource
{
  public:
    explicit DecalSystemResource(CFBehaviourDecalSystem* owner);
    int BindWarehouse(QkPackage* context) override;
    void Unload() override;
    // The base binding and unloading, for the system's own.
    int BindBase(QkPackage* context) { return CFResource::BindWarehouse(context); }
    void UnloadBase() { CFResource::Unload(); }

    CFBehaviourDecalSystem* owner;
};

// Options.
constexpr uint32_t DECAL_OPTION_RECYCLE = 0x1;
constexpr uint32_t DECAL_OPTION_SCREEN = 0x2;

// Record flags.
constexpr uint8_t DECAL_IN_USE = 0x1;
constexpr uint8_t DECAL_NEVER_EXPIRES = 0x2;
constexpr uint8_t DECAL_ATTACHED = 0x4;
constexpr uint8_t DECAL_FACES_CAMERA = 0x8;
constexpr uint8_t DECAL_ADDED_THIS_FRAME = 0x10;
constexpr uint8_t DECAL_JOINS_WRITTEN = 0x20;

// The lifetime that never runs out.
constexpr float kDecalForever = 3.4028235e38f;

struct DecalRecord
{
    uint16_t firstVertex;
    uint8_t vertexCount; // 6 quad, 5 triangle, else the run's length
    uint8_t flags;
    float lifetime; // seconds left
    void* record;   // its attach or facing record
    void** handle;  // a caller's word, cleared when the decal is freed
};

// A decal that follows a node: its corners and normal in the node's space.
struct DecalAttachRecord
{
    CFWorldNode* node;
    uint32_t inUse;
    Vec4 corners[6];
    Vec4 normal;
};

// A decal that turns to face the camera.
struct DecalFacingRecord
{
    uint32_t inUse;
    float threshold; // cosine
    float distance;
    Vec4 corners[6];
    Vec4 centre;
    Vec4 facing;
};

// The stock vertex format that carries tangents.
constexpr uint32_t kDecalTangentFormat = 30;

// FindOldest kinds.
enum : int32_t
{
    DECAL_OLDEST_PLAIN = 0,
    DECAL_OLDEST_ATTACHED = 1,
    DECAL_OLDEST_FACING = 2,
    DECAL_OLDEST_RECYCLABLE = 3,
};

// One vertex of the store: position, normal, packed colour (a r g b from the high byte), texture coords.
struct DecalVertex
{
    float position[3];
    float normal[3];
    uint32_t colour;
    float uv[2];
};

class CFBehaviourDecalSystem : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourDecalSystem")

  public:
    explicit CFBehaviourDecalSystem(CFWorldNode* node);
    ~CFBehaviourDecalSystem() override;

    // Sizes the pool: vertex slots (at most 32767), vertices per record unit (at least 1). Frees any pool
    // held before. False (nothing held) on a bad size or without memory.
    bool CreatePool(uint32_t vertexCapacity, uint32_t unit);
    void ReleasePool();

    // The record: capacity, maximum decals, maximum attached, texture (hex), package mode, material (hex),
    // vertex format, slots per record, second slot count, depth bias, maximum facing, facing rate, facing
    // angle (degrees), facing distance, recycle flag; then Initialise. A bad record stops the world with
    // load state 2 and one log line.
    void Load(TokenStream* stream) override;
    // The same values from the class's parameters in that order (the facing interval in frames, the
    // angle in degrees), then Initialise; a class with fewer values or bad ones changes nothing and is
    // logged.
    void ApplyParameters(CFEntityClass* entityClass, void* context) override;
    // The loaded limits, names and options go to the target, which then makes its own empty pools.
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // The pools from the limits: at least 5 slots a record; maximum decals cut to capacity / slots per
    // record, the attach and facing pools to maximum decals. False (nothing held) on bad sizes.
    bool Initialise();
    // Facing decals are re-aimed every 60 / rate frames; a rate of 0 or below re-aims none (logged),
    // above 60 every frame.
    void SetFacingRate(int32_t rate);
    static int32_t FacingIntervalOfRate(int32_t rate);

    // Among live records, the smallest life whose flags match the kind's mask and pattern; kind 3 also
    // becomes the recycling candidate. Ties keep the earlier record.
    DecalRecord* FindOldest(int32_t kind);
    // The tangent of the decal's first three real vertices and their texture coordinates (one slot later
    // with record flag 0x20), unit length; zero when the coordinates are degenerate.
    Vec4 ComputeTangent(const DecalRecord* record) const;
    // With vertex format 30: the tangent into every slot of the decal's run.
    void WriteTangent(const DecalRecord* record, const Vec4& tangent);
    // Frees the attached decals that follow the node (every attached decal without one).
    void DetachAll(CFWorldNode* node);
    // Stores the corners and normal in the node's space (unchanged when already local).
    bool AttachToNode(DecalRecord* record, CFWorldNode* node, bool alreadyLocal);
    // Re-places every attached decal from its node's matrix.
    void UpdateAttached();
    // Negative threshold or distance: the system's defaults. Aims at the camera position given.
    bool MakeFacing(DecalRecord* record, float threshold, float distance, const Vec4& camera);
    // Turns the decal to look along (point - centre) unless within the threshold (see the rules).
    void AimAt(DecalRecord* record, const Vec4& point);

    // With a package mode of 1 to 4 the resource part joins the packages and the system binds its texture
    // and material when they are bound; with none it binds them at once. Deactivation leaves the packages
    // and forgets both.
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    // Takes the resource part out of its packages' tables.
    void LeavePackages();
    // The base binding, then the texture by its name (current language, else localised, else the stock
    // white one), watched through the warehouse so that its package's withdrawal unloads the system, and
    // the material when one is named. Answers 1 when a named texture was found, and only then marks the
    // resource part loaded: until then every package bound offers it again.
    int BindWarehouse(QkPackage* context);
    // Forgets the texture and material and unloads the resource part.
    void Unload();

    // Counts lifetimes down by the frame time, frees expired decals, remembers the one closest to expiry.
    void Update() override;
    // The strip from the first used to the highest used slot in one draw; with no live decal the
    // update and draw phases end.
    void Render2(CFDisplayContext* context) override;
    // The first slot of a live decal, or highestUsedVertex when there is none.
    uint32_t FirstUsedVertex() const;
    void Step(float seconds);

    // The decal closest to expiry among those in use, or null.
    DecalRecord* FindOldestDecal();
    // n slots at the start of a free run: the first vertex, or -1 when the pool has no room.
    int32_t AllocateSlots(uint32_t n);
    void FreeDecal(DecalRecord* record);

    // Null when the pool has no room; nothing changes then. tangent may be null.
    DecalRecord* AddQuad(const Vec4& position, const Vec4& normal, float size, uint8_t red, uint8_t green,
                         uint8_t blue, uint8_t alpha, float lifetime, float u2, float v1, float u1, float v2,
                         const Vec4* tangent);
    DecalRecord* AddTriangle(const Vec4& position, const Vec4& normal, float size, uint8_t red, uint8_t green,
                             uint8_t blue, uint8_t alpha, float lifetime, float u2, float v1, float u1,
                             float v2, const Vec4* tangent);
    DecalRecord* AddVertices(const DecalVertex* vertices, uint32_t count, float lifetime,
                             uint32_t minimumCount, bool joined);

    // The world matrix of the draw: screen systems scale positions placed for 640 x 480 to the display.
    Matrix44 DrawMatrix(float displayWidth, float displayHeight) const;

    uint32_t options = DECAL_OPTION_RECYCLE;
    int16_t* slots = nullptr;
    DecalRecord* records = nullptr;
    DecalVertex* vertices = nullptr;
    uint32_t liveDecals = 0, usedVertices = 0;
    uint32_t vertexCapacity = 0, recordCapacity = 0;
    uint32_t highestUsedVertex = 0, firstFreeVertex = 0;
    uint8_t unit = 1;
    float depthBias = 0.0f;
    float soonestExpiry = kDecalForever;
    DecalRecord* toRecycle = nullptr;
    float offset[3] = {};
    float scale = 1.0f;
    // Limits as loaded.
    int32_t maximumDecals = 0;
    int32_t maximumAttached = 0, maximumFacing = 0;
    uint8_t secondSlotCount = 5;
    int32_t facingInterval = 1;
    float facingThreshold = 1.0f;
    float facingDistance = 0.0f;
    DecalAttachRecord* attachRecords = nullptr;
    DecalFacingRecord* facingRecords = nullptr;
    int32_t attachedCount = 0, facingCount = 0;
    uint32_t textureName = 0, materialName = 0, packageMode = 0, vertexFormat = 0;
    Vec4* tangents = nullptr; // one a slot, with vertex format 30
    // Bound from BindWarehouse to Unload: the texture drawn, the material record.
    TextureHandle* texture = nullptr;
    QkResourceRecord* material = nullptr;
    DecalSystemResource resourcePart{this};
    ResWarehouseHandle textureWatch{RES_HANDLE_WATCHING};

  private:
    // The values a record or a class gives, checked together before any is taken.
    struct DecalSettings
    {
        int32_t capacity = 0, maximumDecals = 0, maximumAttached = 0;
        uint32_t textureName = 0, packageMode = 0, materialName = 0, vertexFormat = 0;
        int32_t perRecord = 0, second = 0;
        float depthBias = 0.0f;
        int32_t maximumFacing = 0, facingInterval = 0;
        float facingThreshold = 1.0f, facingDistance = 0.0f;
        bool recycle = false;
    };
    // Checks and takes the values, then Initialise; false (logged with the caller's name) when refused.
    bool TakeSettings(const DecalSettings& settings, const char* from);
    DecalRecord* AddCorners(const Vec4& position, const Vec4& normal, float size, uint32_t colour,
                            float lifetime, const float uv[4][2], uint32_t corners, const Vec4* tangent);
    DecalRecord* Claim(uint32_t n, float lifetime, uint8_t count);
    void Touch(uint32_t first, uint32_t n);
    // Frees the run at first and merges it with the free slots on both sides.
    void FreeRun(uint32_t first, uint32_t n);
    DecalAttachRecord* TakeAttachRecord();
    DecalFacingRecord* TakeFacingRecord();
    void ReturnRecord(DecalRecord* record);
    void WriteCorners(DecalRecord* record, const Vec4* corners, uint32_t count, const Vec4& normal);
    static void OnTextureWithdrawn(int event, ResWarehouseRecord* record, void* user);
};

// Registers the class in the behaviour factory table.
ClassFactoryEntry* RegisterDecalSystemBehaviourClass();
