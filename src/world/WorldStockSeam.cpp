// Node and transform services of the stock handlers' seam, answered from node storage.
#include "world/WorldStockSeam.h"

#include <initializer_list>

#include "kernel/qmMatrix.h"
#include "registry/stock/StockAlterPool.h"
#include "world/AttachmentStore.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/Transform.h"

namespace
{

// The node when its handle still names a live slot; a stale node object is reset and answers null.
CFWorldNode* Live(CFWorldNode* node)
{
    // The node services below pass their node argument through this check, so a null or stale node
    // gets the method's neutral answer (0, null, false or no action) and node storage is never
    // touched for it.
    return node && node->IsValid() ? node : nullptr;
}

} // namespace

// Word 0 reads the state flags; any other value, including a negative one, reads the feature
// flags, so word 1 and word 7 give the same result.
uint32_t WorldStockNodes::Flags(CFWorldNode* node, int word)
{
    if (!Live(node))
        return 0;
    return word == 0 ? node->StateFlags() : node->FeatureFlags();
}

// Assigns the whole word in place with no mask, and does not call the node's SetFlags, so that
// method's recursion and notification are not run here.
void WorldStockNodes::SetFlagsDirect(CFWorldNode* node, int word, uint32_t value)
{
    if (!Live(node))
        return;
    (word == 0 ? node->StateFlags() : node->FeatureFlags()) = value;
}

uint32_t WorldStockNodes::NameHash(CFWorldNode* node)
{
    return Live(node) ? node->NameHash() : 0;
}

// The sector leaves as an untyped pointer because the seam declares it so; Replicate casts it back
// to the world's Sector.
void* WorldStockNodes::Sector(CFWorldNode* node)
{
    return Live(node) ? static_cast<void*>(node->NodeSector()) : nullptr;
}

Transform* WorldStockNodes::GetTransform(CFWorldNode* node)
{
    return Live(node) ? node->CommittedTransform() : nullptr;
}

// An enabled node whose committed transform has TRANSFORM_MOVING is written through its pending
// transform. A disabled node, a still node, or a node with only one transform is written through
// the committed one. MoveToNode writes through this choice.
Transform* WorldStockNodes::WritableTransform(CFWorldNode* node)
{
    if (!Live(node))
        return nullptr;
    Transform* first = node->CommittedTransform();
    Transform* second = node->PendingTransform();
    if (first && second && (node->StateFlags() & NODE_STATE_ENABLED) && (first->flags & TRANSFORM_MOVING))
        return second;
    return first;
}

// A missing transform reads as the origin with w 1, so it still transforms as a point.
Vec4 WorldStockNodes::Position(Transform* t)
{
    return t ? t->position : Vec4{0.0f, 0.0f, 0.0f, 1.0f};
}

// Only x, y and z are copied, and the transform keeps its own w.
void WorldStockNodes::SetPosition(Transform* t, const Vec4& p)
{
    if (t)
        t->position.x = p.x, t->position.y = p.y, t->position.z = p.z;
}

Quaternion WorldStockNodes::Rotation(Transform* t)
{
    return t ? t->rotation : qmIdentityQuat;
}

void WorldStockNodes::SetRotation(Transform* t, const Quaternion& q)
{
    if (t)
        t->SetRotation(q);
}

// A missing transform reads as unit scale, the neutral value for multiplying.
Vec4 WorldStockNodes::Scale(Transform* t)
{
    return t ? t->scale : Vec4{1.0f, 1.0f, 1.0f, 1.0f};
}

// Only three components go to the transform, and the w of the argument is ignored.
void WorldStockNodes::SetScale(Transform* t, const Vec4& s)
{
    if (t)
        t->SetScale(s.x, s.y, s.z);
}

// This only raises the flag; nothing is recomputed here.
void WorldStockNodes::MarkChanged(Transform* t)
{
    if (t)
        t->flags |= TRANSFORM_CHANGED;
}

// The pending transform is checked before the committed one, so a moving pending transform's
// velocity wins. The cast relies on TRANSFORM_MOVING marking a MovingTransform. When neither
// moves, the zero vector with w 0 is returned.
Vec4 WorldStockNodes::MotionVector(CFWorldNode* node)
{
    if (Live(node))
        for (Transform* t : {node->PendingTransform(), node->CommittedTransform()})
            if (t && (t->flags & TRANSFORM_MOVING))
                return static_cast<MovingTransform*>(t)->velocity;
    return {0.0f, 0.0f, 0.0f, 0.0f};
}

