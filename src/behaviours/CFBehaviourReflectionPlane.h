// Reflection planes: reflecting rectangles (floors, water) on trigger planes. Coplanar planes of one
// sector join one reflection group, whose record the sector keeps; the cross-generation variant holds a
// display state while any such plane exists. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "behaviours/CFBehaviourTriggerPlane.h"
#include "behaviours/ReflectionPlaneClass.h"
#include "kernel/qmTypes.h"
#include "registry/ParamValues.h"
#include "world/CFMode_World.h"
#include "world/ReflectionViews.h"

struct ClassFactoryEntry;
struct Mesh;
struct TextureHandle;
struct VertexBuffer;
class CFBehaviourProp;
class CFBehaviourReflectionPlane;
class Sector;

// Plane flags.
constexpr uint32_t REFLECTION_LEADER = 0x1;
constexpr uint32_t REFLECTION_TINTED = 0x20; // the entity's tint percentage is not 0
constexpr uint32_t REFLECTION_CROSS_GEN_CLASS = 0x40;
constexpr uint32_t REFLECTION_CROSS_GEN_SWITCH = 0x100;
constexpr uint32_t REFLECTION_PREPARED = 0x400;

// Group flags read here.
constexpr uint32_t REFLECTION_GROUP_SURFACES = 0x1;
constexpr uint32_t REFLECTION_GROUP_TEXTURED = 0x8;
constexpr uint32_t REFLECTION_GROUP_TWO_SIDED = 0x80;
constexpr uint32_t REFLECTION_GROUP_BLURRED = 0x200;
constexpr uint32_t REFLECTION_GROUP_OWN_SOURCE = 0x400;
constexpr uint32_t REFLECTION_GROUP_SEEN = 0x2000;
constexpr uint32_t REFLECTION_GROUP_FRONT = 0x4000; // the camera lies on the side the normal points to
constexpr uint32_t REFLECTION_GROUP_NINE_TAP = 0x800;
constexpr uint32_t REFLECTION_GROUP_NO_TARGET = 0x8000; // the leader's class names no target node found

// One group's record, kept by the sector of its leader's node.
struct ReflectionRecord
{
    CFBehaviourReflectionPlane** members;
    int32_t memberCount;
    int32_t memberCapacity;
    uint32_t groupFlags;
    uint32_t moreFlags;
    float extents[4]; // along +u, -u, +v, -v of the leader's basis, from its position
    float largestDistanceSq;
    float bounds[4][3];
    Matrix44 mirror, targetTransform;
    VertexBuffer* blurBuffer;
    uint32_t blurQuads; // 4 or 9
    bool blurRefill;
    uint32_t layerMask;
    uint8_t intensity;
    uint8_t maxima[2];
    // From the cross-generation members: the largest tint percentage and the first one's second colour
    // word.
    uint8_t tint;
    uint32_t colour;
    CFBehaviourReflectionPlane* leader;
    // Visibility: bounding centre and radius, the visible fraction, the pass mask of the frame.
    Vec4 centre;
    float radius;
    float fraction;
    uint32_t passMask;
    // The node filter's reference point, normal and radius offset.
    Vec4 reference;
    Vec4 groupNormal;
    float radiusOffset;
    // This frame's slots of the engine-wide pools (null: none left).
    ReflectionTargetSlot* sourceSlot;
    ReflectionTargetSlot* blurredSlot;
};

// The sector's block of records: its capacity, then the records (freed with the sector).
struct ReflectionRecordBlock
{
    int32_t capacity;
    int32_t taken;
    ReflectionRecord records[1];
};

