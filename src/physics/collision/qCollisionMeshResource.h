// The collision-mesh resource (type 6): its fix-up, read completion and release handlers.
#pragma once

#include "kernel/services/qkResourceTable.h"
#include "physics/collision/ShapeMeshData.h"

#include <cstdint>

struct SharedMeshPayload;

// The loader's record of one collision-mesh entry. image is the entry's bytes: flag byte 7 (bit 0 the
// payload is stored apart, bit 3 fixed up), the name hash at 8, then the inline payload at the first
// 16-byte boundary at or after byte 48, or the read descriptor at byte 48.
struct CollisionMeshResource : QkResourceRecord
{
    uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    ShapeMeshData* payload = nullptr; // null while unread or refused
    uint32_t payloadSize = 0;
    SharedMeshPayload* shared = nullptr; // stored apart: the payload's entry in the shared table
    uint8_t* ownedPayload = nullptr;     // stored apart but kept out of a full shared table
    bool refused = false;
    QkDeferredRead read;
};

enum : int
{
    CollisionMeshReadKind = 3,
};

enum : uint8_t
{
    MeshResourceStoredApart = 0x1,
    MeshResourceFixedUp = 0x8,
};

// Registered for resource type 6 when the collision layer starts.
QkResourceRecord* qCollisionMeshFixupHandler(QkPackage* package, const char* eventName, uint32_t nameHash,
                                             int* keep, void* data);
// Turns the payload's offsets into addresses once; a payload that fails its checks is refused whole.
void qCollisionMeshFixup(CollisionMeshResource* record);
int qCollisionMeshRelease(QkResourceRecord* record);
void qCollisionMeshRegisterHandlers();
// The fixed-up record, or null.
ShapeMeshData* qCollisionMeshPayload(const CollisionMeshResource* record);
// Checks a payload of size bytes whose offsets count from base (record at base + at); 1 when sound.
int qCollisionMeshCheckPayload(const uint8_t* base, uint32_t size, uint32_t at);
