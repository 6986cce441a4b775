// Node transform and placement actions: move, turn, scale, orient, look at, follow, place, copy, show.
#include <cmath>
#include <iterator>

#include "kernel/qmInterpolation.h"
#include "kernel/qmQuaternion.h"
#include "registry/stock/StockEntry.h"

namespace
{

// pi/180. RotateNode turns its degree parameters into radians with it.
constexpr float kDegreesToRadians = 0.017453292f;

// KEY registers a field under its kind with the plain description. BIT registers a single bit of a
// flag word, named by its description.
#define KEY(P, m, kind, key) STOCK_PARAM_KEY(P, m, kind, kDescPlain, key)
#define BIT(P, m, desc, key) STOCK_PARAM_KEY(P, m, PK_FLAG_BIT, desc, key)

struct MoveNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faMoveNode";
    static constexpr uint32_t kLayout = 0x9BD4E59E;
    NodeReference m_node{};
    // An offset added to the node's position. With m_localSpace it is first turned by the node's
    // rotation, and with m_perSecond it is scaled by the frame step.
    StockVector m_vector{0, 0, 0, 1};
    uint8_t m_localSpace = 0;
    uint8_t m_perSecond = 0;
};
STOCK_CLASS(MoveNodeP, KEY(MoveNodeP, m_node, PK_NODE, 0xF2B386B3),
            KEY(MoveNodeP, m_vector, PK_VECTOR3, 0xEC729EF5),
            KEY(MoveNodeP, m_localSpace, PK_BYTE, 0x781C2AA8),
            KEY(MoveNodeP, m_perSecond, PK_BYTE, 0xB184AAC2))

struct RotateNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faRotateNode";
    static constexpr uint32_t kLayout = 0x27CECD47;
    NodeReference m_node{};
    StockVector m_rotation{0, 0, 0, 1};
    uint8_t m_localAxis = 0;
    // Any nonzero value makes RotateNode call SetRotateAround with true.
    uint32_t m_rotateAround = 1;
};
STOCK_CLASS(RotateNodeP, KEY(RotateNodeP, m_node, PK_NODE, 0xF2B386B3),
            KEY(RotateNodeP, m_rotation, PK_VECTOR3, 0xF2435E5F),
            KEY(RotateNodeP, m_localAxis, PK_BYTE, 0x879DEE18),
            KEY(RotateNodeP, m_rotateAround, PK_ENUM, 0xCE9DEE0C))

struct ScaleNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faScaleNode";
    static constexpr uint32_t kLayout = 0x8F277BA6;
    NodeReference m_nodeName{};
    float m_scaleX = 1;
    float m_scaleY = 1;
    float m_scaleZ = 1;
    // A nonzero value multiplies the given factors by the current scale instead of replacing it.
    uint8_t m_relative = 0;
};
STOCK_CLASS(ScaleNodeP, KEY(ScaleNodeP, m_nodeName, PK_NODE, 0x407CAFA7),
            KEY(ScaleNodeP, m_scaleX, PK_FLOAT, 0x837165EE), KEY(ScaleNodeP, m_scaleY, PK_FLOAT, 0x87B07859),
            KEY(ScaleNodeP, m_scaleZ, PK_FLOAT, 0x8AF35E80), KEY(ScaleNodeP, m_relative, PK_BYTE, 0x139E8690))

struct SetNodeOrientationP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetNodeOrientation";
    static constexpr uint32_t kLayout = 0xCE12D87F;
    NodeReference m_node{};
    // The direction that SetNodeOrientation turns the Y axis onto. It is normalised in place, so
    // the stored vector becomes unit length after the first run.
    StockVector m_orientation{0, 0, 0, 1};
};
STOCK_CLASS(SetNodeOrientationP, KEY(SetNodeOrientationP, m_node, PK_NODE, 0xF2B386B3),
            KEY(SetNodeOrientationP, m_orientation, PK_VECTOR3, 0xD028F5CA))

