// Node referencing (kind 21): pooled nodes are placed at a list of reference points while those points
// are wanted in the view being drawn, and go back to their pool when they are not, so that many
// placements of one object cost only as many nodes as are seen at once.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"
#include "world/CFBehaviour.h"
#include "world/Transform.h"

class CFBehaviourNodeRef;
struct ClassFactoryEntry;
struct NodeReferenceGroup;
struct ViewTestContext;

enum : uint32_t
{
    REFERENCE_RENDER_MASK = 0xFFF,
    REFERENCE_SHARED = 0x1000, // the node placed takes a source node's place and look
};

enum : uint16_t
{
    REFERENCE_APPLY_SCALE = 0x1,
    REFERENCE_APPLY_ROTATION = 0x2,
};

// Request flags of one pass.
enum : uint32_t
{
    REQUEST_PREPARE = 0x1,        // prepared for the view; disabled and hidden when given back
    REQUEST_PLACE = 0x2,          // SetUpNode places the node at the reference
    REQUEST_MOVE = 0x4,           // the placement goes through the pending transform and is propagated
    REQUEST_KEPT_TRANSFORM = 0x8, // the request's transform holds the candidate's own
    REQUEST_PREPARE_CHILDREN = 0x10,
};

// Options of the behaviour.
enum : uint32_t
{
    REFERENCING_VIEW_PASS = 0x1,     // takes part in the per-view pass; the candidate is view-tested too
    REFERENCING_ATTACH_SOURCE = 0x2, // a shared reference's source node rides on the node placed for it
    REFERENCING_WANT_FIRST = 0x4,    // the want test runs before a node is taken from the pool
};

// One reference point.
struct NodeReferencePoint
{
    Vec4 position;
    uint32_t sourceNameHash;
    Quaternion rotation;
    Vec4 scale;
    CFEntityClass* entityClass; // owned (one reference) except in shared mode
    uint32_t roomHash;          // a sector's or node's name until resolved
    CFBehaviour* room;          // the room behaviour once resolved, or null
    Sector* sector;             // once resolved
    CFBehaviourNodeRef* source; // shared mode: the source node's node-reference behaviour
    uint32_t poolKeyHash;
    uint32_t poolKeyHandle; // the pool node once resolved
    uint32_t flags;
    uint16_t placementFlags;
    uint32_t nodeHandle; // the node placed here
};

class CFNodeReferencing;

// The pool-owner record of a node that a referencing behaviour may place (held by the node's pool
// information, released with it).
struct PoolOwnerRecord
{
    CFEntityClass* entityClass; // the pool's class, with a reference
    void (*setUp)(CFWorldNode* node, NodeReferencePoint* reference, void* argument);
    void (*setUpDone)(CFWorldNode* node, NodeReferencePoint* reference, void* argument);
    void (*release)(CFWorldNode* node, NodeReferencePoint* reference, void* argument);
    void* argument;
    CFNodeReferencing* referencing; // the behaviour the node was released to
    NodeReferencePoint* reference;  // the reference the node serves, or null
};
void FreePoolOwnerRecord(PoolOwnerRecord* record);

class CFNodeReferencing : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFNodeReferencing")

  public:
    // The record handed to the pool operations and the want test.
    struct Request
    {
        Transform transform; // the candidate's own committed transform while REQUEST_KEPT_TRANSFORM
        CFNodeReferencing* owner;
        float distance;
        const ViewTestContext* view;
        NodeReferencePoint* reference;
        CFWorldNode* node;
        uint32_t flags;
    };
    using WantTest = float (*)(Request* request);

    explicit CFNodeReferencing(CFWorldNode* node);
    ~CFNodeReferencing() override;

    void InitialiseStage(CFMode_World* world, int32_t stage) override;
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void OnAddedToWorld(CFMode_World* world) override;

    virtual void ReleaseNode(CFWorldNode* node);
    // 1 when the node keeps its reference, 0 when it was given back.
    virtual int32_t AcquireNode(Request* request);
    virtual void SetUpNode(Request* request);
    // Back to the pool without hiding it.
    virtual void ReleaseReference(CFWorldNode* node);
    virtual void ReturnNode(Request* request);
    // The per-view pass.
    virtual void AcquireForReferences(const ViewTestContext* view);
    virtual int32_t CountAvailable();
    // Frees the old records; n cleared ones (false when they cannot be had).
    virtual bool AllocateReferences(int32_t n);
    virtual void ReleaseAll();
    virtual void ReleaseIdlePoolNodes();

    // Turns the names of the references into sectors, rooms and source behaviours.
    void ResolveLinks(CFMode_World* world);
    void PlaceAtReference(Request* request);
    // Always 1, so that a walk goes on.
    int32_t PrepareReferencedNode(CFWorldNode* node, Request* request);

    // The stock want test: 1.0 when the reference wants the candidate, else 0.0.
    static float StockWantTest(Request* request);
    // The node a reference holds, or null.
    static CFWorldNode* HeldNode(const NodeReferencePoint& reference);
    static CFWorldNode* PoolKeyNode(const NodeReferencePoint& reference);

    Request request;
    uint32_t spare = 0;
    NodeReferencePoint* references = nullptr;
    int32_t referenceCount = 0;
    int32_t available = 0;
    uint32_t defaultRequestFlags = REQUEST_PREPARE | REQUEST_MOVE | REQUEST_PREPARE_CHILDREN;
    uint32_t options = REFERENCING_VIEW_PASS | REFERENCING_ATTACH_SOURCE;
    WantTest wantTest = StockWantTest;

  private:
    void ForEachOwnedClass(void (*fn)(CFEntityClass*, CFMode_World*, int32_t), CFMode_World* world,
                           int32_t stage);
};

// The pool-owner record of a node, made (with its pool information) when missing and create is set.
PoolOwnerRecord* PoolOwnerOf(CFWorldNode* node, bool create);

// Creates a referencing behaviour on the owner node of every reference group read from the world
// file and hands it the group's records; a group whose node is not there yet stays with the world.
void TakeNodeReferenceGroups(CFMode_World* world);

ClassFactoryEntry* RegisterNodeReferencingClass();
// The world's hooks: groups taken and links resolved when the world is prepared, and the per-view pass.
void BehavioursInstallNodeReferencing();
