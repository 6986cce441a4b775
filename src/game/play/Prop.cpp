// The prop base: transform, view membership, pose override and animation control.
#include "game/play/Prop.h"

#include "game/play/GameEventQueue.h"
#include "game/play/ScreenViewInterface.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"
#include "kernel/qmQuaternion.h"

// A null name is stored as empty, and all three matrices start as identity, so the first
// RecomputeMatrix gives scale 1 at the origin.
Prop::Prop(const char* name, ScreenViewInterface* view) : m_view(view), m_name(name ? name : "")
{
    qmMatrix44Identity(m_rotation);
    qmMatrix44Identity(m_poseOverride);
    qmMatrix44Identity(m_savedPose);
}

Prop::~Prop() = default;

// Builds a row-translation matrix: the upper 3x3 is the rotation scaled uniformly, and the last
// column is zeroed. For example, scale 2 with identity rotation and position (1,2,3) gives
// diagonal 2,2,2,1 and bottom row (1,2,3,1).
void Prop::RecomputeMatrix()
{
    Matrix44 m = m_rotation;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            m.m[r][c] *= m_scale;
        m.m[r][3] = 0.0f;
    }
    m.m[3][0] = m_position.x, m.m[3][1] = m_position.y, m.m[3][2] = m_position.z, m.m[3][3] = 1.0f;
    SetWorldMatrix(m);
}

void Prop::SetRotation(const Matrix44& rotation)
{
    m_rotation = rotation;
    RecomputeMatrix();
}

void Prop::SetRotationFromQuaternion(const Quaternion& q)
{
    Matrix44 r;
    qmQuatToMatrixTransposed(r, q);
    SetRotation(r);
}

void Prop::RegisterWithView(ScreenViewInterface* view)
{
    // A null view leaves m_view and m_attached as they were; the view is recorded only after
    // AddProp.
    if (!view)
        return;
    view->AddProp(this);
    m_view = view;
    m_attached = true;
}

void Prop::EnsureInView(ScreenViewInterface* view)
{
    if (!view)
        return;
    view->EnsureProp(this);
    m_view = view;
    m_attached = true;
}

void Prop::Initialise(ScreenViewInterface* view)
{
    // An unbound prop gets identity rotation and unit scale. A bound one keeps the transform its
    // model already has.
    if (!IsBound())
    {
        qmMatrix44Identity(m_rotation);
        m_scale = 1.0f;
        RecomputeMatrix();
    }
    if (view)
        AttachToView(view);
}

void Prop::PlayLooping(const char* name)
{
    PlayClip(name);
    // Set after PlayClip, so -1 tells Update to restart the clip at phase 0 each time it ends.
    m_loopsLeft = -1;
}

void Prop::PlayRequest(const PropAnimationRequest& request)
{
    // The request is copied into owned storage and replaces any earlier one. Its cues are then
    // stepped by Update with the clip's phase.
    m_request = std::make_unique<PropAnimationRequest>(request);
    const bool ok = PlayClip(m_request->GetClip().c_str());
    // The completion and loop count are taken whether or not the clip started, replacing any
    // earlier completion event that was not yet posted.
    m_completion = m_request->GetCompletionEvent();
    m_loopsLeft = m_request->GetLoopCount();
    // A clip that does not exist finishes at once, so whoever waits for it is released.
    if (!ok && m_completion.IsValid())
    {
        ReturnToCurrent();
        PostCompletion();
    }
}

void Prop::FinishAnimation()
{
    // Jumps to the end and stops, then returns to the resting clip unless held, and posts the
    // completion once.
    SetAnimationPhase(1.0f);
    SetAnimationSpeed(0.0f);
    ReturnToCurrent();
    PostCompletion();
}

void Prop::SeekTimeAndHold(float seconds)
{
    SetAnimationTime(seconds);
    SetAnimationSpeed(0.0f);
}

void Prop::PlayCurrent()
{
    // Does nothing when the resting name is empty or the model lacks that clip.
    if (!m_currentAnimation.empty() && HasAnimation(m_currentAnimation.c_str()))
        PlayClip(m_currentAnimation.c_str());
}

void Prop::SetCurrentAnimation(const char* name)
{
    m_currentAnimation = name ? name : "";
    // Clears hold, so the next finished clip returns to this one. m_hold starts at 1, so a prop is
    // held until a resting clip is named.
    m_hold = 0;
}

void Prop::SetTimedEvent(const SequenceId& event, float phase)
{
    m_timedEvent = event;
    m_timedEventPhase = phase;
}

void Prop::SeekPhaseAndHold(float phase)
{
    SetAnimationPhase(phase);
    SetAnimationSpeed(0.0f);
}

void Prop::CopyPhaseFrom(PropInterface* other)
{
    if (other)
        SetAnimationPhase(other->GetAnimationPhase());
}

// Starts from the world matrix rather than m_rotation, so an orientation set straight through
// SetWorldMatrix is kept. The turn is applied on the right and the result renormalised.
void Prop::Rotate(const Vec3& axis, float angle)
{
    Matrix44 world;
    GetWorldMatrix(&world);
    Quaternion current, turn, q;
    qmMatToQuat(current, world);
    qmQuatFromAxisAngle(turn, {axis.x, axis.y, axis.z, 0.0f}, angle);
    qmQuatMultiply(q, current, turn);
    qmQuatNormalise(q, q);
    SetRotationFromQuaternion(q);
}

void Prop::ResetRotation()
{
    qmMatrix44Identity(m_rotation);
    RecomputeMatrix();
}