struct LookAtP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetNodeToLookAt";
    static constexpr uint32_t kLayout = 0x9A9D2691;
    NodeReference m_source{};
    NodeReference m_target{};
    uint32_t m_style = 0;
    // Created in Bind, reused across binds, and destroyed only in Detach.
    AlterValue* m_property = nullptr;
    // The source's observed node as LookAt found it on its first run after a bind; it sets where
    // the turn starts.
    CFWorldNode* m_oldNode = nullptr;

    void InitParams()
    {
        // Data is reset to defaults while the two runtime fields survive, so a reset neither leaks
        // the alter value nor loses the saved node.
        AlterValue* property = m_property; // owned from bind to detach
        CFWorldNode* old = m_oldNode;
        *this = LookAtP{};
        m_property = property;
        m_oldNode = old;
    }

    static void KeepOwnState(const LookAtP& before, LookAtP& after)
    {
        // Carries the same two runtime fields across a parameter rewrite, for the same reason as
        // InitParams.
        after.m_property = before.m_property;
        after.m_oldNode = before.m_oldNode;
    }

    template <class E> static void Bind(E& entry, CFMode_World*, CFWorldNode*)
    {
        LookAtP& p = entry.m_params;
        StockAlterServices* a = W().alters;
        if (!a || !W().world)
            return;
        // The alter value is created only once and then reused by later binds.
        if (!p.m_property)
            p.m_property = a->Create();
        if (!p.m_property)
            return;
        const float rate = W().world->DisplayFrameRate();
        // For example, 30 initial repeats at a rate of 60 give 0.5. A rate of 0 gives a duration
        // of 0.
        const float duration = rate > 0.0f ? static_cast<float>(entry.m_initialRepeats) / rate : 0.0f;
        // The value animates from 0 to 1 and serves LookAt as its slerp fraction.
        a->FromTo(p.m_property, 0.0f, 1.0f, duration, 0.0f, p.m_style, 0, false);
        // The action keeps running until LookAt itself sets ACTION_DONE.
        entry.m_flags |= ACTION_REPEAT_FOREVER;
        // Cleared so that the next LookAt run captures the observed node again.
        p.m_oldNode = nullptr;
    }

    template <class E> static void Detach(E& entry)
    {
        LookAtP& p = entry.m_params;
        if (p.m_property && W().alters)
        {
            W().alters->Stop(p.m_property);
            W().alters->Destroy(p.m_property);
        }
        // Cleared even without alter services, so the next Bind creates a new value.
        p.m_property = nullptr;
    }
};
STOCK_CLASS(LookAtP, KEY(LookAtP, m_source, PK_NODE, 0xE61B2592), KEY(LookAtP, m_target, PK_NODE, 0xFE701D84),
            KEY(LookAtP, m_style, PK_ENUM, 0x00330205), KEY(LookAtP, m_property, PK_POINTER, 0xAEDD83CF),
            KEY(LookAtP, m_oldNode, PK_POINTER, 0x9DAFF5B3))

struct FollowNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faFollowNode";
    static constexpr uint32_t kLayout = 0x3B095B95;
    NodeReference m_node{};
    NodeReference m_followTarget{};
    // FollowNode hands smoothing, acceleration and maximum velocity to MoveTowards unchanged.
    float m_smoothing = 0.5f;
    float m_acceleration = 10;
    float m_maximumVelocity = 1000;
    uint8_t m_followOrientation = 0;
};
STOCK_CLASS(FollowNodeP, KEY(FollowNodeP, m_node, PK_NODE, 0xF2B386B3),
            KEY(FollowNodeP, m_followTarget, PK_NODE, 0x9DFAC4B1),
            KEY(FollowNodeP, m_smoothing, PK_FLOAT, 0x20B7399E),
            KEY(FollowNodeP, m_acceleration, PK_FLOAT, 0x4095208D),
            KEY(FollowNodeP, m_maximumVelocity, PK_FLOAT, 0x74FE793C),
            KEY(FollowNodeP, m_followOrientation, PK_BYTE, 0x68EBC4F8))

