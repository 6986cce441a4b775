// Reflection planes: reflecting rectangles (floors, water) on trigger planes. Coplanar planes of one
// sector join one reflection group, whose record the sector keeps; the cross-generation variant holds a
// display state while any such plane exists. Main thread only.
#pragma once

#include <cstdint>

#include "behaviours/CFBehaviourTriggerPlane.h"
#include "kernel/qmTypes.h"

struct ClassFactoryEntry;
struct VertexBuffer;
class CFBehaviourReflectionPlane;
class Sector;

// Plane flags.
constexpr uint32_t REFLECTION_LEADER = 0x1;
constexpr uint32_t REFLECTION_CROSS_GEN_CLASS = 0x40;
constexpr uint32_t REFLECTION_CROSS_GEN_SWITCH = 0x100;
constexpr uint32_t REFLECTION_PREPARED = 0x400;

// Group flags read here.
constexpr uint32_t REFLECTION_GROUP_BLURRED = 0x200;
constexpr uint32_t REFLECTION_GROUP_NINE_TAP = 0x800;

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
    CFBehaviourReflectionPlane* leader;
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
    bool CoplanarWith(const CFBehaviourReflectionPlane& other) const;
    Sector* OwnSector() const;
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
};

class CFBehaviourCrossGenReflectionPlane : public CFBehaviourReflectionPlane
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviourReflectionPlane, "CFBehaviourCrossGenReflectionPlane")

  public:
    explicit CFBehaviourCrossGenReflectionPlane(CFWorldNode* node);
    // The last one gone sets display state 30 back to 1.
    ~CFBehaviourCrossGenReflectionPlane() override;

    static int32_t LiveCount();
};

// 127 - (largest intensity percentage x 1.27, truncated): 100 gives 0, 0 gives 127.
uint8_t ReflectionIntensityByte(uint32_t percentage);
// The blur quad count of the group flags (9 with 0x800, else 4); a changed count lets the old buffer go,
// and a blurred group without a buffer gets "_reflectionBlur" of four vertices a quad, marked for refill.
void ReflectionChooseBlur(ReflectionRecord& record);

// Both plane classes in the behaviour factory table.
bool RegisterReflectionPlaneClasses();
