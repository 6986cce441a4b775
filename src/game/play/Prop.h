// The prop base: its own transform, its place in a screen view, the one-frame pose override and the
// animation controller (current clip, loop count, completion and timed events, the clip request).
// What touches a model (nodes, clips, visibility) is the subclass's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/core/SequenceId.h"
#include "game/play/PropAnimationRequest.h"
#include "game/play/PropInterface.h"

class Prop : public PropInterface
{
  public:
    explicit Prop(const char* name, ScreenViewInterface* view);
    ~Prop() override;

    // ---- what the subclass supplies ----
    // Starts the clip; false without an animated model or such a clip.
    virtual bool PlayClip(const char* name) = 0;
    virtual float GetAnimationSpeed() const = 0;
    // A prop that repeats its clip by itself skips the loop count.
    virtual bool IsLooping() const { return false; }
    virtual void SetRotation(const Matrix44& rotation);
    virtual void SetRotationFromQuaternion(const Quaternion& q);
    // Bound to a model: Initialise leaves the transform alone and Show and Hide reach the model.
    virtual bool IsBound() const = 0;
    virtual void ShowModel() = 0;
    virtual void HideModel() = 0;
    virtual bool IsModelHidden() const = 0;
    virtual void SetAnimationPhase(float phase) = 0;
    virtual void SetAnimationTime(float seconds) = 0;
    virtual float GetAnimationTime() = 0;
    virtual bool HasValidAnimation() = 0;
    virtual void RegisterWithView(ScreenViewInterface* view);
    virtual void EnsureInView(ScreenViewInterface* view);
    virtual int32_t GetNodeId() const = 0;
    // The id of the child node of that name; -1 when none.
    virtual int32_t FindChildNodeId(const char* name) = 0;
    virtual Vec3 GetRestPosition() const { return {0.0f, 0.0f, 0.0f}; }

    // ---- PropInterface: what the base does ----
    void Initialise(ScreenViewInterface* view) override;
    bool PlayAnimation(const char* name) override { return PlayClip(name); }
    void PlayLooping(const char* name) override;
    void PlayRequest(const PropAnimationRequest& request) override;
    void FinishAnimation() override;
    void SeekTimeAndHold(float seconds) override;
    void PlayCurrent() override;
    void SetCurrentAnimation(const char* name) override;
    void SetHold() override { m_hold = 1; }
    void SetTimedEvent(const SequenceId& event, float phase) override;
    void SetEventTarget(GameEventQueue* target) override { m_eventTarget = target; }
    void SeekPhaseAndHold(float phase) override;
    void CopyPhaseFrom(PropInterface* other) override;
    void Rotate(const Vec3& axis, float angle) override;
    void SetRotationRaw(const Matrix44& rotation) override { m_rotation = rotation; }
    const Matrix44& GetRotation() const override { return m_rotation; }
    void ResetRotation() override;
    void SetScale(float scale) override;
    float GetScale() const override { return m_scale; }
    void SetPosition(const Vec3& position) override;
    const Vec3& GetPosition() const override { return m_position; }
    void SetPoseOverride(const Matrix44* matrix) override;
    void GetWorldPosition(Vec3* out) override;
    PropInterface* GetParent() const override { return m_parent; }
    void SetParent(PropInterface* parent) override { m_parent = parent; }
    void Hide() override;
    void Show() override;
    bool IsHidden() override;
    void AttachToView(ScreenViewInterface* view) override;
    void EnsureAttached(ScreenViewInterface* view) override;
    void Detach() override;
    int32_t GetNodeIdByName(const char* name) override;
    void GetChildPosition(Vec3* out, int32_t id) override;
    Vec3* GetChildPositionByName(Vec3* out, const char* name) override;
    void GetChildOffsetByName(Vec3* out, const char* name) override;
    void GetBoundsCentreByName(Vec3* out, const char* name) override;
    void GetChildMatrixByName(Matrix44* out, const char* name) override;
    void Update() override;
    void Draw() override;

    const std::string& GetName() const { return m_name; }
    ScreenViewInterface* GetView() const { return m_view; }
    bool IsAttached() const { return m_attached; }
    const std::string& GetCurrentAnimationName() const { return m_currentAnimation; }
    bool IsHeld() const { return m_hold != 0; }
    int32_t GetLoopsLeft() const { return m_loopsLeft; }
    const PropAnimationRequest* GetRequest() const { return m_request.get(); }

  protected:
    // Rotation x scale with the position, handed to SetWorldMatrix.
    void RecomputeMatrix();
    // Unless held, the current animation plays again.
    void ReturnToCurrent();
    // Posts the completion event once.
    void PostCompletion();

    GameEventQueue* m_eventTarget = nullptr;
    SequenceId m_completion{kInvalidSequenceValue};
    ScreenViewInterface* m_view = nullptr;
    bool m_attached = false;
    std::string m_name;
    std::unique_ptr<PropAnimationRequest> m_request;
    PropInterface* m_parent = nullptr;
    Vec3 m_position = {0.0f, 0.0f, 0.0f};
    float m_scale = 1.0f;
    Matrix44 m_rotation;
    Matrix44 m_poseOverride;
    Matrix44 m_savedPose;
    bool m_poseDirty = false;
    bool m_poseApplied = false; // the override is on the model and the own pose saved
    std::string m_currentAnimation = "Idle";
    SequenceId m_timedEvent{kInvalidSequenceValue};
    float m_timedEventPhase = kPropUnset;
    int32_t m_hold = 1;
    int32_t m_loopsLeft = 0;
};