struct FollowSplineP
{
    using Base = CFAction;
    static constexpr const char* kName = "faFollowSpline";
    static constexpr uint32_t kLayout = 0xC8DA724E;
    NodeReference m_spline{};
    NodeReference m_node{};
    // Bits: 0x1 follows by distance travelled; 0x2 uses the spline node's timer, and 0x4 starts
    // it; 0x8 uses the follower's timer, and 0x10 starts it; 0x20 orients along the tangent; 0x40
    // keeps the tangent unflipped.
    uint32_t m_followFlags = 0x2;
    float m_trackingSpeed = 1000;
    // 0, 1 or 2 select the finish test in FollowSpline; distance mode forces 0.
    uint32_t m_evalMode = 1;
    // Only 1 enables the finish test, and only for forever-repeating entries.
    uint32_t m_loopMode = 2;
    float m_initialOffset = 0;
    float m_maximumVelocity = 0;
    // Accumulates distance or time between runs, and is reset to 0 when the follow finishes.
    float m_progress = 0;
    uint8_t m_reserved = 0;

    void InitParams()
    {
        // Bits above 0x7F are kept and the seven known bits reset to 0x2 alone. For example, 0x1A5
        // becomes 0x182.
        const uint32_t flags = (m_followFlags & ~0x7Fu) | 0x2u;
        *this = FollowSplineP{};
        m_followFlags = flags;
    }
};
// The flag word is registered whole and then bit by bit, once for each of its seven bits.
STOCK_CLASS(FollowSplineP, KEY(FollowSplineP, m_spline, PK_NODE, 0x0103D274),
            KEY(FollowSplineP, m_node, PK_NODE, 0xF2B386B3),
            KEY(FollowSplineP, m_followFlags, PK_FLAG_WORD, 0xC90940AC),
            BIT(FollowSplineP, m_followFlags, kDescBit1, 0x76FBEAA9),
            BIT(FollowSplineP, m_followFlags, kDescBit2, 0xEDC25E4F),
            BIT(FollowSplineP, m_followFlags, kDescBit4, 0xA50F41D3),
            BIT(FollowSplineP, m_followFlags, kDescBit8, 0x6AA202F4),
            BIT(FollowSplineP, m_followFlags, kDescBit10, 0x2F2873EE),
            BIT(FollowSplineP, m_followFlags, kDescBit20, 0x66E40687),
            BIT(FollowSplineP, m_followFlags, kDescBit40, 0xA0E4EDC4),
            KEY(FollowSplineP, m_trackingSpeed, PK_FLOAT, 0xEDE56387),
            KEY(FollowSplineP, m_evalMode, PK_ENUM, 0xEF521425),
            KEY(FollowSplineP, m_loopMode, PK_ENUM, 0xDB1C3FB3),
            KEY(FollowSplineP, m_initialOffset, PK_FLOAT, 0x919478E9),
            KEY(FollowSplineP, m_maximumVelocity, PK_FLOAT, 0x74FE793C),
            KEY(FollowSplineP, m_progress, PK_FLOAT, 0x450F6B34),
            KEY(FollowSplineP, m_reserved, PK_BYTE, 0x25CAF554))

struct PlaceNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faPlaceNode";
    static constexpr uint32_t kLayout = 0xAC7C237D;
    NodeReference m_placeNode{};
    NodeReference m_targetNode{};
    uint8_t m_setOrientation = 0;
    uint8_t m_setScale = 0;
    uint8_t m_recursive = 0;
};
STOCK_CLASS(PlaceNodeP, KEY(PlaceNodeP, m_placeNode, PK_NODE, 0xB379F442),
            KEY(PlaceNodeP, m_targetNode, PK_NODE, 0xAF3B835A),
            KEY(PlaceNodeP, m_setOrientation, PK_BYTE, 0xC4E6C706),
            KEY(PlaceNodeP, m_setScale, PK_BYTE, 0xE94ECB05),
            KEY(PlaceNodeP, m_recursive, PK_BYTE, 0x51FDBF50))