void Prop::SetScale(float scale)
{
    m_scale = scale;
    RecomputeMatrix();
}

void Prop::SetPosition(const Vec3& position)
{
    m_position = position;
    RecomputeMatrix();
}

// Null captures the current world matrix, so the prop stays frozen where it is for one frame.
// Clearing m_poseApplied makes the next Update save the prop's own pose afresh.
void Prop::SetPoseOverride(const Matrix44* matrix)
{
    if (matrix)
        m_poseOverride = *matrix;
    else
        GetWorldMatrix(&m_poseOverride);
    m_poseDirty = true;
    m_poseApplied = false;
    if (IsHidden())
        Show();
}

void Prop::GetWorldPosition(Vec3* out)
{
    Matrix44 m;
    GetLocalMatrix(&m);
    *out = {m.m[3][0], m.m[3][1], m.m[3][2]};
}

void Prop::Hide()
{
    if (IsBound())
        HideModel();
}

void Prop::Show()
{
    if (!IsBound())
        Initialise(m_view);
    ShowModel();
}

bool Prop::IsHidden()
{
    // Hidden if unbound, if its model is hidden, or if any prop up the m_parent chain is hidden.
    if (!IsBound() || IsModelHidden())
        return true;
    return m_parent ? m_parent->IsHidden() : false;
}

void Prop::AttachToView(ScreenViewInterface* view)
{
    // Leaves any previous view first so the prop is not listed twice, then takes the subclass's
    // rest position without rebuilding the matrix.
    Detach();
    RegisterWithView(view);
    m_position = GetRestPosition();
}

void Prop::EnsureAttached(ScreenViewInterface* view)
{
    Detach();
    EnsureInView(view);
    m_position = GetRestPosition();
}

void Prop::Detach()
{
    // m_view is kept after leaving, so Show can initialise the prop into the same view again.
    if (m_view)
        m_view->RemoveProp(this);
    m_attached = false;
}

int32_t Prop::GetNodeIdByName(const char* name)
{
    // An unbound prop gives -1. A null or empty name gives the prop's own node id.
    if (!IsBound())
        return -1;
    if (!name || !*name)
        return GetNodeId();
    return FindChildNodeId(name);
}

void Prop::GetChildPosition(Vec3* out, int32_t id)
{
    Matrix44 m;
    GetChildMatrix(&m, id);
    *out = {m.m[3][0], m.m[3][1], m.m[3][2]};
}

Vec3* Prop::GetChildPositionByName(Vec3* out, const char* name)
{
    GetChildPosition(out, GetNodeIdByName(name));
    return out;
}

void Prop::GetChildOffsetByName(Vec3* out, const char* name)
{
    GetChildOffset(out, GetNodeIdByName(name));
}

void Prop::GetBoundsCentreByName(Vec3* out, const char* name)
{
    GetNodeIdByName(name);
    GetBoundsCentre(out);
}

void Prop::GetChildMatrixByName(Matrix44* out, const char* name)
{
    GetChildMatrix(out, GetNodeIdByName(name));
}

void Prop::ReturnToCurrent()
{
    // A held prop stays on the clip that just finished.
    if (!m_hold)
        PlayCurrent();
}

void Prop::PostCompletion()
{
    if (!m_completion.IsValid())
        return;
    if (m_eventTarget)
        m_eventTarget->Raise(m_completion);
    // Cleared after raising, so FinishAnimation and Update cannot post the same completion twice.
    // With no event target, the event is dropped but still cleared.
    m_completion = kInvalidSequenceId;
}

void Prop::Update()
{
    if (m_poseDirty)
    {
        // The view may update a prop twice before it draws (its refresh runs both updates): only the first
        // saves the prop's own pose, or the override would be saved as it and stay.
        if (!m_poseApplied)
            GetWorldMatrix(&m_savedPose);
        SetWorldMatrix(m_poseOverride);
        m_poseApplied = true;
    }
    // The request's cues are stepped before the animating check, so they still advance while the
    // clip is stopped.
    if (m_request)
        m_request->Update(GetAnimationPhase());

    if (!IsAnimating())
        return;
    const float phase = GetAnimationPhase();
    // Fires on the first update at or past its phase, then disarms. For example, with phase 0.5
    // set, an update at 0.53 raises it once.
    if (m_timedEventPhase != kPropUnset && m_timedEventPhase <= phase)
    {
        if (m_eventTarget)
            m_eventTarget->Raise(m_timedEvent);
        m_timedEventPhase = kPropUnset;
    }
    // A clip that does not loop by itself is handled only once its phase reaches 1.
    if (!IsLooping() && phase < 1.0f)
        return;
    if (m_loopsLeft == 0)
        return; // stays on its last frame
    if (m_loopsLeft == -1)
    {
        SetAnimationPhase(0.0f);
        return;
    }
    // Tracing loops 3: the first end drops the count to 2 and restarts, the second to 1 and
    // restarts, and the third falls through to finish. So n plays n times, and 1 plays once.
    if (m_loopsLeft >= 2)
    {
        --m_loopsLeft;
        SetAnimationPhase(0.0f);
        return;
    }
    // Zero afterwards, so later updates leave the clip on its last frame.
    m_loopsLeft = 0;
    ReturnToCurrent();
    PostCompletion();
}

void Prop::Draw()
{
    // An override set since the last update waits for the next one.
    if (!m_poseDirty || !m_poseApplied)
        return;
    // Puts the saved own pose back after the overridden frame was drawn. Clearing both flags lets
    // the next override start fresh.
    SetWorldMatrix(m_savedPose);
    m_poseDirty = false;
    m_poseApplied = false;
}
