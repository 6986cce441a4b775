// Node records of a sector record: each node's type, name, class and children, created with its
// behaviours and simulation object and linked into the sector's hierarchy as they are read.
#include <cstdio>
#include <cstring>

#include "app/ClassFactory.h"
#include "world/BehaviourTypeTable.h"
#include "world/CFBehaviour.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/EntityClassRecord.h"
#include "world/NodeLinks.h"
#include "world/ReadNodeLink.h"
#include "world/Sector.h"
#include "world/WorldFile.h"

namespace
{
constexpr int32_t kMaxNodeDepth = 64;

WorldSimulationObjectHooks g_simulationHooks = {};

CFBehaviour* NrFirstBehaviour(CFWorldNode* node)
{
    return node->Behaviours().GetAt(0);
}

// One node record's region switch: the world region is ended for the record and begun again after it.
struct NrRegionScope
{
    CFMode_World* world;
    bool closed = false;
    NrRegionScope(CFMode_World* w, int32_t outside) : world(w)
    {
        if (outside != 0 && !w->IsFlagClear(uint32_t(outside)))
            closed = w->CloseWorldRegion() != 0;
    }
    ~NrRegionScope()
    {
        if (closed)
            world->BeginWorldRegion();
    }
};

// SetRegion for the node of the record being read: a live one without behaviours has nobody to tell and
// no changed-transform flag to raise unless it has a transform and a room, so it takes the room directly.
void NrSetRegion(CFWorldNode* node, CFBehaviour* room)
{
    if (NodeHandleLive(node->page, node->slot, node->serial) && NodeHasNoBehaviours(node) &&
        !(room && node->CommittedTransform()))
        node->Region() = room;
    else
        node->SetRegion(room);
}

// Makes the node of one record: by its node class, else through the world's hook, else from its type.
CFWorldNode* NrCreateNode(CFMode_World* w, const BehaviourTypeRow* type, uint32_t typeHash,
                          uint32_t nodeClass, uint32_t nameHash, CFEntityClass* cls, bool drawable,
                          bool dummy)
{
    const uint32_t typeClass = type ? type->classHash : 0;
    const uint8_t kind = type ? type->kind : kBehaviourKindNone;
    if (nodeClass)
        if (CFWorldNode* node = CFWorldNode::CreateWithBehaviour(nodeClass, drawable, nullptr))
        {
            CFBehaviour* first = NrFirstBehaviour(node);
            if (first)
            {
                first->SetEntityClass(cls);
                // A reference point never joins a node-class behaviour.
                if (first->AcceptsTypedBehaviour() && typeClass && kind != BK_REF_POINT)
                    if (CFBehaviour* typed = CreateBehaviour(typeClass, node, "Unknown", nullptr, nullptr))
                        node->AddBehaviour(typed);
            }
            return node;
        }
    if (CFWorldNode* node = w->NodeCreationHook(kind, nameHash, cls, typeHash, nodeClass))
        return node;
    if (!typeClass)
        // A typed record of an unknown type still carries the draw data its switch announces.
        return CFWorldNode::Create(drawable && !dummy);
    CFWorldNode* node = CFWorldNode::CreateWithBehaviour(typeClass, drawable, nullptr);
    if (node && nodeClass)
        if (CFBehaviour* first = NrFirstBehaviour(node))
            first->phaseFlags |= PHASE_FROM_TYPE;
    return node;
}

// The hash and type row of a record's type name. Worlds name few types over many records: the last
// name's answer is kept, with whether the table was filled when it was found (filling writes the same
// hashes again, so for either state a row found, or none, stays the answer).
void NrLookUpType(const char* typeName, uint32_t* typeHash, const BehaviourTypeRow** type)
{
    thread_local char lastName[64] = {};
    thread_local uint32_t lastHash = 0;
    thread_local const BehaviourTypeRow* lastRow = nullptr;
    thread_local bool lastFilled = false;
    const bool filled = BehaviourTypeTable[0].typeHash != 0;
    if (lastName[0] && filled == lastFilled && strcmp(typeName, lastName) == 0)
    {
        *typeHash = lastHash;
        *type = lastRow;
        return;
    }
    *typeHash = qkNameHash(typeName);
    *type = FindBehaviourType(*typeHash);
    snprintf(lastName, sizeof lastName, "%s", typeName);
    lastHash = *typeHash;
    lastRow = *type;
    lastFilled = filled;
}

// Further behaviours, each "1, entity class, type name, ignored token", ended by 0.
bool NrReadFurtherBehaviours(CFMode_World* w, TokenStream& s, CFWorldNode* node)
{
    for (;;)
    {
        const int32_t more = s.ReadInt();
        if (s.Failed())
            return false;
        if (more == 0)
            return true;
        if (s.BytesLeft() == 0)
            return false;
        CFEntityClass* cls = ReadEntityClass(&s, w, true, false, nullptr);
        char typeName[64], ignored[64];
        s.ReadToken(typeName, sizeof typeName);
        s.ReadToken(ignored, sizeof ignored);
        if (s.Failed() || s.loadState == 2)
        {
            if (cls)
                cls->Release();
            return false;
        }
        CFBehaviour* b = cls && cls->runtimeClassHash
                             ? CreateBehaviour(cls->runtimeClassHash, node, "Unknown", nullptr, nullptr)
                             : nullptr;
        if (const BehaviourTypeRow* type = FindBehaviourType(qkNameHash(typeName)))
        {
            if (!b)
                b = CreateBehaviour(type->classHash, node, "Unknown", nullptr, nullptr);
            if (b)
            {
                b->SetEntityClass(cls);
                b->Load(&s);
            }
        }
        if (b)
            node->AddBehaviour(b);
        if (cls)
            cls->Release();
        if (s.Failed() || s.loadState == 2)
            return false;
    }
}

// The simulation object (0 none, 2 a system, anything else a body) loads its own data.
bool NrReadSimulationObject(CFMode_World* w, TokenStream& s, CFWorldNode* node)
{
    const int32_t kind = s.ReadInt();
    if (s.Failed())
        return false;
    if (kind == 0)
        return true;
    static const uint32_t objectClass = qkNameHash("tarsktech::engine::SimulationObjectBase");
    CFBehaviour* object = CreateBehaviour(objectClass, node, "Unknown", nullptr, nullptr);
    if (!object)
    {
        // Its data is the object's own: without the class nothing can read past it.
        w->StopWorldFile("sector", "simulation object present but no simulation-object class");
        return false;
    }
    if (g_simulationHooks.setMode)
        g_simulationHooks.setMode(object, kind == 2 ? 2 : 1);
    node->AddBehaviour(object);
    node->data->simulationObject[node->slot] = object;
    if ((node->FeatureFlags() & NODE_HAS_PROP) && g_simulationHooks.setProp)
        g_simulationHooks.setProp(object, node->FirstBehaviourOfKind(BK_PROP));
    object->Load(&s);
    return !s.Failed() && s.loadState != 2;
}

} // namespace

