// The tracking camera and its tracking transform.
#include "behaviours/CFBehaviourTrackingCamera.h"

#include "app/managers/DisplayManager.h"
#include "behaviours/CFBehaviourSpline.h"
#include "behaviours/CameraParameters.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "kernel/qkNameHash.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "behaviours/SplinePathTransform.h"

TrackingTransform::~TrackingTransform()
{
    // Passing nulls through SetEnds releases whichever ends are held.
    SetEnds(nullptr, nullptr);
}

void TrackingTransform::SetEnds(Transform* newFrom, Transform* newTo)
{
    // New ends are referenced before the old ones are released. Handing back an end that is
    // already held therefore never lets its count reach zero in between.
    if (newFrom)
        newFrom->AddRef(0);
    if (newTo)
        newTo->AddRef(0);
    if (from)
        from->Release(0);
    if (to)
        to->Release(0);
    from = newFrom;
    to = newTo;
}

void TrackingTransform::Recompute()
{
    // When one transform serves as both ends, it is copied outright rather than faced at itself.
    // InitialiseStage sets this up when there is no to node.
    if (from && from == to)
    {
        SetPosition(from->position);
        SetRotation(from->rotation);
        return;
    }
    // Without a to end, the pose is left as it was. Without a from end, only the facing changes
    // and the position set earlier is kept.
    if (!to)
        return;
    if (from)
        SetPositionFacing(from->position, to->position, roll);
    else
        SetFacing(to->position, roll);
}

CFBehaviourTrackingCamera::CFBehaviourTrackingCamera(CFWorldNode* owner) : CFBehaviourCamera(owner)
{
    SetPhaseFlags(0x1, 0x1);
}

CFBehaviourTrackingCamera::~CFBehaviourTrackingCamera()
{
    // Cleared before the release below, so the camera base is left holding no pointer to the
    // released tracking transform.
    if (followed == tracking)
        followed = nullptr;
    // The path transforms hold the references EndFor created, and tracking holds the one from its
    // new.
    for (Transform* t : {static_cast<Transform*>(fromPath), fromBone, static_cast<Transform*>(toPath), toBone,
                         static_cast<Transform*>(tracking)})
        if (t)
            t->Release(0);
    if (overrideClass)
        overrideClass->Release();
}

void CFBehaviourTrackingCamera::ApplyParameters(CFEntityClass* entityClass, void* context)
{
    CFBehaviourCamera::ApplyParameters(entityClass, context);
    CFEntityClass* own = node && node->data ? node->EntityClass() : nullptr;
    // A hash of a fixed class name. parametersOfType is true when the node's own class is that
    // class or derives from it.
    const uint32_t type = qkNameHash("RevovorIzedoDeverizaVizovu");
    parametersOfType = own && (own->classHash == type || own->IsA(type));
}

Transform* CFBehaviourTrackingCamera::EndFor(CFWorldNode* endNode, SplinePathTransform** path, CFEntityClass* params)
{
    if (!endNode || !endNode->data)
        return nullptr;
    // A spline on the end node gives a new path transform along it, starting at time 0. Its
    // parameters default to mode 1 and speed 1, with one pass unless UseLoopCount asks for
    // LoopCount (default 2).
    if (CFBehaviour* spline = endNode->FirstBehaviourOfKind(BK_SPLINE))
        if (auto* p = new SplinePathTransform())
        {
            p->spline = static_cast<CFBehaviourSpline*>(spline);
            p->evaluationMode = CameraParamUInt(params, "PathMode", 1);
            p->speed = CameraParamFloat(params, "PathSpeed", 1.0f);
            p->loopMode = CameraParamBool(params, "UseLoopCount", false) ? CameraParamUInt(params, "LoopCount", 2) : 1;
            p->smoothRotation = 1;
            p->SetTime(0.0f);
            *path = p; // the new transform's reference is the behaviour's
            return p;
        }
    // Bone ends wait for the prop's bone transforms; the node's own transform stands in.
    return endNode->CommittedTransform();
}

void CFBehaviourTrackingCamera::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviourCamera::InitialiseStage(world, stage);
    // Only stage 0 builds the transform, and only once: a tracking transform that already exists
    // stops a repeat.
    if (stage != 0 || !node || !node->data || tracking)
        return;
    tracking = new TrackingTransform();
    if (!tracking)
        return;
    CFEntityClass* params = CameraParameterSource(this);
    // With no world given, the node's own world is searched. A zero hash or no world finds no end.
    CFMode_World* w = world ? world : node->World();
    auto find = [&](const char* name) -> CFWorldNode*
    {
        const uint32_t hash = CameraParamNodeHash(params, name);
        return hash && w ? w->FindNode(hash, nullptr, node, 0) : nullptr;
    };
    fromNode = find("FromNode");
    CFWorldNode* toNode = find("ToNode");
    Transform* from = EndFor(fromNode, &fromPath, params);
    Transform* to = EndFor(toNode, &toPath, params);
    // With no from end, the camera node's own transform stands in and the tracking transform
    // starts at its position. If there is no to end either, to falls back to from and Recompute
    // copies it.
    if (!from)
    {
        from = node->CommittedTransform();
        if (from)
            tracking->SetPosition(from->position);
    }
    if (!to)
        to = from;
    tracking->SetEnds(from, to);
    tracking->Recompute();
    followed = tracking;
    Transform*& pending = node->PendingTransform();
    // tracking keeps the reference from new; this second reference belongs to the pending slot,
    // whose previous transform is released.
    tracking->AddRef(0); // the node's reference
    if (pending)
        pending->Release(0);
    pending = tracking;
    tracking->flags |= 0x800;
    SyncPose();
}

void CFBehaviourTrackingCamera::Update()
{
    // An override class set by actions wins over the usual parameter source.
    CFEntityClass* params = overrideClass ? overrideClass : CameraParameterSource(this);
    float t;
    BehaviourTimerCounter* timer = nullptr;
    // UseNodeTimer reads the timer counter on the from path's spline node. Without that path or
    // counter, the camera's own clock is used.
    if (CameraParamBool(params, "UseNodeTimer", false) && fromPath && fromPath->spline && fromPath->spline->node &&
        fromPath->spline->node->data)
        timer = static_cast<BehaviourTimerCounter*>(fromPath->spline->node->FirstBehaviourOfKind(BK_TIMER_COUNTER));
    if (timer)
        t = timer->values.timer;
    else
    {
        // The own clock accumulates frame time: 0.5 plus a 0.016 frame gives 0.516.
        clock += FrameDeltaTime;
        t = clock;
    }
    // Both paths are driven by the same time, and the roll follows the from path.
    if (fromPath)
        fromPath->SetTime(t);
    if (toPath)
        toPath->SetTime(t);
    if (tracking)
    {
        if (fromPath)
            tracking->roll = fromPath->roll;
        tracking->Recompute();
    }
}