struct ReplicateNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faReplicateNode";
    static constexpr uint32_t kLayout = 0xC53259C0;
    NodeReference m_template{};
    NodeReference m_parent{};
    NodeReference m_sector{};
    NodeReference m_copy{};
};
STOCK_CLASS(ReplicateNodeP, KEY(ReplicateNodeP, m_template, PK_NODE, 0x37AA6FF1),
            KEY(ReplicateNodeP, m_parent, PK_NODE, 0x69C26DEB),
            STOCK_PARAM_KEY(ReplicateNodeP, m_sector, PK_NODE, kDescSector, 0x9BFAA66D),
            KEY(ReplicateNodeP, m_copy, PK_NODE, 0x646A32DA))

struct ShowNodeP
{
    using Base = CFAction;
    static constexpr const char* kName = "faShowNode";
    static constexpr uint32_t kLayout = 0x2CC3E663;
    NodeReference m_nodeName{};
    // Bit 1 gives SetVisible's first flag and bit 2 its second.
    uint32_t m_showFlags = 0;

    void InitParams()
    {
        // Bits 1 and 2 are cleared and higher bits kept; for example, 0x7 becomes 0x4.
        const uint32_t flags = m_showFlags & ~3u;
        *this = ShowNodeP{};
        m_showFlags = flags;
    }
};
STOCK_CLASS(ShowNodeP, KEY(ShowNodeP, m_nodeName, PK_NODE, 0x407CAFA7),
            KEY(ShowNodeP, m_showFlags, PK_FLAG_WORD, 0x78C753AE),
            BIT(ShowNodeP, m_showFlags, kDescBit1, 0xB6F72AA6),
            BIT(ShowNodeP, m_showFlags, kDescBit2, 0xC3A278F5))

struct ShowGroupP
{
    using Base = CFAction;
    static constexpr const char* kName = "faShowGroup";
    static constexpr uint32_t kLayout = 0x597147B2;
    NodeReference m_groupName{};
    uint8_t m_visible = 0;
};
STOCK_CLASS(ShowGroupP, KEY(ShowGroupP, m_groupName, PK_NODE, 0xC56BA41E),
            KEY(ShowGroupP, m_visible, PK_BYTE, 0xD6BFCB92))

struct TransferNodeRefsP
{
    using Base = CFAction;
    static constexpr const char* kName = "faTransferNodeRefs";
    static constexpr uint32_t kLayout = 0xBC1921D3;
    NodeReference m_sourceNode{};
    NodeReference m_targetNode{};
};
STOCK_CLASS(TransferNodeRefsP, KEY(TransferNodeRefsP, m_sourceNode, PK_NODE, 0x0C7A6EC7),
            KEY(TransferNodeRefsP, m_targetNode, PK_NODE, 0xAF3B835A))

struct SetUserFlagP
{
    using Base = CFAction;
    static constexpr const char* kName = "faSetUserFlag";
    static constexpr uint32_t kLayout = 0x9B805FF7;
    NodeReference m_node{};
    // A bit index, of which only the low five bits count.
    uint32_t m_flag = 0;
    uint8_t m_value = 0;
};
STOCK_CLASS(SetUserFlagP, KEY(SetUserFlagP, m_node, PK_NODE, 0xF2B386B3),
            KEY(SetUserFlagP, m_flag, PK_ENUM, 0x978F302B), KEY(SetUserFlagP, m_value, PK_BYTE, 0x6D76D26C))

// --- Handlers ---------------------------------------------------------------------------------------

int MoveNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(MoveNodeP, e);
    CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e));
    if (!node)
        return 0;
    StockNodeServices* n = W().nodes;
    // Without a writable transform nothing moves.
    Transform* writable = n->WritableTransform(node);
    if (!writable)
        return 0;
    Vec4 offset = p.m_vector.ToVec4();
    if (p.m_localSpace)
    {
        // The node's first transform turns the offset, even when the second one is written.
        Transform* first = n->GetTransform(node);
        const Quaternion rotation = first ? n->Rotation(first) : Quaternion{0, 0, 0, 1};
        const Vec4 local = offset;
        // The rotation reads from a copy, so its input is not the vector it writes.
        qmQuatRotateVector(offset, rotation, local);
    }
    if (p.m_perSecond)
    {
        // For example, a vector of (0, 0, 10) with a step of 0.02 moves 0.2 along Z on this run.
        const float step = W().world->FrameTimeStep();
        offset.x *= step;
        offset.y *= step;
        offset.z *= step;
    }
    // The attachment offset, when the node has one, is what moves; otherwise the writable
    // transform does.
    Transform* target = n->AttachmentOffset(node);
    if (!target)
        target = writable;
    Vec4 position = n->Position(target);
    position.x += offset.x;
    position.y += offset.y;
    position.z += offset.z;
    n->SetPosition(target, position);
    // Passes the squared length of the move, so an offset of (3, 4, 0) sends 25.
    n->SyncFromTransform(node, 1, 0, offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
    // The writable transform is marked even when the attachment offset was the one written.
    n->MarkChanged(writable);
    return 0;
}

int RotateNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(RotateNodeP, e);
    CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e));
    StockNodeServices* n = W().nodes;
    Transform* t = node ? n->WritableTransform(node) : nullptr;
    if (!t)
        return 0;
    Quaternion delta;
    // Degrees go in, in YXZ order. For example, (0, 90, 0) gives a quarter turn about Y, 1.5708
    // radians.
    qmQuatFromEulerYXZ(delta, p.m_rotation.x * kDegreesToRadians, p.m_rotation.y * kDegreesToRadians,
                       p.m_rotation.z * kDegreesToRadians);
    const Quaternion current = n->Rotation(t);
    Quaternion turned;
    // The local and world modes differ only in operand order in the product.
    if (p.m_localAxis)
        qmQuatMultiply(turned, delta, current);
    else
        qmQuatMultiply(turned, current, delta);
    Quaternion unit;
    // Renormalised because repeated products drift from unit length.
    qmQuatNormaliseFast(unit, turned);
    n->SetRotation(t, unit);
    n->SetRotateAround(node, p.m_rotateAround != 0);
    // The flag pair differs from MoveNode's (1, 0, squared distance), and -1 stands where MoveNode
    // passes the distance.
    n->SyncFromTransform(node, 0, 1, -1.0f);
    n->MarkChanged(t);
    return 0;
}

int ScaleNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ScaleNodeP, e);
    CFWorldNode* node = StockResolve(p.m_nodeName, StockContextNode(e));
    StockNodeServices* n = W().nodes;
    Transform* t = node ? n->WritableTransform(node) : nullptr;
    if (!t)
        return 0;
    Vec4 scale{p.m_scaleX, p.m_scaleY, p.m_scaleZ, 1.0f};
    if (p.m_relative)
    {
        // For example, a current scale of (2, 2, 2) with factors (1.5, 1, 1) gives (3, 2, 2).
        const Vec4 current = n->Scale(t);
        scale.x *= current.x;
        scale.y *= current.y;
        scale.z *= current.z;
    }
    n->SetScale(t, scale);
    return 0;
}

// The rotation that turns the Y axis onto the direction (normalised here; zero stays zero).
Quaternion FromYAxisTo(Vec4 direction, const Vec4* up)
{
    // A vector shorter than QM_SMALL, zero included, goes to qmQuatFromYAxisTo unnormalised.
    const float length =
        std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    if (length >= QM_SMALL)
    {
        direction.x /= length;
        direction.y /= length;
        direction.z /= length;
    }
    Quaternion q;
    qmQuatFromYAxisTo(q, direction, up);
    return q;
}

int SetNodeOrientation(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetNodeOrientationP, e);
    CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e));
    StockNodeServices* n = W().nodes;
    Transform* t = node ? n->WritableTransform(node) : nullptr;
    if (!t)
        return 0;
    // A reference, so normalising below rewrites the stored parameter.
    StockVector& d = p.m_orientation;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (length >= QM_SMALL)
    {
        d.x /= length;
        d.y /= length;
        d.z /= length;
    }
    // Turning the Y axis onto itself is no turn; the kernel's fixed straight-up answer is a quarter turn
    // about X, which would tip a node told to stay upright.
    Quaternion unit = {0, 0, 0, 1};
    // For example, (0, 5, 0) becomes (0, 1, 0) and keeps the identity. A zero vector has y equal
    // to 0 and so goes to the kernel call.
    if (d.y <= 0.9999f)
    {
        Quaternion q;
        qmQuatFromYAxisTo(q, d.ToVec4(), nullptr);
        qmQuatNormaliseFast(unit, q);
    }
    n->SetRotation(t, unit);
    n->SyncFromTransform(node, 0, 1, -1.0f);
    n->MarkChanged(t);
    return 0;
}

