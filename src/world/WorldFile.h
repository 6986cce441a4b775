// The loader's state of one world file: the header's values, the world-settings chunk, the pre-allocated
// sprite block and the named entity-data objects.
#pragma once

#include <cstddef>
#include <cstdint>

class CFBehaviour;
class CFEntityClass;
class CFMode_World;
class CFTextureResource;
class CFWorldNode;
class Sector;
class TokenStream;
class Transform;
struct AttachmentStore;

// A named object of the entity-data chunk: its class, its stored values and the node it is anchored to.
class EntityDataObject
{
  public:
    virtual ~EntityDataObject() = default;
    virtual void Initialise(int32_t) {}
    uint32_t nameHash = 0;
    uint32_t anchorHash = 0;
    CFEntityClass* values = nullptr; // own instance holding the stored values, or null
    bool factoryMade = false;        // from the entity-data factory table: freed with FactoryFree
    CFWorldNode* anchor = nullptr;   // the anchor node, found at stage 0
    CFWorldNode* holder = nullptr;   // the node (anchor or ancestor) that took the object, or null
};

// Offers an entity-data object to a node at a stage; true when the node takes it. The node layer
// installs it; without one every node declines.
using EntityDataAcceptor = bool (*)(CFWorldNode* node, EntityDataObject* object, int32_t stage);
void SetEntityDataAcceptor(EntityDataAcceptor acceptor);

struct EntityDataEntry
{
    uint32_t nameHash;
    EntityDataObject* object; // null when the class was unknown
};

// One sprite record and one batch as read from a sector record. They live in the world's record block
// (sized by the world-settings chunk); the sprite-batch behaviour of the sector's batch node uses them.
struct WorldSprite
{
    float position[4]; // x, y, z, 1
    float width;
    float height;
    float sizeFactor; // 0 hides the sprite
    uint8_t flipU;
    uint8_t flipV;
    uint8_t spare[2];
    uint8_t colour[4]; // red, green, blue, alpha
    float depthBias;
    uint32_t hash;
};
struct WorldSpriteBatch
{
    WorldSprite* sprites;
    int32_t spriteCount;
    CFTextureResource* texture; // bound at activation; null when none
    int32_t packageKey;         // the texture parameter of the file
    uint32_t textureHash;       // 0: untextured
    int32_t blendMode;          // 4: no alpha blending
};

// One reference point of the node-reference chunk. The hashes stay names until the node-referencing
// behaviour that takes the record resolves them.
struct NodeReferenceRecord
{
    float position[3];
    uint32_t sourceNameHash; // the target node; the group's owner when the data names none
    float rotation[4];
    float scale[3];
    CFEntityClass* entityClass; // owned (one reference), or null
    uint32_t room;              // name hash of a sector or node
    uint32_t poolKey;           // name hash of the pool node
    uint32_t flags;             // low 12 bits: render mask; 0x1000 shared mode
};
// The references of one owner node, kept by the world until its behaviour exists.
struct NodeReferenceGroup
{
    uint32_t ownerHash;
    int32_t count;
    NodeReferenceRecord* records;
};
constexpr uint32_t kNodeReferenceShared = 0x1000;

// Readers that live with later layers: world render callbacks (an action list under a layer) and the
// records of non-"dummy" nodes. Without one, data that needs it stops the load with a log line.
using RenderCallbackReader = bool (*)(CFMode_World* world, TokenStream* stream, int32_t layer, int32_t mode,
                                      int32_t actionCount);
void SetWorldRenderCallbackReader(RenderCallbackReader reader);
// Reads `count` actions into the node's action list; false when the data is damaged. A count of 0
// clears the list the node's own behaviour may hold.
using WorldActionListReader = bool (*)(CFMode_World* world, TokenStream* stream, CFWorldNode* node,
                                       int32_t count);
void SetWorldActionListReader(WorldActionListReader reader);
// Makes the transform of a spline-path node record (transform kind 2) from the spline node's name hash
// and the start time, with one reference; null when none can be made.
using WorldSplinePathMaker = Transform* (*)(uint32_t splineNodeHash, float startTime);
void SetWorldSplinePathMaker(WorldSplinePathMaker maker);

// Sprite batches of a sector record (its item 37 = count, the records follow): one node of the world's
// sprite-batch class, named from the sector, whose kind-40 behaviour holds the batches and sprites taken
// from the record block. False when the read stopped (with its log line).
bool ReadSectorSpriteBatches(CFMode_World* world, TokenStream* stream, Sector* sector, int32_t count);
// Releases the sector's sprite-batch node and its behaviour; nothing without one.
void ReleaseSectorSpriteBatches(Sector* sector);
// The same for every sector of the world: before the record block they point into goes.
void ReleaseWorldSpriteBatches(CFMode_World* world);

