// Attachment records (a node attached to another node or to a bone of its prop) and the fixed stores
// a world keeps them in, one store per world-settings count, linked in a ring.
#pragma once

#include <cstdint>

#include "world/Transform.h"

class CFMode_World;
class CFWorldNode;

enum : uint32_t
{
    ATTACH_KEEP_RELATIVE = 0x8,
    ATTACH_TARGET_PENDING = 0x10,
};

struct AttachmentRecord
{
    uint32_t flags;
    uint32_t targetNameHash;
    uint32_t lastUpdate;
    Transform* targetTransform; // counted, or null when attached to a bone
    CFWorldNode* node;
    CFWorldNode* target;
    AttachmentRecord* next; // the target's dependants ring
    AttachmentRecord* prev;
    Transform* relative; // the embedded transform once an offset is read
    uint32_t boneNameHash;
    void* modelInstance;
    void* bone;
    uint32_t updateWord;
    CFMode_World* world;
    Transform embedded;
    bool inUse;
};

struct AttachmentStore
{
    AttachmentRecord* records = nullptr;
    uint16_t capacity = 0;
    uint16_t lowestFree = 0;
    uint16_t highestUsed = 0;
    uint16_t live = 0;
    uint16_t peak = 0;
    AttachmentStore* next = this; // ring of the world's stores
    AttachmentStore* prev = this;

    // Records for `capacity` attachments, all free; false without memory.
    bool Init(uint16_t capacity);
    // A cleared record, or null when every record is in use.
    AttachmentRecord* Take();
    // Gives a record of this store back; others are ignored. Freeing the highest used record lowers it.
    void Free(AttachmentRecord* record);
    // Every attached owner (feature flag 0x2000) up to the highest used record recomputes its transform
    // from its target, targets first (NodeMotion.cpp).
    void UpdateAll();
    void Destroy();
};

// A new store of that capacity linked at the end of the ring (null: the first); null without memory.
AttachmentStore* AddAttachmentStore(AttachmentStore** ring, uint16_t capacity);
// A free record of the first store in the ring that has one, or null.
AttachmentRecord* TakeAttachmentRecord(AttachmentStore* ring);
// Destroys every store of the ring and empties it.
void DestroyAttachmentStores(AttachmentStore** ring);