int LookAt(CFActionListEntry* e)
{
    // The cast reaches the entry's flags and OnBind as well as its parameters.
    auto* entry = static_cast<LookAtPEntry*>(e);
    auto& p = entry->m_params;
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* source = StockResolve(p.m_source, ctx);
    if (!source)
        return 0;
    StockNodeServices* n = W().nodes;
    CFWorldNode* target = StockResolve(p.m_target, ctx);
    // Runs on the first call after a bind. If the source had no observed node, m_oldNode stays
    // null and the clearing repeats on each run.
    if (!p.m_oldNode)
    {
        p.m_oldNode = n->GetObservedNode(source);
        n->SetObservedNode(source, nullptr);
    }
    StockAlterServices* a = W().alters;
    if (!target || !a || !p.m_property)
        return 0;
    // The turn advances by one frame step on each run.
    a->Update(p.m_property, W().world->FrameTimeStep());
    if (!a->Running(p.m_property))
    {
        // Once finished, the source observes the target and Bind runs again, which resets the
        // alter value and clears m_oldNode.
        entry->m_flags |= ACTION_DONE;
        n->SetObservedNode(source, target);
        entry->OnBind(W().world->GetWorld(e->m_context), ctx); // armed for the next run
        return 0;
    }
    Transform* sourceTransform = n->GetTransform(source);
    Transform* targetTransform = n->GetTransform(target);
    Transform* writable = n->WritableTransform(source);
    if (!sourceTransform || !targetTransform || !writable)
        return 0;
    const Vec4 from = n->Position(sourceTransform);
    Quaternion start = n->Rotation(sourceTransform);
    // With a saved old node, the turn starts from the direction away from that node rather than
    // from the current rotation.
    if (Transform* oldTransform = p.m_oldNode ? n->GetTransform(p.m_oldNode) : nullptr)
    {
        const Vec4 old = n->Position(oldTransform);
        start = FromYAxisTo({from.x - old.x, from.y - old.y, from.z - old.z, 0}, nullptr);
    }
    const Vec4 to = n->Position(targetTransform);
    // The end rotation turns Y onto the vector from the target to the source.
    const Quaternion end = FromYAxisTo({from.x - to.x, from.y - to.y, from.z - to.z, 0}, nullptr);
    Quaternion blend, unit;
    // The fraction comes from the alter value, so 0.5 is halfway from start to end.
    qmQuatSlerpPoly(blend, start, end, a->Value(p.m_property));
    qmQuatNormalise(unit, blend);
    n->SetRotation(writable, unit);
    return 0;
}

int FollowNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(FollowNodeP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* follower = StockResolve(p.m_node, ctx);
    CFWorldNode* target = StockResolve(p.m_followTarget, ctx);
    Transform* t = target ? W().nodes->GetTransform(target) : nullptr;
    // Nothing happens unless both nodes resolve and the target has a transform.
    if (!follower || !t)
        return 0;
    const Quaternion rotation = W().nodes->Rotation(t);
    W().nodes->MoveTowards(follower, W().nodes->Position(t), p.m_followOrientation ? &rotation : nullptr,
                           p.m_maximumVelocity, p.m_smoothing, p.m_acceleration);
    return 0;
}

