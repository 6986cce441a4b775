// CFWorldNode for scripts: flags, hash, equality, text, children, parent and the entity class.
#include "scripting/lua/ScriptNodeClass.h"

#include "scripting/lua/LuaBindingHelpers.h"
#include "scripting/lua/LuaScriptContext.h"
#include "scripting/lua/ReflectableInterface.h"
#include "scripting/lua/ScriptBinding.h"
#include "behaviours/CFSimulationObject.h"
#include "physics/SimulationServices.h"
#include "world/CFBehaviour.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmQuaternion.h"
#include "scripting/lua/ScriptBehaviourHandles.h"
#include "scripting/lua/ScriptVectorColour.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

#include <cstdio>
#include <initializer_list>

extern "C"
{
#include <lua.h>
}

namespace
{
// The self parameter of every node method and attribute accessor.
constexpr ScriptParamSpec kNodeSelf{ScriptParam::Pointer, SCRIPT_TYPE_WORLD_NODE, "CFWorldNode *"};
// The second operand of __eq, declared as a const node pointer.
constexpr ScriptParamSpec kNodeOther{ScriptParam::Pointer, SCRIPT_TYPE_WORLD_NODE, "CFWorldNode const *"};
constexpr ScriptParamSpec kNodeFlag{ScriptParam::Bool, -1, "bool"};
constexpr ScriptParamSpec kNodeIndex{ScriptParam::Int, -1, "int"};

// Stands for a node object whose slot no longer holds its node: it answers as the empty node does.
CFWorldNode sScriptGoneNode;

// A null object in the slot becomes sScriptGoneNode, so callers always get a non-null node and
// leave the page check to HasPage.
CFWorldNode* NodeArg(const ScriptArgs& args, int i)
{
    return args.object[i] ? static_cast<CFWorldNode*>(args.object[i]) : &sScriptGoneNode;
}

// The page arrays as they stand; a node without a page has none of them.
bool HasPage(const CFWorldNode* node)
{
    return node && node->data;
}

int NodeFlagOf(lua_State* state, const ScriptArgs& args, uint32_t flag)
{
    CFWorldNode* node = NodeArg(args, 0);
    // A node without a page reports false for every flag.
    lua_pushboolean(state, HasPage(node) && (node->StateFlags() & flag) != 0);
    return 1;
}

int GetEnabled(lua_State* state, const ScriptArgs& args)
{
    return NodeFlagOf(state, args, NODE_STATE_ENABLED);
}
int SetEnabled(lua_State*, const ScriptArgs& args)
{
    // A node without a page ignores the write. Slot 1 holds the converted boolean, and the false
    // argument is passed through unchanged.
    if (CFWorldNode* node = NodeArg(args, 0); HasPage(node))
        node->SetEnabled(args.boolean[1], false);
    return 0;
}
int GetVisible(lua_State* state, const ScriptArgs& args)
{
    return NodeFlagOf(state, args, NODE_STATE_VISIBLE);
}
int SetVisible(lua_State*, const ScriptArgs& args)
{
    if (CFWorldNode* node = NodeArg(args, 0); HasPage(node))
        node->SetVisible(args.boolean[1], false);
    return 0;
}
int GetEntityClass(lua_State* state, const ScriptArgs& args)
{
    using tarsktech::scripting::EntityClassInterface;
    // No page check is made here. The node, possibly sScriptGoneNode, goes straight to the
    // factory.
    ScriptPush(state, EntityClassInterface::OfNode(GetActiveLuaInterpreter(state), NodeArg(args, 0)),
               SCRIPT_TYPE_ENTITY_CLASS_INTERFACE, true);
    return 1;
}
// The handle the node object kept when pushed (0xffff for nil): hash and equality never resolve it.
uint32_t KeptHandle(lua_State* state, int index)
{
    const ScriptUserdata* block = ScriptBlockAt(state, index);
    return block ? block->nodeHandle : kNullNodeHandle;
}
int NodeHash(lua_State* state, const ScriptArgs&)
{
    const uint32_t handle = KeptHandle(state, 1);
    // The serial (upper 16 bits) is scaled by 65536, and the two low bytes are swapped. For
    // example, handle 0x00030201 gives 3·65536 + 1·256 + 2 = 196866, and the nil handle 0xffff
    // gives 65535.
    lua_pushnumber(state, lua_Number(handle >> 16) * 65536 + (handle & 0xFF) * 256 + ((handle >> 8) & 0xFF));
    return 1;
}
// Pool and slot decide; the serial is not compared.
int NodeEquals(lua_State* state, const ScriptArgs&)
{
    // Both operands must be script objects. Handles 0x00010203 and 0x00020203 compare equal
    // because they differ only in the serial.
    lua_pushboolean(state, ScriptBlockAt(state, 1) && ScriptBlockAt(state, 2) &&
                               (KeptHandle(state, 1) & 0xFFFF) == (KeptHandle(state, 2) & 0xFFFF));
    return 1;
}
int NodeText(lua_State* state, const ScriptArgs& args)
{
    CFWorldNode* node = NodeArg(args, 0);
    // The buffer is static and shared by every call. Lua's lua_pushstring copies the text, so
    // reusing the buffer on the next call does not change strings already pushed.
    static char text[64];
    // A node without a page prints as crc 0x0.
    std::snprintf(text, sizeof text, "World Node: (crc 0x%x)", HasPage(node) ? node->NameHash() : 0u);
    lua_pushstring(state, text);
    return 1;
}
// Children form a ring of NextSibling links that closes at the first child. The count is the
// number of steps taken before the ring comes back to the start.
int CountChildren(lua_State* state, const ScriptArgs& args)
{
    CFWorldNode* node = NodeArg(args, 0);
    int count = 0;
    if (HasPage(node))
    {
        const NodeLink first = node->FirstChild();
        // With children A and B, where B links back to A: the loop steps A to B (count 1), then
        // sees B's next equal to first and counts B (count 2). A lone child that links to itself
        // gives 1.
        for (CFWorldNode* child = CFWorldNode::FromLink(first); child; ++count)
        {
            const NodeLink next = child->NextSibling();
            // The 0xFFFF cap ends a walk that never returns to the first child.
            if (next == first || count > 0xFFFF) // the ring closes at the first child
            {
                ++count;
                break;
            }
            child = CFWorldNode::FromLink(next);
        }
    }
    lua_pushnumber(state, count);
    return 1;
}
int GetChild(lua_State* state, const ScriptArgs& args)
{
    CFWorldNode* node = NodeArg(args, 0);
    // The index is 1-based. Anything below 1, like a node without a page, gives nil.
    const int32_t index = args.integer[1];
    CFWorldNode* child = nullptr;
    if (HasPage(node) && index >= 1)
    {
        const NodeLink first = node->FirstChild();
        child = CFWorldNode::FromLink(first);
        // Each step follows one sibling link. Reaching the first child again means the index is
        // past the end, so GetChild(3) on two children gives nil.
        for (int32_t at = 1; child && at < index; ++at)
        {
            const NodeLink next = child->NextSibling();
            child = next == first ? nullptr : CFWorldNode::FromLink(next);
        }
    }
    PushNode(state, child);
    return 1;
}
int GetParent(lua_State* state, const ScriptArgs& args)
{
    CFWorldNode* node = NodeArg(args, 0);
    // The parent link is resolved through FromLink, and PushNode receives whatever that yields.
    PushNode(state, HasPage(node) ? CFWorldNode::FromLink(node->Parent()) : nullptr);
    return 1;
}
// The committed record, or the second one while an enabled node moves.
Transform* ActiveTransform(CFWorldNode* node)
{
    if (!HasPage(node))
        return nullptr;
    Transform* committed = node->CommittedTransform();
    // All three conditions are needed: the node is enabled, its committed record is flagged as
    // moving, and a pending record exists. Otherwise the committed record is the active one.
    if (committed && (node->StateFlags() & NODE_STATE_ENABLED) && (committed->flags & TRANSFORM_MOVING) &&
        node->PendingTransform())
        return node->PendingTransform();
    return committed;
}

void PlaceRecord(Transform* t, const tarsktech::maths::Vector3& v)
{
    // Only the position changes. Rotation and the other fields are left untouched.
    t->position.x = v.x;
    t->position.y = v.y;
    t->position.z = v.z;
    t->flags |= TRANSFORM_CHANGED; // the engine propagates the move
}

// The active record and, when it is another one, the second record too.
void MoveNodeTo(CFWorldNode* node, const tarsktech::maths::Vector3& v)
{
    Transform* active = ActiveTransform(node);
    if (!active)
        return;
    PlaceRecord(active, v);
    // When the active record is the committed one, the pending record is written too. When the
    // pending record is itself active, the committed record is left as it was.
    if (Transform* second = node->PendingTransform(); second && second != active)
        PlaceRecord(second, v);
}

int GetPosition(lua_State* state, const ScriptArgs& args)
{
    Transform* active = ActiveTransform(NodeArg(args, 0));
    // v keeps its default value when the node has no record.
    tarsktech::maths::Vector3 v;
    if (active)
        v = {active->position.x, active->position.y, active->position.z};
    PushVector3(state, v);
    return 1;
}
int SetPosition(lua_State*, const ScriptArgs& args)
{
    // Slot 1 is filled through the reference spec of kSetPosition, and the vector is copied into
    // the record.
    MoveNodeTo(NodeArg(args, 0), *static_cast<tarsktech::maths::Vector3*>(args.object[1]));
    return 0;
}
// A view into the active record: writing its components moves the node without marking it changed.
int GetPositionView(lua_State* state, const ScriptArgs& args)
{
    Transform* active = ActiveTransform(NodeArg(args, 0));
    if (!active)
    {
        lua_pushnil(state);
        return 1;
    }
    // The view points at position.x and is read as a Vector3, so x, y and z are expected to lie
    // next to each other.
    PushVector3View(state, reinterpret_cast<tarsktech::maths::Vector3*>(&active->position.x));
    if (ScriptUserdata* view = ScriptBlockAt(state, -1)) // checked against the node before each use
    {
        // The kept handle and the record anchor let ResolveNodeAnchor confirm that the address is
        // still the position of one of this node's records.
        view->nodeHandle = NodeArg(args, 0)->Handle();
        view->anchor = SCRIPT_ANCHOR_NODE_RECORD;
    }
    return 1;
}
int SetPositionAttribute(lua_State*, const ScriptArgs& args)
{
    // The attribute form takes a pointer and does nothing when it is nil.
    if (auto* v = static_cast<tarsktech::maths::Vector3*>(args.object[1]))
        MoveNodeTo(NodeArg(args, 0), *v);
    return 0;
}
int GetForwardVector(lua_State* state, const ScriptArgs& args)
{
    CFWorldNode* node = NodeArg(args, 0);
    Transform* committed = HasPage(node) ? node->CommittedTransform() : nullptr;
    // The default is the +Z axis (0, 0, 1), used when the node has no committed record. Otherwise
    // the axis comes from the record's rotation.
    Vec4 axis = {0.0f, 0.0f, 1.0f, 1.0f};
    if (committed)
        qmQuatGetZAxis(axis, committed->rotation);
    PushVector3(state, {axis.x, axis.y, axis.z});
    return 1;
}

// A moving record's per-step velocity, in units per second.
int GetVelocity(lua_State* state, const ScriptArgs& args)
{
    CFWorldNode* node = NodeArg(args, 0);
    Transform* committed = HasPage(node) ? node->CommittedTransform() : nullptr;
    tarsktech::maths::Vector3 v;
    if (committed && (committed->flags & TRANSFORM_MOVING))
    {
        // The cast relies on TRANSFORM_MOVING, tested just above, to mark a committed record that
        // is a MovingTransform.
        const Vec4& step = static_cast<MovingTransform*>(committed)->velocity;
        // Multiplying the per-step velocity by 60 gives units per second. For example, a step of
        // 0.5 on x reports 30.
        v = {step.x * 60.0f, step.y * 60.0f, step.z * 60.0f};
    }
    PushVector3(state, v);
    return 1;
}
// The node's body: its world angular velocity and its position; a node without one gives two nils.
int GetAngularVelocity(lua_State* state, const ScriptArgs& args)
{
    CFWorldNode* node = NodeArg(args, 0);
    // The simulation object is looked up by the node's slot. The IsA test comes before the cast to
    // SimulationObjectBase.
    CFBehaviour* object = HasPage(node) ? node->data->simulationObject[node->slot] : nullptr;
    SimulationBody* body = object && object->IsA(SimulationObjectBase::ClassNameHash())
                               ? static_cast<SimulationObjectBase*>(object)->GetBody()
                               : nullptr;
    if (!body)
    {
        lua_pushnil(state);
        lua_pushnil(state);
        return 2;
    }
    const Vec4 w = Sim().BodyAngularVelocity(body);
    const Vec4 p = Sim().BodyPosition(body);
    // The two vectors are returned in order: angular velocity first, then position.
    PushVector3(state, tarsktech::maths::Vector3{w.x, w.y, w.z});
    PushVector3(state, tarsktech::maths::Vector3{p.x, p.y, p.z});
    return 2;
}
void TurnTowards(CFWorldNode* node, const Vec4& target, const tarsktech::maths::Vector3* up)
{
    // The turn is applied to the active record, which can be the pending one while the node moves.
    Transform* active = ActiveTransform(node);
    if (!active)
        return;
    const Vec4 upPoint = up ? Vec4{up->x, up->y, up->z, 1.0f} : Vec4{};
    // Without an up vector, LookAt receives null instead of a zero point.
    active->LookAt(target, up ? &upPoint : nullptr);
}
Vec4 PointOf(const tarsktech::maths::Vector3* v)
{
    return {v->x, v->y, v->z, 1.0f};
}
int LookAtPoint(lua_State*, const ScriptArgs& args)
{
    // The target comes from slot 1 and the up vector from slot 2, which only the three-argument
    // LookAt signature provides.
    TurnTowards(NodeArg(args, 0), PointOf(static_cast<tarsktech::maths::Vector3*>(args.object[1])),
                static_cast<tarsktech::maths::Vector3*>(args.object[2]));
    return 0;
}
// The target is the committed record's position plus the direction.
int SetForward(lua_State*, const ScriptArgs& args)
{
    CFWorldNode* node = NodeArg(args, 0);
    Transform* committed = HasPage(node) ? node->CommittedTransform() : nullptr;
    if (!committed)
        return 0;
    auto* direction = static_cast<tarsktech::maths::Vector3*>(args.object[1]);
    // A committed position of (1, 2, 3) with direction (0, 0, 1) gives target (1, 2, 4).
    // TurnTowards then turns the active record, not necessarily the committed one.
    const Vec4 target = {committed->position.x + direction->x, committed->position.y + direction->y,
                         committed->position.z + direction->z, 1.0f};
    TurnTowards(node, target, static_cast<tarsktech::maths::Vector3*>(args.object[2]));
    return 0;
}

CFBehaviour* FirstOfKind(CFWorldNode* node, uint8_t kind)
{
    return HasPage(node) ? node->FirstBehaviourOfKind(kind) : nullptr;
}
// GetProp, GetSpline, GetCamera and GetDataTable each instantiate this template with their own
// behaviour kind.
template <uint8_t Kind> int GetKind(lua_State* state, const ScriptArgs& args)
{
    PushBehaviour(state, FirstOfKind(NodeArg(args, 0), Kind));
    return 1;
}
int GetBehaviourByHash(lua_State* state, CFWorldNode* node, uint32_t hash)
{
    PushBehaviour(state, HasPage(node) ? node->FindBehaviourByClass(hash, 0, nullptr) : nullptr);
    return 1;
}
int GetBehaviourByClass(lua_State* state, const ScriptArgs& args)
{
    using tarsktech::scripting::EntityClassInterface;
    auto* entity = static_cast<EntityClassInterface*>(args.object[1]);
    // A nil class interface searches with hash 0.
    return GetBehaviourByHash(state, NodeArg(args, 0), entity ? entity->classHash : 0);
}
int GetBehaviourByName(lua_State* state, const ScriptArgs& args)
{
    // The name is hashed with qkNameHash, so this search and the class-interface one both look up
    // by hash. A null name uses 0.
    return GetBehaviourByHash(state, NodeArg(args, 0), args.text[1] ? qkNameHash(args.text[1]) : 0);
}

int NewNode(lua_State* state, const ScriptArgs&)
{
    // The node is created with new. The class descriptor's DestroyNode deletes it with the
    // matching delete.
    ScriptPush(state, new CFWorldNode(), SCRIPT_TYPE_WORLD_NODE, true);
    return 1;
}

// NODE prefixes a member name with the class name, forming the C name shown in errors.
#define NODE(member) "CFWorldNode::" member
const ScriptSignature kEnabledGet{NODE("enabled"), "CFWorldNode_enabled_get", 1, {kNodeSelf}, GetEnabled};
const ScriptSignature kEnabledSet{
    NODE("enabled"), "CFWorldNode_enabled_set", 2, {kNodeSelf, kNodeFlag}, SetEnabled};
const ScriptSignature kVisibleGet{NODE("visible"), "CFWorldNode_visible_get", 1, {kNodeSelf}, GetVisible};
const ScriptSignature kVisibleSet{
    NODE("visible"), "CFWorldNode_visible_set", 2, {kNodeSelf, kNodeFlag}, SetVisible};
const ScriptSignature kEntityClassGet{
    NODE("entityClass"), "CFWorldNode_entityClass_get", 1, {kNodeSelf}, GetEntityClass};
// This Lua name and the two that follow keep spellings that differ from the keys in kNodeMethods.
const ScriptSignature kNodeHash{NODE("__hash__"), "CFWorldNode___hash__", 1, {kNodeSelf}, NodeHash};
const ScriptSignature kNodeEquals{NODE("__eq__"), "CFWorldNode___eq", 2, {kNodeSelf, kNodeOther}, NodeEquals};
const ScriptSignature kNodeText{NODE("__str__"), "CFWorldNode___tostring", 1, {kNodeSelf}, NodeText};
const ScriptSignature kCountChildren{
    NODE("GetNumberOfChildren"), "CFWorldNode_GetNumberOfChildren", 1, {kNodeSelf}, CountChildren};
const ScriptSignature kGetChild{
    NODE("GetChild"), "CFWorldNode_GetChild", 2, {kNodeSelf, kNodeIndex}, GetChild};
const ScriptSignature kGetParent{NODE("GetParent"), "CFWorldNode_GetParent", 1, {kNodeSelf}, GetParent};
const ScriptSignature kGetPosition{
    NODE("GetPosition"), "CFWorldNode_GetPosition", 1, {kNodeSelf}, GetPosition};
const ScriptSignature kSetPosition{
    NODE("SetPosition"),
    "CFWorldNode_SetPosition",
    2,
    {kNodeSelf, {ScriptParam::Reference, SCRIPT_TYPE_VECTOR3, "tarsktech::Vector &"}},
    SetPosition};
const ScriptSignature kPositionGet{
    NODE("position"), "CFWorldNode_position_get", 1, {kNodeSelf}, GetPositionView};
const ScriptSignature kPositionSet{
    NODE("position"),
    "CFWorldNode_position_set",
    2,
    {kNodeSelf, {ScriptParam::Pointer, SCRIPT_TYPE_VECTOR3, "tarsktech::Vector *"}},
    SetPositionAttribute};
const ScriptSignature kGetForwardVector{
    NODE("GetForwardVector"), "CFWorldNode_GetForwardVector", 1, {kNodeSelf}, GetForwardVector};
const ScriptSignature kGetProp{NODE("GetProp"), "CFWorldNode_GetProp", 1, {kNodeSelf}, GetKind<28>};
const ScriptSignature kGetSpline{NODE("GetSpline"), "CFWorldNode_GetSpline", 1, {kNodeSelf}, GetKind<39>};
const ScriptSignature kGetCamera{NODE("GetCamera"), "CFWorldNode_GetCamera", 1, {kNodeSelf}, GetKind<5>};
const ScriptSignature kGetDataTable{
    NODE("GetDataTable"), "CFWorldNode_GetDataTable", 1, {kNodeSelf}, GetKind<10>};
// Both GetBehaviour signatures share their names. Only DispatchGetBehaviour chooses between them,
// by the type of the second argument.
const ScriptSignature kGetBehaviourByClass{NODE("GetBehaviour"),
                                           "CFWorldNode_GetBehaviour",
                                           2,
                                           {kNodeSelf,
                                            {ScriptParam::Pointer, SCRIPT_TYPE_ENTITY_CLASS_INTERFACE,
                                             "tarsktech::scripting::EntityClassInterface *"}},
                                           GetBehaviourByClass};
const ScriptSignature kGetBehaviourByName{NODE("GetBehaviour"),
                                          "CFWorldNode_GetBehaviour",
                                          2,
                                          {kNodeSelf, {ScriptParam::Text, -1, "char *"}},
                                          GetBehaviourByName};
// For LookAt and SetForwardVector, the target or direction is taken by reference, and the optional
// up vector by value.
constexpr ScriptParamSpec kNodeVectorRef{ScriptParam::Reference, SCRIPT_TYPE_VECTOR3, "tarsktech::Vector &"};
constexpr ScriptParamSpec kNodeVectorValue{ScriptParam::Value, SCRIPT_TYPE_VECTOR3, "tarsktech::Vector"};
const ScriptSignature kGetVelocity{
    NODE("GetVelocity"), "CFWorldNode_GetVelocity", 1, {kNodeSelf}, GetVelocity};
const ScriptSignature kGetAngularVelocity{
    NODE("GetAngularVelocity"), "CFWorldNode_GetAngularVelocity", 1, {kNodeSelf}, GetAngularVelocity};
const ScriptSignature kLookAt1{
    NODE("LookAt"), "CFWorldNode_LookAt", 2, {kNodeSelf, kNodeVectorRef}, LookAtPoint};
const ScriptSignature kLookAt2{
    NODE("LookAt"), "CFWorldNode_LookAt", 3, {kNodeSelf, kNodeVectorRef, kNodeVectorValue}, LookAtPoint};
const ScriptSignature kForward1{
    NODE("SetForwardVector"), "CFWorldNode_SetForwardVector", 2, {kNodeSelf, kNodeVectorRef}, SetForward};
const ScriptSignature kForward2{NODE("SetForwardVector"),
                                "CFWorldNode_SetForwardVector",
                                3,
                                {kNodeSelf, kNodeVectorRef, kNodeVectorValue},
                                SetForward};
const ScriptSignature kNewNode{NODE("CFWorldNode"), "new_CFWorldNode", 0, {}, NewNode};
#undef NODE

int DispatchGetBehaviour(lua_State* state)
{
    // The class-interface form is listed before the text form, and the prototypes follow the same
    // order.
    static const ScriptSignature* const candidates[] = {&kGetBehaviourByClass, &kGetBehaviourByName};
    static const char* const prototypes[] = {
        "CFWorldNode::GetBehaviour(tarsktech::scripting::EntityClassInterface *)",
        "CFWorldNode::GetBehaviour(char *)", nullptr};
    return ScriptDispatch(state, candidates, 2, "CFWorldNode_GetBehaviour", prototypes);
}

int DispatchLookAt(lua_State* state)
{
    static const ScriptSignature* const candidates[] = {&kLookAt1, &kLookAt2};
    static const char* const prototypes[] = {"CFWorldNode::LookAt(tarsktech::Vector &)",
                                             "CFWorldNode::LookAt(tarsktech::Vector &,tarsktech::Vector)",
                                             nullptr};
    return ScriptDispatch(state, candidates, 2, "CFWorldNode_LookAt", prototypes);
}

int DispatchSetForward(lua_State* state)
{
    static const ScriptSignature* const candidates[] = {&kForward1, &kForward2};
    static const char* const prototypes[] = {
        "CFWorldNode::SetForwardVector(tarsktech::Vector &)",
        "CFWorldNode::SetForwardVector(tarsktech::Vector &,tarsktech::Vector)", nullptr};
    return ScriptDispatch(state, candidates, 2, "CFWorldNode_SetForwardVector", prototypes);
}

// Construction from Lua runs through the zero-argument kNewNode signature.
int ConstructNode(lua_State* state)
{
    return ScriptCall(state, kNewNode);
}

// Given to the class descriptor as the destroy function for node objects.
void DestroyNode(void* object)
{
    delete static_cast<CFWorldNode*>(object);
}

// Each row holds a name, a signature and a dispatcher, and sets exactly one of the last two. The
// all-null row ends the table.
const ScriptMethod kNodeMethods[] = {
    {"__hash__", &kNodeHash, nullptr},
    {"__eq", &kNodeEquals, nullptr},
    {"__tostring", &kNodeText, nullptr},
    {"GetNumberOfChildren", &kCountChildren, nullptr},
    {"GetChild", &kGetChild, nullptr},
    {"GetParent", &kGetParent, nullptr},
    {"GetPosition", &kGetPosition, nullptr},
    {"SetPosition", &kSetPosition, nullptr},
    {"GetForwardVector", &kGetForwardVector, nullptr},
    {"GetBehaviour", nullptr, DispatchGetBehaviour},
    {"GetVelocity", &kGetVelocity, nullptr},
    {"GetAngularVelocity", &kGetAngularVelocity, nullptr},
    {"LookAt", nullptr, DispatchLookAt},
    {"SetForwardVector", nullptr, DispatchSetForward},
    {"GetProp", &kGetProp, nullptr},
    {"GetSpline", &kGetSpline, nullptr},
    {"GetCamera", &kGetCamera, nullptr},
    {"GetDataTable", &kGetDataTable, nullptr},
    {nullptr, nullptr, nullptr},
};

// Each row holds a getter and a setter. entityClass has no setter, so it can only be read.
const ScriptAttribute kNodeAttributes[] = {
    {"enabled", &kEnabledGet, &kEnabledSet},
    {"visible", &kVisibleGet, &kVisibleSet},
    {"position", &kPositionGet, &kPositionSet},
    {"entityClass", &kEntityClassGet, nullptr},
    {nullptr, nullptr, nullptr},
};

// The descriptor ties together the name, type id, constructor, destructor and both tables. The
// last field is null.
const ScriptClassDescriptor kNodeClass{"CFWorldNode", SCRIPT_TYPE_WORLD_NODE, ConstructNode, DestroyNode,
                                       kNodeMethods,  kNodeAttributes,        nullptr};

// A node object at the index whose node no longer holds its slot.
bool IsGoneNode(lua_State* state, int index)
{
    const ScriptUserdata* block = ScriptBlockAt(state, index);
    // Both conditions are required: the block must be of the node script type and carry the plain
    // node anchor. A position view, which has the record anchor, does not count as a gone node.
    return block && block->type == GetScriptType(SCRIPT_TYPE_WORLD_NODE) &&
           block->anchor == SCRIPT_ANCHOR_NODE;
}

// One userdata per node (by handle), kept in the registry table "ConsitentUserdata".
int ConsistentUserdata(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 1)
        return ScriptRaise(state, "Error in %s expected %d..%d args, got %d", "GetConsitentUserdata", 1, 1,
                           count);
    CFWorldNode* node = ToNode(state, 1);
    if (!node && IsGoneNode(state, 1))
        return 1; // a node object whose slot is gone is its own only userdata
    if (!node)
        return ScriptRaise(state, "GetConsitentUserdata function requires a world node");
    // The registry table is created on first use. lua_pushvalue keeps a copy on the stack once it
    // is stored.
    lua_getfield(state, LUA_REGISTRYINDEX, "ConsitentUserdata");
    if (!lua_istable(state, -1))
    {
        lua_pop(state, 1);
        lua_newtable(state);
        lua_pushvalue(state, -1);
        lua_setfield(state, LUA_REGISTRYINDEX, "ConsitentUserdata");
    }
    // The lookup key is the node's current Handle(). A hit returns the userdata stored earlier, so
    // repeated calls give the same object.
    lua_pushnumber(state, node->Handle());
    lua_rawget(state, -2);
    if (!lua_isnil(state, -1))
        return 1;
    lua_pop(state, 1);
    // On a miss the stack is [arg, table]. PushNode adds the userdata, then the handle and a
    // second copy of the userdata are pushed, and lua_rawset at -4 stores table[handle] =
    // userdata, leaving that userdata on top as the result.
    PushNode(state, node);
    lua_pushnumber(state, node->Handle());
    lua_pushvalue(state, -2);
    lua_rawset(state, -4);
    return 1;
}
// The node's first script behaviour as a handle, or nil.
int GetScript(lua_State* state)
{
    const int count = lua_gettop(state);
    if (count != 1)
        return ScriptRaise(state, "Error in %s expected %d..%d args, got %d", "GetScript", 1, 1, count);
    CFWorldNode* node = ToNode(state, 1);
    if (!node && IsGoneNode(state, 1))
        node = &sScriptGoneNode;
    if (!node)
        return ScriptRaise(state, "GetScript function requires a world node");
    PushBehaviour(state, FirstOfKind(node, 33));
    return 1;
}
// A node object answers for its node only while the slot holds it; a record view only while the
// record is still one of the node's.
// The kept handle itself stays as pushed, so the hash does not change under a table that uses it.
void* ResolveNodeAnchor(ScriptUserdata* block)
{
    uint32_t handle = block->nodeHandle;
    // An invalid kept handle gives null, so the script object no longer refers to any node.
    if (!CFWorldNode::IsValid(handle))
        return nullptr;
    // The link is rebuilt from the two low bytes of the handle. The serial in the upper bytes
    // plays no part here.
    CFWorldNode* node = CFWorldNode::FromLink({uint8_t(handle & 0xFF), uint8_t((handle >> 8) & 0xFF)});
    // A plain node anchor needs nothing more than the node itself.
    if (!node || block->anchor == SCRIPT_ANCHOR_NODE)
        return node;
    // A record view resolves only while its address is still the position of the committed or
    // pending record. Otherwise it resolves to null.
    for (Transform* record : {node->CommittedTransform(), node->PendingTransform()})
        if (record && block->object == &record->position.x)
            return block->object;
    return nullptr;
}
} // namespace

void RegisterNodeClass(lua_State* state)
{
    // The resolver is installed before the class is registered.
    SetScriptAnchorResolver(ResolveNodeAnchor);
    ScriptRegisterClass(state, &kNodeClass);
}

// The functions are added to the .fn table of the CFWorldNode class in the registry's SWIG table.
// If either of the outer tables is missing, nothing is added.
void InstallNodeExtras(lua_State* state)
{
    lua_getfield(state, LUA_REGISTRYINDEX, "SWIG");
    if (lua_istable(state, -1))
    {
        lua_getfield(state, -1, "CFWorldNode");
        if (lua_istable(state, -1))
        {
            lua_getfield(state, -1, ".fn");
            lua_pushcfunction(state, ConsistentUserdata);
            lua_setfield(state, -2, "GetConsitentUserdata");
            lua_pushcfunction(state, GetScript);
            lua_setfield(state, -2, "GetScript");
            // The pop removes .fn. The two pops after it remove the class table and then the SWIG
            // value, so the stack is left as it was found.
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}