// The box in the node's storage slot is halved to its midpoint and carried through the committed
// matrix. For example, min (0,0,0) and max (2,4,6) give the local centre (1,2,3,1). When false is
// returned, out is left untouched.
bool WorldStockNodes::BoundsCentre(CFWorldNode* node, Vec4* out)
{
    if (!Live(node) || !node->CommittedTransform())
        return false;
    const NodeBox& box = node->data->box[node->slot];
    const Vec4 centre = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                         (box.min.z + box.max.z) * 0.5f, 1.0f};
    Matrix44 m;
    node->CommittedTransform()->GetMatrix(m);
    qmMatTransformPoint(*out, m, centre);
    return true;
}

// Forcing w to 1 makes the inverse translation apply. A stale node, or one without a committed
// transform, gets the point back unchanged apart from that w.
Vec4 WorldStockNodes::ToLocal(CFWorldNode* node, const Vec4& point)
{
    const Vec4 p = {point.x, point.y, point.z, 1.0f};
    if (!Live(node) || !node->CommittedTransform())
        return p;
    Matrix44 inv;
    node->CommittedTransform()->GetInverseMatrix(inv);
    Vec4 out;
    qmMatTransformPoint(out, inv, p);
    return out;
}

void WorldStockNodes::SetVisible(CFWorldNode* node, bool visible, bool recursive)
{
    if (Live(node))
        node->SetVisible(visible, recursive);
}

bool WorldStockNodes::IsVisible(CFWorldNode* node)
{
    return Live(node) && (node->StateFlags() & NODE_STATE_VISIBLE);
}

void WorldStockNodes::SetEnabled(CFWorldNode* node, bool enable, bool children)
{
    if (Live(node))
        node->SetEnabled(enable, children);
}

// The node method takes children before withSimulation, the reverse of this method's parameter
// order.
void WorldStockNodes::SetEnabledAndVisible(CFWorldNode* node, bool enable, bool visible, bool withSimulation,
                                           bool children)
{
    if (Live(node))
        node->SetEnabledAndVisible(enable, visible, children, withSimulation);
}

void WorldStockNodes::SetFlags(CFWorldNode* node, uint32_t values, uint32_t mask, bool recursive, bool notify)
{
    if (Live(node))
        node->SetFlags(values, mask, recursive, notify);
}

// A null or stale node is passed on as null, so the static check decides the answer for it.
bool WorldStockNodes::AreRequiredSectorsLoaded(CFWorldNode* node)
{
    return CFWorldNode::IsSectorLoaded(Live(node));
}

void WorldStockNodes::ResetBehaviours(CFWorldNode* node, bool recursive)
{
    if (Live(node))
        node->ResetBehaviours(recursive);
}

void WorldStockNodes::SwitchOffEffects(CFWorldNode* node, bool recursive)
{
    if (Live(node))
        node->SwitchOffEffects(recursive);
}

// The trailing recursive flag is ignored. Position goes through SetPosition, so the target's w is
// not copied. TRANSFORM_CHANGED is raised even when only the position moved.
void WorldStockNodes::MoveToNode(CFWorldNode* node, CFWorldNode* target, bool setOrientation, bool setScale,
                                 bool)
{
    Transform* to = WritableTransform(node);
    Transform* from = GetTransform(target);
    if (!to || !from)
        return;
    SetPosition(to, from->position);
    if (setOrientation)
        to->SetRotation(from->rotation);
    if (setScale)
        to->SetScaleVector(from->scale);
    to->flags |= TRANSFORM_CHANGED;
}

void WorldStockNodes::Delete(CFWorldNode* node)
{
    if (Live(node))
        node->Delete();
}

void WorldStockNodes::Detach(CFWorldNode* node)
{
    if (Live(node))
        node->Detach();
}

// Null when the node's slot holds no attachment record or the record has no relative transform.
Transform* WorldStockNodes::AttachmentOffset(CFWorldNode* node)
{
    AttachmentRecord* r = Live(node) ? node->data->attachment[node->slot] : nullptr;
    return r ? r->relative : nullptr;
}

// Both ends must be live, otherwise nothing is attached.
void WorldStockNodes::AttachToNode(CFWorldNode* node, CFWorldNode* target, uint32_t boneHash, uint32_t flags)
{
    if (Live(node) && Live(target))
        node->AttachToNode(target, boneHash, flags, nullptr, false);
}

// A stale or null source is passed on as null, while the behaviour itself must be non-null.
void WorldStockNodes::TakeBehaviour(CFWorldNode* target, CFWorldNode* source, CFBehaviour* behaviour)
{
    if (Live(target) && behaviour)
        target->MoveBehaviourFrom(Live(source) ? source : nullptr, behaviour);
}