int FollowSpline(CFActionListEntry* e)
{
    auto* entry = static_cast<FollowSplinePEntry*>(e);
    auto& p = entry->m_params;
    CFWorldNode* ctx = StockContextNode(e);
    CFBehaviour* spline = StockFindBehaviour(p.m_spline, kKindSpline, ctx);
    CFWorldNode* follower = StockResolve(p.m_node, ctx);
    StockSplineServices* sp = W().splines;
    // Once ACTION_DONE is set, later runs do nothing.
    if (!spline || !follower || !sp || (entry->m_flags & ACTION_DONE))
        return 0;
    StockNodeServices* n = W().nodes;
    const uint32_t flags = p.m_followFlags;
    float t;
    uint32_t mode = p.m_evalMode;
    if (flags & 0x1)
    {
        const Vec4 motion = n->MotionVector(follower);
        // For example, moves of 3 and then 4 leave t at 7, and distance mode is never scaled by
        // tracking speed.
        p.m_progress += std::sqrt(motion.x * motion.x + motion.y * motion.y + motion.z * motion.z);
        t = p.m_progress;
        mode = 0;
    }
    else
    {
        if (flags & 0x2)
        {
            CFWorldNode* splineNode = n->BehaviourNode(spline);
            // Timer starts are requested on each run while their bit is set.
            if (flags & 0x4)
                SetNodeTimerRunning(splineNode, true);
            t = GetTimerValue(splineNode);
        }
        else if (flags & 0x8)
        {
            if (flags & 0x10)
                SetNodeTimerRunning(follower, true);
            t = GetTimerValue(follower);
        }
        else
        {
            p.m_progress += W().world->FrameTimeStep();
            t = p.m_progress;
        }
        // For example, a timer value of 2 with the default speed of 1000 gives 2000.
        t *= p.m_trackingSpeed;
    }
    // The offset is added in every mode, distance mode included.
    t += p.m_initialOffset;

    Vec4 position{0, 0, 0, 1};
    Vec4 tangent{0, 0, 0, 0};
    const bool orient = (flags & 0x20) != 0;
    sp->Evaluate(spline, &position, t, mode, p.m_loopMode, orient ? &tangent : nullptr);
    Quaternion rotation{0, 0, 0, 1};
    if (orient)
    {
        if (!(flags & 0x40))
            tangent = {-tangent.x, -tangent.y, -tangent.z, tangent.w};
        const Vec4 up{0, 1, 0, 0};
        qmQuatFromYAxisTo(rotation, tangent, &up);
    }
    if ((entry->m_flags & ACTION_REPEAT_FOREVER) && p.m_loopMode == 1)
    {
        bool finished = false;
        // For example, mode 1 on a spline of duration 4 finishes once t reaches 4000.
        if (mode == 0)
            finished = sp->Length(spline) <= t;
        else if (mode == 1)
            finished = t >= sp->DurationSeconds(spline) * 1000.0f;
        else if (mode == 2)
            finished = t >= 1000.0f;
        if (finished)
        {
            p.m_progress = 0;
            entry->m_flags |= ACTION_DONE;
        }
    }
    // Smoothing and acceleration are fixed at 0.5 and 0 here, unlike FollowNode's parameters.
    n->MoveTowards(follower, position, orient ? &rotation : nullptr, p.m_maximumVelocity, 0.5f, 0.0f);
    return 0;
}

int PlaceNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(PlaceNodeP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* node = StockResolve(p.m_placeNode, ctx);
    CFWorldNode* target = StockResolve(p.m_targetNode, ctx);
    // MoveToNode receives the three bytes as bools.
    if (node && target)
        W().nodes->MoveToNode(node, target, p.m_setOrientation != 0, p.m_setScale != 0, p.m_recursive != 0);
    return 0;
}

int ReplicateNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ReplicateNodeP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* templ = StockResolve(p.m_template, ctx);
    if (!templ)
        return 0;
    CFWorldNode* parent = StockResolve(p.m_parent, ctx);
    StockNodeServices* n = W().nodes;
    // The sector is tried in order: the cached one, the named one in the world, the parent's or
    // template's sector, then the pool link node's sector, which is tried only when there is no
    // parent.
    void* sector = p.m_sector.cached;
    if (!sector && p.m_sector.nameHash)
        if (CFMode_World* world = W().world->GetWorld(e->m_context))
            sector = W().world->FindSector(world, p.m_sector.nameHash);
    if (!sector)
        sector = parent ? n->Sector(parent) : n->Sector(templ);
    if (!sector && !parent)
        if (CFWorldNode* link = n->PoolLinkNode(templ))
            sector = n->Sector(link);
    // The fourth argument is true only when there is no parent.
    CFWorldNode* copy = n->Replicate(templ, parent, sector, parent == nullptr, "%s-Copy", 1, 0, 1, 0, 0);
    // The copy is stored in m_copy even when Replicate returns null.
    W().world->Set(&p.m_copy, copy);
    return 0;
}