class CFBehaviourReflectionPlane : public CFBehaviourTriggerPlane
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourTriggerPlane, "CFBehaviourReflectionPlane")

  public:
    explicit CFBehaviourReflectionPlane(CFWorldNode* node);
    ~CFBehaviourReflectionPlane() override;
    // 0: corners from the node; 2: joins a coplanar leader of its sector or leads; 4: a leader takes a
    // record; 5: every plane enters its group's members and widens the extents.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;

    // The corners of the plane from its node's transform, width, height and axis; the basis (u, v, n).
    void SetUpCorners();
    // A leader whose group has extents: the group rectangle, 0.001 either side along the normal, as a box
    // in its node's space.
    int32_t GetBounds(void* box, void* radiusOut) override;
    bool CoplanarWith(const CFBehaviourReflectionPlane& other) const;
    Sector* OwnSector() const;
    CFBehaviour* OwnRoom() const;
    // The group's record (own for a leader, the leader's for a member), or null.
    ReflectionRecord* Record() const;

    static CFBehaviourReflectionPlane* Head();

    CFBehaviourReflectionPlane* prev = this;
    CFBehaviourReflectionPlane* next = this;
    uint32_t planeFlags = 0;
    CFBehaviourReflectionPlane** ownedMembers = nullptr; // a leader's member array
    Vec4 corners[4] = {};
    Vec4 origin = {}, axisU = {}, axisV = {}, normal = {};
    // The group link: a member's leader; a leader's member count and, from stage 4, its record.
    CFBehaviourReflectionPlane* leader = nullptr;
    int32_t memberCount = 0;
    ReflectionRecord* record = nullptr;
    bool countsGroup = false; // a leader with a record counts in the engine-wide group count
    float viewKey = 0.0f;     // |d . n| from the camera, the fade of the tint
    // The class values the group takes: member flags (0x2 fitted to its props, 0x8 updates its leader,
    // 0x40 supplies the record's values, 0x80 two-sided), blurred or not, the intensity percentage.
    uint32_t memberFlags = 0;
    bool blurred = false;
    bool nineTap = false;
    uint32_t intensityPercentage = 0;
    uint32_t secondPercentage = 0;
    uint32_t layerNumber = 0; // its bit joins the group's layer mask (numbers past 31 set none)
    int32_t sortValue = 0;    // members with larger values come first in the group
    // The class's target node, whose place and axis a group led by this plane is culled by; no name and
    // no handle: none.
    NodeReference target = {0, 0, kNoNodeHandle, 0, nullptr};
    // A leader's request while it draws its group's mirrored scene (kind 1).
    OffscreenSceneRequest offscreen;
    // A leader: hands out this frame's targets (once a frame for its world) and draws its group's mirrored
    // scene into its source target.
    void PrepareRender() override;
    // A leader (nothing when the pass mask has bit 0x1): the group's pass-1 surfaces, the textured
    // group's reflected props over its target, then the mirrored scene laid over the plane's place on
    // the screen. Render2 (when a member's class asks for it) runs Render1.
    void Render1(CFDisplayContext* context) override;
    void Render2(CFDisplayContext* context) override;
    void DrawGroupQuad();
    // The tint: two colours blended by the view key, into the pass-2 colour.
    uint32_t tintColours[2] = {};
    uint32_t tintPercentage = 0;
    uint32_t pass2Colour = 0;
    // The plane's three colour words (the cross-generation surface vertices carry them).
    uint32_t colourWords[3] = {};
    // The pass settings its class gives: bit n of the pass mask draws pass n; per pass render state 3, the
    // colour and the class's render-state block (a change between planes sets the pass's states again);
    // the two stencil reference bytes.
    uint32_t passMask = 0;
    uint32_t passBlend[6] = {};
    uint32_t passColour[6] = {};
    const void* passBlock[6] = {};
    uint8_t stencilBytes[2] = {};
    // The display's colour-channel masks, taken at set-up.
    uint32_t colourMask = 0;
    // The texture coordinates of the surface quad: s0, s1, t0, t1.
    float textureFractions[4] = {};
    // Entity values the passes hand on unchanged: render state 4 pairs (value, parameter), the surface
    // textures, the entity's colour and blend mode (0, 1 or 2), whether it draws both sides.
    uint32_t stencilPair[2] = {};
    uint32_t secondStencilPair[2] = {};
    TextureHandle* surfaceTexture = nullptr;
    TextureHandle* secondTexture = nullptr;
    uint32_t entityColour = 0;
    uint32_t blendMode = 0;
    bool drawsBothSides = false;
    // The props drawn in the reflection pass (flag 0x200), not owned.
    std::vector<CFBehaviourProp*> props;
    // The surface-mesh pass (plane flag 0x80): the key that tells plane settings apart, the entity's
    // surface mesh (its first material draws the plane), whether the entity asks for a unit quad and for
    // the blurred target, and the per-plane and entity values the cross-generation vertices carry.
    uint32_t key = 0;
    Mesh* surfaceMesh = nullptr;
    bool unitQuad = false;
    bool meshShowsBlurred = false;
    float surfaceValues[2] = {};
    float entityValue = 0.0f;
    // The values of its class, read at stage 0.
    ReflectionPlaneClass classValues;
    // A "ReflectionPlane" class (or child): its values, and those the passes and the group keep here.
    void TakeClassValues(CFEntityClass* ec);
    void RecomputeTint();
};