CFWorldNode* WorldStockNodes::GetObservedNode(CFWorldNode* node)
{
    return Live(node) ? node->GetLookAtTarget() : nullptr;
}

// A stale observed node is stored as null instead of as a dangling pointer.
void WorldStockNodes::SetObservedNode(CFWorldNode* node, CFWorldNode* observed)
{
    if (Live(node))
        node->SetObservedNode(Live(observed) ? observed : nullptr);
}

// Nothing happens unless the slot holds a simulation object and the hook is installed, so without
// the simulation layer this call is silent.
void WorldStockNodes::SetSimulationExcluded(CFWorldNode* node, bool exclude, bool keep, bool recursive)
{
    CFBehaviour* object = Live(node) ? node->data->simulationObject[node->slot] : nullptr;
    if (object && GetWorldNodeHooks().setSimulationExcluded)
        GetWorldNodeHooks().setSimulationExcluded(object, exclude, keep, recursive);
}

void WorldStockNodes::RenewSerial(CFWorldNode* node, bool withChildren)
{
    if (Live(node))
        node->RenewSerial(withChildren);
}

uint32_t WorldStockNodes::EntityClassHash(CFWorldNode* node)
{
    CFEntityClass* cls = Live(node) ? node->EntityClass() : nullptr;
    return cls ? cls->classHash : 0;
}

// An exact hash match is accepted before the class hierarchy is asked.
bool WorldStockNodes::EntityClassIsA(CFWorldNode* node, uint32_t classHash)
{
    CFEntityClass* cls = Live(node) ? node->EntityClass() : nullptr;
    return cls && (cls->classHash == classHash || cls->IsA(classHash));
}

// Reads only slot 0 of the first block; a stale node answers kBehaviourKindFree.
uint8_t WorldStockNodes::FirstBehaviourKind(CFWorldNode* node)
{
    return Live(node) ? node->Behaviours().kinds[0] : kBehaviourKindFree;
}

// Walks the chained blocks four slots at a time, in order. An empty slot is skipped even when its
// kind byte matches, so the first filled slot of that kind wins.
CFBehaviour* WorldStockNodes::FirstBehaviourOfKind(CFWorldNode* node, uint8_t kind)
{
    if (!Live(node))
        return nullptr;
    for (BehaviourBlock* b = &node->Behaviours(); b; b = b->next)
        for (int i = 0; i < 4; ++i)
            if (b->behaviours[i] && b->kinds[i] == kind)
                return b->behaviours[i];
    return nullptr;
}

// One shared object, built on the first call and handed out on every call.
WorldStockNodes* GetWorldStockNodes()
{
    static WorldStockNodes nodes;
    return &nodes;
}

// The seam starts zeroed, so any member not set here stays null when installed.
void WorldInstallStockSeam()
{
    StockWorld seam = {};
    seam.nodes = GetWorldStockNodes();
    seam.alters = GetStockAlterPoolServices();
    InstallStockWorld(seam);
}

void WorldStockNodes::MoveTowards(CFWorldNode* node, const Vec4& position, const Quaternion* rotation,
                                  float maximumVelocity, float smoothing, float acceleration)
{
    if (Live(node))
        node->MoveTowards(position, rotation, maximumVelocity, smoothing, acceleration);
}

// The sector is chosen in this order: the argument, then a live parent's sector, then the
// template's. The anchor is a live parent, or the template when it is in that sector, or none. The
// copy becomes a sibling when atRoot is set, there is no anchor, or the anchor is the template.
// For example, no parent and no sector make a sibling of the template. Note that addCounter is
// passed before spare.
CFWorldNode* WorldStockNodes::Replicate(CFWorldNode* templ, CFWorldNode* parent, void* sector, bool atRoot,
                                        const char* nameFormat, int withChildren, int withSiblings, int spare,
                                        int addCounter, int)
{
    if (!Live(templ))
        return nullptr;
    auto* s = static_cast<::Sector*>(sector);
    if (!s)
        s = parent && Live(parent) ? parent->NodeSector() : templ->NodeSector();
    CFWorldNode* anchor = parent && Live(parent) ? parent : (s == templ->NodeSector() ? templ : nullptr);
    const bool asSibling = atRoot || !anchor || anchor == templ;
    return CFWorldNode::Replicate(templ, anchor, s, asSibling, nameFormat, withChildren != 0, withSiblings != 0,
                                  addCounter != 0, spare, nullptr);
}
