// The world layer's side of the stock handlers' seam: nodes and transforms as node storage holds them.
// Operations of layers above (behaviours, sectors, simulation) answer "none" here; those layers derive
// from WorldStockNodes and install their own object.
#pragma once

#include "registry/stock/StockWorld.h"

class WorldStockNodes : public StockNodeServices
{
  public:
    uint32_t Flags(CFWorldNode* node, int word) override;
    void SetFlagsDirect(CFWorldNode* node, int word, uint32_t value) override;
    uint32_t NameHash(CFWorldNode* node) override;
    void* Sector(CFWorldNode* node) override;
    CFWorldNode* PoolLinkNode(CFWorldNode*) override { return nullptr; }

    Transform* GetTransform(CFWorldNode* node) override;
    Transform* WritableTransform(CFWorldNode* node) override;
    Transform* AttachmentOffset(CFWorldNode* node) override;
    Vec4 Position(Transform* transform) override;
    void SetPosition(Transform* transform, const Vec4& position) override;
    Quaternion Rotation(Transform* transform) override;
    void SetRotation(Transform* transform, const Quaternion& rotation) override;
    Vec4 Scale(Transform* transform) override;
    void SetScale(Transform* transform, const Vec4& scale) override;
    void MarkChanged(Transform* transform) override;
    Vec4 MotionVector(CFWorldNode* node) override;
    bool BoundsCentre(CFWorldNode* node, Vec4* out) override;
    Vec4 ToLocal(CFWorldNode* node, const Vec4& point) override;

    void SyncFromTransform(CFWorldNode*, int, int, float) override {}
    void SetRotateAround(CFWorldNode*, bool) override {}

    // The node's own operations: behaviours are told and the sector re-files the node.
    void SetVisible(CFWorldNode* node, bool visible, bool recursive) override;
    bool IsVisible(CFWorldNode* node) override;
    void SetEnabled(CFWorldNode* node, bool enable, bool children) override;
    void SetEnabledAndVisible(CFWorldNode* node, bool enable, bool visible, bool withSimulation,
                              bool children) override;
    void SetFlags(CFWorldNode* node, uint32_t values, uint32_t mask, bool recursive, bool notify) override;
    bool AreRequiredSectorsLoaded(CFWorldNode* node) override;

    void MoveTowards(CFWorldNode* node, const Vec4& position, const Quaternion* rotation, float maximumVelocity,
                     float smoothing, float acceleration) override;
    // Copies the target's position (and rotation, scale) into the node's writable transform.
    void MoveToNode(CFWorldNode* node, CFWorldNode* target, bool setOrientation, bool setScale,
                    bool recursive) override;
    // Options: with children, with siblings, spare, with the replica counter, (unused). Without a parent
    // the copy joins the template's ring, or the end of another sector's root ring.
    CFWorldNode* Replicate(CFWorldNode* templ, CFWorldNode* parent, void* sector, bool atRoot, const char* nameFormat,
                           int withChildren, int withSiblings, int spare, int addCounter, int) override;
    void Delete(CFWorldNode* node) override;
    void Detach(CFWorldNode* node) override;
    void AttachToNode(CFWorldNode* node, CFWorldNode* target, uint32_t boneHash, uint32_t flags) override;
    void TakeBehaviour(CFWorldNode* target, CFWorldNode* source, CFBehaviour* behaviour) override;
    CFWorldNode* GetObservedNode(CFWorldNode* node) override;
    void SetObservedNode(CFWorldNode* node, CFWorldNode* observed) override;
    void ResetBehaviours(CFWorldNode* node, bool recursive) override;
    void RenewSerial(CFWorldNode* node, bool withChildren) override;
    void SwitchOffEffects(CFWorldNode* node, bool recursive) override;
    void SetSimulationExcluded(CFWorldNode* node, bool exclude, bool keep, bool recursive) override;

    StockTimerCounter* TimerCounter(CFWorldNode*, bool) override { return nullptr; }
    void StartTimerUpdates(CFWorldNode*) override {}
    CFAction* GetActionList(CFWorldNode*) override { return nullptr; }
    void AttachActionList(CFWorldNode*, CFAction*) override {}

    uint32_t EntityClassHash(CFWorldNode* node) override;
    bool EntityClassIsA(CFWorldNode* node, uint32_t classHash) override;
    uint8_t FirstBehaviourKind(CFWorldNode* node) override;
    CFBehaviour* FirstBehaviourOfKind(CFWorldNode* node, uint8_t kind) override;
    CFWorldNode* BehaviourNode(CFBehaviour*) override { return nullptr; }
    void BeginTransfer(CFBehaviour*) override {}
    void EndTransfer(CFBehaviour*) override {}
};

// Installs the node services above into the stock handlers' seam (start-up, main thread).
void WorldInstallStockSeam();
WorldStockNodes* GetWorldStockNodes();