void SetWorldSimulationObjectHooks(const WorldSimulationObjectHooks& hooks)
{
    g_simulationHooks = hooks;
}

CFWorldNode* CFWorldNode::CreateWithBehaviour(uint32_t classHash, bool drawable, const AllocDesc* desc)
{
    const ClassFactoryEntry* record = FindBehaviourClass(classHash);
    if (!record)
        return nullptr;
    CFWorldNode* node = Create(drawable || record->flags != 0);
    if (!node)
        return nullptr;
    CFBehaviour* b = CreateBehaviour(classHash, node, "Unknown", nullptr, desc);
    if (!b)
    {
        node->Release(); // not linked anywhere yet: nothing else names it
        return nullptr;
    }
    node->AddBehaviour(b);
    return node;
}

void CFMode_World::ReadNodeRecords(CFWorldNode* parent, Sector* sector, CFBehaviour* room, int32_t depth)
{
    TokenStream& s = worldStream;
    if (depth >= kMaxNodeDepth)
        return StopWorldFile("sector", "node children nested too deep");
    const int32_t count = s.ReadInt();
    if (s.Failed() || count < 0 || size_t(count) > s.BytesLeft())
        return StopWorldFile("sector", "node count beyond the data");
    for (int32_t i = 0; i < count; ++i)
    {
        s.currentNode = nullptr;
        char typeName[64], nodeName[64], className[128];
        s.ReadToken(typeName, sizeof typeName);
        s.ReadToken(nodeName, sizeof nodeName);
        s.ReadToken(className, sizeof className);
        const int32_t drawable = s.ReadInt();
        const int32_t outsideRegion = s.ReadInt();
        if (s.Failed())
            return StopWorldFile("sector", "node record damaged");
        NrRegionScope region(this, outsideRegion);
        const bool noEntityClass = s.NextIs("<noentclass>");
        CFEntityClass* cls = ReadEntityClass(&s, this, true, false, nullptr);
        if (s.loadState == 2 || s.Failed())
        {
            if (cls)
                cls->Release();
            return StopWorldFile("sector", "node record damaged");
        }
        const bool dummy = strcmp(typeName, "dummy") == 0;
        uint32_t typeHash = 0;
        const BehaviourTypeRow* type = nullptr;
        NrLookUpType(typeName, &typeHash, &type);
        if (dummy)
            type = nullptr;
        const uint32_t nodeClass = className[0] ? qkNameHash(className) : (cls ? cls->runtimeClassHash : 0);
        const uint32_t nameHash = qkNameHash(nodeName);
        CFWorldNode* node =
            NrCreateNode(this, type, typeHash, nodeClass, nameHash, cls, drawable != 0, dummy);
        if (!node)
        {
            if (cls)
                cls->Release();
            s.flags |= TOKEN_NODES_INCOMPLETE;
            return StopWorldFile("sector", "node could not be created");
        }
        s.currentNode = node;
        if (noEntityClass && !node->EntityClass())
            node->LifeFlags() |= NODE_LIFE_NO_ENTITY_CLASS;
        node->NameHash() = nameHash;
        node->EntityClass() = cls;
        LinkReadNode(node, sector, parent);
        NrSetRegion(node, room);
        if (!dummy)
        {
            // The behaviour the node was made with: scripts and shadow maps join during the node data.
            CFBehaviour* first = NrFirstBehaviour(node);
            if (!ReadNodeData(this, &s, node))
                return;
            if (first)
                first->Load(&s);
            if (s.Failed() || s.loadState == 2)
                return StopWorldFile("sector", "behaviour data damaged");
            if (!NrReadFurtherBehaviours(this, s, node))
                return StopWorldFile("sector", "further behaviours damaged");
            if (!NrReadSimulationObject(this, s, node))
                return StopWorldFile("sector", "simulation object damaged");
        }
        sector->InsertNode(node, 0);
        // The region again, so that behaviours added since hear it (a node without any only takes it).
        if (!NodeHasNoBehaviours(node))
            node->SetRegion(nullptr);
        NrSetRegion(node, room);
        s.lastNode = node;
        const int32_t children = s.ReadInt();
        if (s.Failed())
            return StopWorldFile("sector", "children flag damaged");
        if (children != 0)
        {
            CFBehaviour* childRoom = room;
            if (CFBehaviour* own = node->FirstBehaviourOfKind(BK_ROOM))
            {
                childRoom = own;
                node->SetRegion(own);
            }
            ReadNodeRecords(node, sector, childRoom, depth + 1);
            if (s.loadState == 2)
                return;
        }
    }
}
