// The interface every prop is reached through: the screen view, the prop wrappers and the scenes call
// it; owners delete a prop through it.
#pragma once

#include <cstdint>
#include <memory>

#include "kernel/qmTypes.h"

class CFWorldNode;
class GameEventQueue;
class PropAnimationRequest;
class ScreenViewInterface;
class SequenceId;

// Shared between a prop and the views that list it: dead once the prop is destroyed, so a view skips
// and drops a prop that went away without leaving it.
struct PropLife
{
    bool alive = true;
};

// The unset value of positions and sizes.
constexpr float kPropUnset = 2147483648.0f;

class PropInterface
{
  public:
    PropInterface() : m_life(std::make_shared<PropLife>()) {}
    virtual ~PropInterface() { m_life->alive = false; }
    PropInterface(const PropInterface&) = delete;
    PropInterface& operator=(const PropInterface&) = delete;

    const std::shared_ptr<PropLife>& GetLife() const { return m_life; }

    virtual int32_t GetKind() const = 0;
    virtual void Initialise(ScreenViewInterface* view) = 0;

    // Animation control.
    virtual bool PlayAnimation(const char* name) = 0;
    // Plays the clip and repeats it for ever.
    virtual void PlayLooping(const char* name) = 0;
    // Keeps a copy of the request; a clip that does not exist finishes (and posts) at once.
    virtual void PlayRequest(const PropAnimationRequest& request) = 0;
    // Last frame, stopped; back to the current animation unless held; the completion event posted.
    virtual void FinishAnimation() = 0;
    virtual void SeekTimeAndHold(float seconds) = 0;
    virtual void SetAnimationSpeed(float speed) = 0;
    virtual void PlayCurrent() = 0;
    // The resting clip; clears hold.
    virtual void SetCurrentAnimation(const char* name) = 0;
    virtual void SetHold() = 0;
    // Posted once when the clip in play reaches the phase.
    virtual void SetTimedEvent(const SequenceId& event, float phase) = 0;
    virtual bool IsAnimating() = 0;
    // Where the prop's events go (not owned).
    virtual void SetEventTarget(GameEventQueue* target) = 0;
    virtual bool HasAnimation(const char* name) = 0;
    virtual void SeekPhaseAndHold(float phase) = 0;
    virtual float GetAnimationPhase() = 0;
    virtual void CopyPhaseFrom(PropInterface* other) = 0;

    // Transform. The prop's matrix is rotation x scale with the position as translation.
    virtual void Rotate(const Vec3& axis, float angle) = 0;
    virtual void SetRotationRaw(const Matrix44& rotation) = 0;
    virtual const Matrix44& GetRotation() const = 0;
    virtual void ResetRotation() = 0;
    virtual void SetScale(float scale) = 0;
    virtual float GetScale() const = 0;
    virtual void SetPosition(const Vec3& position) = 0;
    virtual const Vec3& GetPosition() const = 0;
    // Shows the matrix (null: the current world matrix) for the next frame only.
    virtual void SetPoseOverride(const Matrix44* matrix) = 0;
    virtual void GetLocalMatrix(Matrix44* out) = 0;
    virtual void SetWorldMatrix(const Matrix44& matrix) = 0;
    virtual void GetWorldMatrix(Matrix44* out) = 0;
    virtual void GetWorldPosition(Vec3* out) = 0;
    virtual void SetDrawOrder(int32_t order) = 0;
    // Marks the transform of the top of the prop's node chain changed.
    virtual void Touch() = 0;

    // Parent, visibility and the view.
    virtual PropInterface* GetParent() const = 0;
    virtual void SetParent(PropInterface* parent) = 0;
    virtual void Hide() = 0;
    virtual void Show() = 0;
    virtual bool IsHidden() = 0;
    virtual void Reattach() = 0;
    virtual void AttachToView(ScreenViewInterface* view) = 0;
    virtual void EnsureAttached(ScreenViewInterface* view) = 0;
    virtual void Detach() = 0;

    // Child nodes by id (the node's name hash; 0 or the prop's own id is the prop's node).
    virtual int32_t GetNodeIdByName(const char* name) = 0;
    virtual void GetChildPosition(Vec3* out, int32_t id) = 0;
    virtual Vec3* GetChildPositionByName(Vec3* out, const char* name) = 0;
    virtual void GetChildOffset(Vec3* out, int32_t id) = 0;
    virtual void GetChildOffsetByName(Vec3* out, const char* name) = 0;
    virtual void GetBoundsCentre(Vec3* out) = 0;
    virtual void GetBoundsCentreByName(Vec3* out, const char* name) = 0;
    virtual void GetChildMatrix(Matrix44* out, int32_t id) = 0;
    virtual void GetChildMatrixByName(Matrix44* out, const char* name) = 0;

    virtual bool IsModel() const = 0;
    // Once per frame: the pose override, the request's cues, the animation step.
    virtual void Update() = 0;
    // Puts the prop's own pose back after a frame of override.
    virtual void Draw() = 0;
    virtual CFWorldNode* GetNode() const = 0;
    // The mesh instance's four-float material parameter, both found by name hash; nothing when missing.
    virtual void SetMaterialVector(const char* meshName, const char* parameterName, const float colour[4],
                                   uint32_t index) = 0;

  private:
    std::shared_ptr<PropLife> m_life;
};