// The node-data record of a node just created; false (the read stopped, with its log line) on failure.
bool ReadNodeData(CFMode_World* world, TokenStream* stream, CFWorldNode* node);
// The draw-data record of a drawable node into its draw record; false (stopped, logged) on failure.
bool ReadDrawData(CFMode_World* world, TokenStream* stream, CFWorldNode* node);
// The replica-link name hash of draw data, stored either way: a "0x" token (binary: a hash value) is
// read as hexadecimal, anything else as an integer.
uint32_t ReadReplicaLinkHash(TokenStream* stream);

// Reads a node's script record (kind, presence, the script) and answers the script behaviour it made
// (null for none). The scripting layer installs it; without one the world reads state machines itself
// and stops at a Lua script. Damage shows as the stream's type error or load state 2.
using WorldNodeScriptReader = CFBehaviour* (*)(TokenStream* stream, CFWorldNode* node);
void SetWorldNodeScriptReader(WorldNodeScriptReader reader);

// The simulation layer's part of a node record's simulation object: its mode (1 body, 2 system) and
// the node's prop. Either may be null.
struct WorldSimulationObjectHooks
{
    void (*setMode)(CFBehaviour* object, int32_t mode);
    void (*setProp)(CFBehaviour* object, CFBehaviour* prop);
};
void SetWorldSimulationObjectHooks(const WorldSimulationObjectHooks& hooks);

// Values of a node's data that behaviours of later layers take: the observed node's name hash (the
// observe-node behaviour), value 11 of the draw data (the node's light) and the shadow-map receiver's
// first value. Each may be null; the receiver's value then stays with the node's draw extras.
struct WorldNodeValueHooks
{
    void (*setObservedNode)(CFBehaviour* observe, uint32_t nameHash);
    void (*setLightValue)(CFBehaviour* light, uint16_t value);
    void (*setReceiverValue)(CFBehaviour* receiver, uint32_t value);
};
void SetWorldNodeValueHooks(const WorldNodeValueHooks& hooks);

// What a node's draw data names for the node-pool and shadow-map layers, kept by the world until they
// take it: the node's pool (size above 1), its replica link and the shadow-map switches whose
// behaviours could not be made here.
struct NodeDrawExtras
{
    uint32_t nodeHandle;
    int32_t poolSize;
    int32_t poolReserve;
    uint32_t replicaHash; // 0: none
    uint8_t copyRotation;
    uint8_t copyScale;
    uint8_t casterPending;   // a caster was asked for but its class is missing
    uint8_t receiverPending; // likewise the receiver, or its value found no one to take it
    uint32_t receiverValue;
};

struct WorldFileState
{
    int32_t step = 0; // the file step, 0 to 7
    int32_t prePassDone = 0;
    // Header.
    CFEntityClass* worldClass = nullptr;
    // World settings.
    int32_t attachmentCapacity = 0;
    int32_t recordCounts[3] = {}; // g records, s sprites, b batches
    int32_t lightListCapacity = 0;
    int32_t renderCallbacksRead = 0;
    int32_t renderTargetCount = 0;
    uint32_t renderTargetHash = 0;
    float settingsVectors[2][3] = {};
    int32_t expectedSectorCount = 0;
    bool settingsRead = false;
    // The block of g records, s sprites and b batches; the next free sprite and batch.
    uint8_t* recordBlock = nullptr;
    WorldSprite* sprites = nullptr;
    WorldSpriteBatch* batches = nullptr;
    int32_t spritesUsed = 0;
    int32_t batchesUsed = 0;
    // Entity data, sorted by name hash once read.
    EntityDataEntry* entityData = nullptr;
    int32_t entityDataCount = 0;
    // Node-reference groups in file order.
    NodeReferenceGroup* referenceGroups = nullptr;
    int32_t referenceGroupCount = 0;
    // Attachment stores made by the settings chunk, in a ring (the world's store list).
    AttachmentStore* attachmentStores = nullptr;
    // Draw-data values kept for later layers, in file order.
    NodeDrawExtras* drawExtras = nullptr;
    int32_t drawExtrasCount = 0;
    int32_t drawExtrasCapacity = 0;
    const char* failure = nullptr; // why the read stopped, when it failed
};

// The entry of that name hash (binary search on the sorted table), or null.
const EntityDataEntry* FindEntityData(const WorldFileState& state, uint32_t nameHash);
