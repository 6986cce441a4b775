// A prop bound to a node of the current world, found by name: it moves, shows, hides and animates the
// node and sets its material values. A shared model (a node with a prop behaviour) is not touched
// itself: the prop works on a copy of it named "<name>_<n>", n from a process-wide counter from 400.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/play/Prop.h"
#include "game/play/PropAnimator.h"

class CFActorResource;

// The number the next copy of a shared model takes (never reused).
int32_t PeekPropCloneCounter();

class ModelProp : public Prop
{
  public:
    // The owner id is not used by the prop itself.
    ModelProp(int32_t ownerId, const char* nodeName, ScreenViewInterface* view);
    // A copy is deleted from the world; a node that is not one is hidden and disabled.
    ~ModelProp() override;

    // ---- Prop ----
    bool PlayClip(const char* name) override;
    float GetAnimationSpeed() const override { return m_animationSpeed; }
    bool IsBound() const override { return true; }
    void ShowModel() override;
    void HideModel() override;
    bool IsModelHidden() const override { return !m_visible; }
    void SetAnimationPhase(float phase) override;
    void SetAnimationTime(float seconds) override;
    float GetAnimationTime() override;
    bool HasValidAnimation() override;
    int32_t GetNodeId() const override;
    int32_t FindChildNodeId(const char* name) override;

    // ---- PropInterface ----
    int32_t GetKind() const override { return -1; }
    void SetAnimationSpeed(float speed) override;
    bool IsAnimating() override { return HasValidAnimation(); }
    bool HasAnimation(const char* name) override;
    float GetAnimationPhase() override;
    void GetLocalMatrix(Matrix44* out) override;
    void SetWorldMatrix(const Matrix44& matrix) override;
    // The matrix SetWorldMatrix takes: the node's place relative to its parent node, the base taken off.
    void GetWorldMatrix(Matrix44* out) override;
    void SetDrawOrder(int32_t order) override;
    void Touch() override;
    void Reattach() override { AttachToView(m_view); }
    void GetChildOffset(Vec3* out, int32_t id) override;
    void GetBoundsCentre(Vec3* out) override;
    void GetChildMatrix(Matrix44* out, int32_t id) override;
    bool IsModel() const override { return true; }
    CFWorldNode* GetNode() const override;
    void SetMaterialVector(const char* meshName, const char* parameterName, const float colour[4],
                           uint32_t index) override;

    bool IsCloned() const { return m_cloned; }
    const std::string& GetCloneSuffix() const { return m_cloneSuffix; }
    const std::string& GetNodeNameUsed() const { return m_nodeNameUsed; }
    const Vec3& GetBasePosition() const { return m_basePosition; }
    // Stands another animator in for the node's actor (tests); the prop owns it.
    void SetAnimator(std::unique_ptr<PropAnimator> animator);
    // The draw priority asked for: order + 1, at most 127.
    int32_t GetDrawOrder() const { return m_drawOrder; }
    // Puts the node where the last matrix given places it below its new parent node (after an attach);
    // unlike SetWorldMatrix it leaves the node disabled when it is.
    void PlaceUnderParent();

  protected:
    // Writes the matrix (base position added, then the parent's matrix) into the node; what hangs below the
    // node moves with it.
    void WriteNodeMatrix(CFWorldNode* node, const Matrix44& matrix);
    // The live node, or null.
    CFWorldNode* LiveNode() const;
    // The node below (or at) the prop's node whose name hash is id; null when none.
    CFWorldNode* FindNodeWithin(uint32_t id) const;
    CFActorResource* NodeActor() const;
    // The animator of the node's actor while it has animations (or the one stood in); null otherwise.
    PropAnimator* Animator();

    CFWorldNode* m_node = nullptr;
    uint32_t m_nodeHandle = 0xFFFF;
    std::unique_ptr<PropAnimator> m_animator;
    CFActorResource* m_animatorActor = nullptr; // the actor m_animator was made for
    bool m_ownAnimator = false;
    int32_t m_drawOrder = 0;
    float m_animationSpeed = 1.0f; // applied by every clip started, so set before the first
    bool m_visible = true;
    bool m_cloned = false;
    std::string m_cloneSuffix;
    std::string m_nodeNameUsed;
    // Where the copy stood when made; (0, 0, 0) for a node that is not a copy, since adding an unset base
    // would throw the node far away.
    Vec3 m_basePosition = {0.0f, 0.0f, 0.0f};
    Matrix44 m_matrix; // the last matrix given, before the base and the parent
};