class CFBehaviourCrossGenReflectionPlane : public CFBehaviourReflectionPlane
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourReflectionPlane, "CFBehaviourCrossGenReflectionPlane")

  public:
    explicit CFBehaviourCrossGenReflectionPlane(CFWorldNode* node);
    // A leader: the group's passes 0 to 5 and the late pass, by its pass mask and group flags.
    void Render1(CFDisplayContext* context) override;
    // The last one gone sets display state 30 back to 1.
    ~CFBehaviourCrossGenReflectionPlane() override;

    static int32_t LiveCount();
};

// 127 - (largest intensity percentage x 1.27, truncated): 100 gives 0, 0 gives 127.
uint8_t ReflectionIntensityByte(uint32_t percentage);
// The blur quad count of the group flags (9 with 0x800, else 4); a changed count lets the old buffer go,
// and a blurred group without a buffer gets "_reflectionBlur" of four vertices a quad, marked for refill.
void ReflectionChooseBlur(ReflectionRecord& record);

// A plane's width or height of 0 stands for 500.
constexpr float kReflectionDefaultSize = 500.0f;
// Planes farther apart than this along their normal lead groups of their own.
constexpr float kReflectionGroupDistance = 40.0f;

// Visibility answers.
constexpr int32_t REFLECTION_VISIBLE = 1;
constexpr int32_t REFLECTION_PARTLY = 2;
constexpr int32_t REFLECTION_CULLED = 3;

// What the visibility test needs from the view. sphereTest: the group sphere against the clip volume
// (1 inside, 2 partly, 3 outside).
struct ReflectionViewTest
{
    Vec4 eye, forward;
    float projection;     // the display's projection value: the fraction is radius / (m x projection)
    bool offscreen;       // an offscreen scene render runs
    bool distanceOk;      // the node passes its distance test
    int32_t sphereTest;
};
// Marks the group seen (outside offscreen renders) and its front side; answers 1, 2 or 3.
int32_t ReflectionTestVisibility(ReflectionRecord& record, const Vec4& normal, const ReflectionViewTest& view);
// 0x2 (0x3 offscreen), plus 0x1 when a needed target is missing; a two-sided textured group seen from
// behind gets 0 (0x1 without group flag 0x1).
uint32_t ReflectionPassMask(const ReflectionRecord& record, bool offscreen, bool hasSource, bool hasBlurred);
// x = (1 - (1 - v)^2) x tint / 100.
float ReflectionTintFactor(float viewKey, uint32_t tintPercentage);
// Channel by channel first x factor + second x (1 - factor), each product truncated to a byte.
uint32_t ReflectionTintColour(uint32_t first, uint32_t second, float factor);
// The faded colour's integer factor k and the colour it gives (channels scaled by alpha x k x 127 /
// 16646400; alpha in the top byte, engine scale 0..127 or 0..255 as stored).
int32_t ReflectionFadeFactor(uint32_t tint, float viewKey, uint32_t secondPercentage);
uint32_t ReflectionFadedColour(uint32_t colour, uint32_t tint, float viewKey, uint32_t secondPercentage);

