// The simulation-data resource (type 14, tag "SIMD"): the stored shapes, bodies, joints, force generators and
// model-node settings of one simulation system, checked once when loaded and read in place, and the build
// steps that turn it into a system's bodies, joints and generators.
#pragma once

#include "kernel/qmTypes.h"
#include "kernel/services/qkResourceTable.h"

#include <cstdint>

struct ActorInstance;
struct AllocDesc;
struct SimulationSystem;

// Stored record sizes and header fields (byte offsets, little-endian, 4-byte aligned).
enum : uint32_t
{
    SimDataHeaderBytes = 96,
    SimDataShapeBytes = 224,
    SimDataBodyBytes = 96,
    SimDataJointBytes = 160,
    SimDataGeneratorBytes = 160,
    SimDataNodeBytes = 112,

    SimDataKindAt = 48,
    SimDataFlagsAt = 52,
    SimDataShapeCountAt = 56,
    SimDataBodyCountAt = 60,
    SimDataJointCountAt = 64,
    SimDataGeneratorCountAt = 68,
    SimDataNodeCountAt = 72,
    SimDataShapesAt = 76,
    SimDataBodiesAt = 80,
    SimDataJointsAt = 84,
    SimDataGeneratorsAt = 88,
    SimDataNodesAt = 92,

    // Shape entry.
    SimShapeDataAt = 48,
    SimShapeDataBytes = 176,
    SimShapeTrianglesAt = 84, // a triangle list's triangle offset, counted from the entry

    // Body record.
    SimBodyParentAt = 80, // the body it turns with
};

// Header flags.
enum : uint32_t
{
    SimDataNoFollow = 0x1, // clear: the system gets its flag 0x100000
    SimDataHasRoot = 0x2,  // the first body record is the root record
    SimDataByKey = 0x4,    // records name bodies by nodeHash
};

// Shape entry flags (byte 8).
enum : uint8_t
{
    SimEntryChain = 0x1,
    SimEntrySphereSet = 0x2,
    SimEntryAbsoluteMass = 0x4,
};

// Body options (byte 52).
enum : uint8_t
{
    SimBodyStatic = 0x1,
    SimBodyOwnType = 0x2,
    SimBodyWaterType = 0x4,
};

// Joint flags (byte 68).
enum : uint8_t
{
    SimJointWorldSideA = 0x1,
    SimJointRecordForce = 0x2,
};

// Native blocks of generator kinds 4, 5 and 6 where the stored map leaves the layout open: body lists hold
// int32 indices into the system's body array (never pointers), and kind 4 keeps its response curve, made
// from the drive curve points, behind a pointer freed by qSimDataReleaseSystem.
enum : uint32_t
{
    SimGen4BodyListAt = 140,
    SimGen4BodyRoom = 7,
    SimGen4CurveAt = 168,
    SimGen5WheelListAt = 48,
    SimGen5BodyListAt = 64,
    SimGen5ListRoom = 4,
    SimGen6BodyListAt = 88,
    SimGen6BodyRoom = 4,
};

// A checked block: every count, offset, index and chain inside it has been validated, so its accessors
// answer addresses inside [base, base + size). The block itself is never written.
struct SimDataView
{
    const uint8_t* base = nullptr;
    uint32_t size = 0;
};

// Checks a block whole; 1 when sound, else 0 with *why naming the first fault (why may be null).
int qSimDataValidate(const uint8_t* data, uint32_t size, const char** why);
// A view of a block that qSimDataValidate passed; an empty view otherwise.
SimDataView qSimDataView(const uint8_t* data, uint32_t size);

uint32_t qSimDataU32(const SimDataView& view, uint32_t at);
int32_t qSimDataI32(const SimDataView& view, uint32_t at);
float qSimDataF32(const SimDataView& view, uint32_t at);
// Records by index (base + header offset + index x size); null outside the count.
const uint8_t* qSimDataShape(const SimDataView& view, uint32_t index);
const uint8_t* qSimDataBody(const SimDataView& view, uint32_t index);
const uint8_t* qSimDataJoint(const SimDataView& view, uint32_t index);
const uint8_t* qSimDataGenerator(const SimDataView& view, uint32_t index);
const uint8_t* qSimDataNode(const SimDataView& view, uint32_t index);
// A triangle list entry's first triangle (base + entry + offset), or null for offset 0.
const uint8_t* qSimDataTriangles(const SimDataView& view, uint32_t entryIndex);

// The loader's record of one resource.
struct SimulationDataResource : QkResourceRecord
{
    SimDataView view;
};

// The type-14 fix-up handler: validates the block; a bad block is refused with one log line naming its hash
// and gives no record.
QkResourceRecord* qSimDataFixup(QkPackage* package, const char* eventName, uint32_t nameHash, int* keep,
                                void* data);
// Frees the record; the loader frees the block as for any resource.
int qSimDataRelease(QkResourceRecord* record);
void qSimDataRegisterHandlers();
// The record's view, or null when the record is not a simulation-data resource.
const SimDataView* qSimDataOfRecord(const QkResourceRecord* record);

// What the creator of a system asks of the build.
struct SimDataBuildArgs
{
    float massScale = 1.0f;
    int defaultMaterial = 0;
    uint32_t bodyFlags = 0x1; // the system's body flags
    int jointFlag200 = 0;     // joints get 0x200
    int rigid = 0;            // every joint becomes a weld
    ActorInstance* actor = nullptr;
    const AllocDesc* desc = nullptr;
};

// 0..3 for the system variant the header selects, -1 for none.
int qSimDataSystemVariant(const SimDataView& view);
// The build steps, in the order qSimSystemCreateFromActor runs them. Each answers what it made.
int qSimDataBuildBodies(SimulationSystem* system, const SimDataView& view, const SimDataBuildArgs& args);
void qSimDataLinkBodies(SimulationSystem* system, const SimDataView& view, const SimDataBuildArgs& args);
int qSimDataBuildJoints(SimulationSystem* system, const SimDataView& view, const SimDataBuildArgs& args);
int qSimDataBuildGenerators(SimulationSystem* system, const SimDataView& view, const SimDataBuildArgs& args);
int qSimSystemApplyNodeRecords(const SimDataView& view, ActorInstance* actor);
void qSimDataApplyBodyTypes(SimulationSystem* system, const SimDataView& view);
// A body whose record names a parent body (word at 80: an index, or a key with header flag 0x4; -1 and 0 name
// none) turns onto that body each sub-step and has its inertia scaled by (1, 100, 100).
void qSimDataAlignBodies(SimulationSystem* system, const SimDataView& view);
// Every step in order on the caller's system record: 0 (nothing built) for a variant of none.
int qSimDataBuildSystem(SimulationSystem* system, const SimDataView& view, const SimDataBuildArgs& args);
// Frees what the build allocated that the world does not own: the body, joint and generator arrays and the
// kind-4 curves. Bodies, their geometries and joints go with the world.
void qSimDataReleaseSystem(SimulationSystem* system);