int ShowNode(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ShowNodeP, e);
    if (CFWorldNode* node = StockResolve(p.m_nodeName, StockContextNode(e)))
        W().nodes->SetVisible(node, (p.m_showFlags & 1) != 0, (p.m_showFlags & 2) != 0);
    return 0;
}

int ShowGroup(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(ShowGroupP, e);
    CFBehaviour* group = StockFindBehaviour(p.m_groupName, kKindGroup, StockContextNode(e));
    if (!group || !W().groups)
        return 0;
    const int32_t last = W().groups->LastIndex(group);
    // Every index from 0 to last is visited, with no cap of 6 as in SetEmittersPlaying; null
    // members are skipped.
    for (int32_t i = 0; i <= last; ++i)
        if (CFWorldNode* member = W().groups->Member(group, i))
            W().nodes->SetVisible(member, p.m_visible != 0, false);
    return 0;
}

int TransferNodeRefs(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(TransferNodeRefsP, e);
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* source = StockResolve(p.m_sourceNode, ctx);
    CFWorldNode* target = StockResolve(p.m_targetNode, ctx);
    StockNodeServices* n = W().nodes;
    // Both nodes must be distinct and carry kNodePoolOwner in flag word 0.
    if (!source || !target || source == target || !(n->Flags(source, 0) & kNodePoolOwner) ||
        !(n->Flags(target, 0) & kNodePoolOwner))
        return 0;
    CFBehaviour* last = nullptr;
    // Each pass takes the current first node-referencing behaviour of the source, which changes as
    // behaviours leave it.
    while (CFBehaviour* b = n->FirstBehaviourOfKind(source, kKindNodeReferencing))
    {
        if (b == last) // not moved: stop rather than spin
            break;
        // Each move is bracketed by BeginTransfer and EndTransfer.
        n->BeginTransfer(b);
        n->TakeBehaviour(target, source, b);
        n->EndTransfer(b);
        last = b;
    }
    return 0;
}

int SetUserFlag(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(SetUserFlagP, e);
    CFWorldNode* node = StockResolve(p.m_node, StockContextNode(e));
    if (!node)
        return 0;
    // For example, m_flag 33 masks to 1 and gives bit 0x2.
    const uint32_t bit = 1u << (p.m_flag & 31);
    const uint32_t flags = W().nodes->Flags(node, 0);
    // The whole word 0 is rewritten with the bit set or cleared.
    W().nodes->SetFlagsDirect(node, 0, p.m_value ? flags | bit : flags & ~bit);
    return 0;
}

// Table order is each action's position within this file's part of the stock action table.
const ActionTableRecord kTransformRecords[] = {
    STOCK_RECORD(MoveNodeP, MoveNode),
    STOCK_RECORD(RotateNodeP, RotateNode),
    STOCK_RECORD(ScaleNodeP, ScaleNode),
    STOCK_RECORD(SetNodeOrientationP, SetNodeOrientation),
    STOCK_RECORD(LookAtP, LookAt),
    STOCK_RECORD(FollowNodeP, FollowNode),
    STOCK_RECORD(FollowSplineP, FollowSpline),
    STOCK_RECORD(PlaceNodeP, PlaceNode),
    STOCK_RECORD(ReplicateNodeP, ReplicateNode),
    STOCK_RECORD(ShowNodeP, ShowNode),
    STOCK_RECORD(ShowGroupP, ShowGroup),
    STOCK_RECORD(TransferNodeRefsP, TransferNodeRefs),
    STOCK_RECORD(SetUserFlagP, SetUserFlag),
};

} // namespace

uint32_t AppendStockTransformActions(ActionTableRecord* out)
{
    // Copies all 13 records to out and returns 13; out must have room for them.
    for (const ActionTableRecord& r : kTransformRecords)
        *out++ = r;
    return static_cast<uint32_t>(std::size(kTransformRecords));
}

#undef KEY
#undef BIT