// Scratch batch sizes of the group passes.
constexpr uint32_t kReflectionSurfaceBatch = 455;
constexpr uint32_t kReflectionCrossGenMeshBatch = 215;
constexpr uint32_t kReflectionMeshBatch = 315;

// The plane's node filter: a sky-box node is always accepted; with distance culling a node whose sphere
// (radius less the group's offset) misses the reference point is rejected when it lies more than 10 in
// front of the plane while the camera is behind it (group flag 0x4000 clear), or more than 10 behind
// while the camera is in front.
bool ReflectionAcceptsNode(const ReflectionRecord& record, bool skyBox, bool distanceCulling,
                           const Vec4& centre, float radius);

// The view keys of the tinted cross-generation members (plane flags 0x40 and 0x20), from the last to
// the first: |d . n|, d the unit vector from the eye to the member's node.
void ReflectionSetMemberViewKeys(ReflectionRecord& record, const Vec4& eye);

// Hands this frame's pool slots to the seen groups in the order given: a blurred group without its own
// source shares the first source slot once one is handed out; every other group takes the next source
// slot while any remain; blurred groups also take the next blurred slot. Answers the first group that
// needs its own source target (it renders last), or null.
ReflectionRecord* ReflectionHandOutSlots(ReflectionRecord* const* groups, int32_t count);

// The leader's target node: by its handle while live (a stale one is cleared), else by name through the
// world's node search; null without a leader or a target.
CFWorldNode* ReflectionFindTarget(ReflectionRecord& record);
// The group's member order: members fitted to their props first, then the larger sort value first;
// members alike keep their order.
void ReflectionSortMembers(ReflectionRecord& record);
// ReflectionGroup::Prepare: the members sorted, the group flags, layer mask and maxima (the largest
// intensity and second percentages) from the members' classes (last to first), the intensity byte, the
// leader's phases and the blur buffer. Cross-generation members (plane flag 0x40) give the record their
// tint and colour and are marked prepared (0x400).
void ReflectionGroupPrepare(ReflectionRecord& record);
// ReflectionGroup::Build, once the members have joined: the leader's phases (with its Render1), Prepare,
// the bounding rectangle from the extents (strip order), its centre and reach, the mirror matrix from
// the leader's matrix. A target node gives the
// culling values (its position, its radius x largest scale as the radius offset, its second axis, or the
// third of a target that carries a trigger plane) and the target transform (its matrix; a trigger
// plane's second axis becomes its third, and its third the negated second); without one the leader's
// plane values and an identity transform.
void ReflectionGroupBuild(ReflectionRecord& record);
// Once a frame for the world: every group of its planes is tested against the display's camera and the
// seen ones get this frame's slots and their members' view keys.
void ReflectionHandOutFrame(CFMode_World* world);
// ReflectionGroup::Draw: with the world's view camera, a seen group with its target(s) renders the
// scene mirrored in its plane into its source target (an off-screen request of kind 1); a group whose
// leader names a target node is seen through the linked camera instead (the view's inverse times the
// mirror matrix and the target transform). False when nothing was drawn.
bool ReflectionGroupDraw(ReflectionRecord& record, CFMode_World* world);
// A blurred group's source target drawn into its blurred target as the blur grid's shifted copies, each
// adding its share (the grid written into "_reflectionBlur" when marked for refill). False, nothing drawn,
// without a blurred group's two targets and buffer. The planes then show the blurred target.
bool ReflectionBlurInto(ReflectionRecord& record);
// The group's screen quad from the display's camera and viewport.
void ReflectionGroupScreenQuad(const ReflectionRecord& record, ReflectionScreenQuad& out);

// Sizes the engine-wide reflection pools from the world's group records ("reflectionplanerts" records
// examined at most); installed as the world's reflection slot allocator.
void AllocateReflectionSlots(CFMode_World* world);
// After the groups rendered: depth cleared to 1.0 unless "reflectionplaneclearmode" is 0, state 30
// back at 14 and locked when it was, state 4 = 7.
void ReflectionFinishGroupRendering();

// Both plane classes in the behaviour factory table.
bool RegisterReflectionPlaneClasses();
