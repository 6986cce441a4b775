// Binding parameters by kind against recording world hooks.
#include <gtest/gtest.h>

#include <cstring>

#include "registry/BindParamByKind.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"

namespace
{

// Stand-in objects: only their addresses matter.
CFWorldNode* const kFoundNode = reinterpret_cast<CFWorldNode*>(0x1000);
// These addresses are only compared by the hooks and expectations, never dereferenced.
CFWorldNode* const kContextNode = reinterpret_cast<CFWorldNode*>(0x2000);
CFMode_World* const kWorld = reinterpret_cast<CFMode_World*>(0x3000);
// gSector is returned by findActiveSector on a hit. gTileTables gives tileMeshEntry real memory to
// point into. gCalls records the hooks in the order they are reached.
int gSector = 0;
uint8_t gTileTables[2][64];
std::vector<std::string> gCalls;

// kKnownHash is the only hash the recording hooks resolve. Any other hash yields null, or 0xFFFF
// from resolveNodeHandle.
constexpr uint32_t kKnownHash = 0x11;

ParamServices RecordingServices()
{
    // Each hook records its name and checks the world and context it was given. A test can
    // therefore assert both which layers were reached and with what arguments.
    ParamServices s{};
    s.findNode = [](CFMode_World* w, uint32_t hash, CFWorldNode* context) -> CFWorldNode*
    {
        gCalls.push_back("findNode");
        EXPECT_EQ(w, kWorld);
        EXPECT_EQ(context, kContextNode);
        return hash == kKnownHash ? kFoundNode : nullptr;
    };
    s.resolveNodeHandle = [](NodeReference* ref, CFWorldNode* context) -> uint32_t
    {
        gCalls.push_back("resolve");
        EXPECT_EQ(context, kContextNode);
        return ref->nameHash == kKnownHash ? 0x00050102u : 0xFFFFu;
    };
    s.findActiveSector = [](uint32_t hash) -> void*
    {
        gCalls.push_back("sector");
        return hash == kKnownHash ? &gSector : nullptr;
    };
    s.resolveEntityClassReferences = [](CFEntityClass*, CFMode_World*, CFWorldNode*, int detach)
    { gCalls.push_back(detach ? "class detach" : "class bind"); };
    // Entries are 8 bytes apart, so index 2 of table 0 is &gTileTables[0][16].
    s.tileMeshEntry = [](CFWorldNode*, int table, int32_t index) -> void*
    { return &gTileTables[table][index * 8]; };
    s.bindActionList = [](CFActionListEntry*, CFMode_World*, CFWorldNode*) { gCalls.push_back("list"); };
    s.bindEntityClassList = [](void*, CFMode_World*, CFWorldNode*, int detach)
    { gCalls.push_back(detach ? "classlist detach" : "classlist bind"); };
    s.bindConditionExpression = [](void*, CFMode_World*, CFWorldNode*) { gCalls.push_back("expression"); };
    s.bindScriptObject = [](void*, CFMode_World*, CFWorldNode*, int detach)
    { gCalls.push_back(detach ? "script detach" : "script bind"); };
    return s;
}

ReflectedParam FlaggedParamOf(ParamKind kind, void* value, uint32_t flags = 0)
{
    // The parameter gets count 1 and a full bitMask. FillParamKind then sets the fields for the
    // kind, and flags choose the sub-behaviours checked below.
    ReflectedParam p{};
    p.value = value;
    p.count = 1;
    p.flags = flags;
    p.bitMask = 0xFFFFFFFF;
    FillParamKind(&p, kind);
    return p;
}

class BindParamByKindTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Services are reset before installing so no earlier hooks linger. TearDown resets them
        // again so later suites see no hooks.
        ResetParamServices();
        InstallParamServices(RecordingServices());
        gCalls.clear();
    }
    void TearDown() override { ResetParamServices(); }
};

} // namespace

TEST_F(BindParamByKindTest, NodeReferences)
{
    struct Case
    {
        const char* what;
        NodeReference before;
        uint32_t flags;
        int detach;
        uint32_t handle;
        void* cached;
    };
    // Flag 0x20 looks up an active sector and caches its pointer instead of resolving a handle,
    // and it takes precedence over 0x40. 0x40 alone leaves the handle as it was. Search mode 6
    // skips resolution, while 5 does not. A detach pass leaves the handle, and an existing cached
    // pointer survives even for an unknown hash. nameHash is never changed.
    const Case cases[] = {
        {"found", {kKnownHash, 0, 0, 0, nullptr}, 0, 0, 0x00050102u, nullptr},
        {"not found stores 0xFFFF", {0x99, 0, 0, 0, nullptr}, 0, 0, 0xFFFFu, nullptr},
        {"search mode 5 still bound", {kKnownHash, 5, 0, 0, nullptr}, 0, 0, 0x00050102u, nullptr},
        {"search mode 6 keeps 0", {kKnownHash, 6, 0, 0, nullptr}, 0, 0, 0, nullptr},
        {"late references are left", {kKnownHash, 0, 7, 0, nullptr}, 0x40, 0, 7, nullptr},
        {"detach leaves it", {kKnownHash, 0, 7, 0, nullptr}, 0, 1, 7, nullptr},
        {"sector found", {kKnownHash, 0, 0, 0, nullptr}, 0x20, 0, 0, &gSector},
        {"sector missing", {0x99, 0, 0, 0, nullptr}, 0x20, 0, 0, nullptr},
        {"sector already cached", {0x99, 0, 0, 0, &gCalls}, 0x20, 0, 0, &gCalls},
        {"sector wins over late", {kKnownHash, 0, 0, 0, nullptr}, 0x60, 0, 0, &gSector},
    };
    for (const Case& c : cases)
    {
        NodeReference ref = c.before;
        BindParamByKind(FlaggedParamOf(PK_NODE, &ref, c.flags), kWorld, kContextNode, c.detach);
        EXPECT_EQ(ref.handle, c.handle) << c.what;
        EXPECT_EQ(ref.cached, c.cached) << c.what;
        EXPECT_EQ(ref.nameHash, c.before.nameHash) << c.what;
    }
}

TEST_F(BindParamByKindTest, NodeReferenceWithoutWorldLayerIsNotFound)
{
    ResetParamServices();
    // With no services installed, the reference is marked not found (0xFFFF) rather than left at
    // 0.
    NodeReference ref{kKnownHash, 0, 0, 0, nullptr};
    BindParamByKind(FlaggedParamOf(PK_NODE, &ref), kWorld, kContextNode, 0);
    EXPECT_EQ(ref.handle, 0xFFFFu);
}

TEST_F(BindParamByKindTest, NamedNodes)
{
    // PK_NODE_NAME stores the findNode result. The detach pass leaves it alone, and a null world
    // sets the node to null.
    NodeNameValue named{kKnownHash, nullptr, "door"};
    BindParamByKind(FlaggedParamOf(PK_NODE_NAME, &named), kWorld, kContextNode, 0);
    EXPECT_EQ(named.node, kFoundNode);
    BindParamByKind(FlaggedParamOf(PK_NODE_NAME, &named), nullptr, kContextNode, 1);
    EXPECT_EQ(named.node, kFoundNode); // detach pass: unchanged
    BindParamByKind(FlaggedParamOf(PK_NODE_NAME, &named), nullptr, kContextNode, 0);
    EXPECT_EQ(named.node, nullptr); // no world: nothing found

    struct Case
    {
        uint32_t hash;
        int32_t index;
        uint32_t flags;
        void* entry;
    };
    void* const untouched = &gSector;
    // Flag 0x20 selects tile table 0 and 0x40 table 1; for example, index 3 in table 1 gives
    // &gTileTables[1][24]. With neither flag, a negative index or an unfound node, entry keeps its
    // prior value. node always gets the findNode result.
    const Case cases[] = {
        {kKnownHash, 2, 0x20, &gTileTables[0][16]},
        {kKnownHash, 3, 0x40, &gTileTables[1][24]},
        {kKnownHash, 2, 0, untouched},
        {kKnownHash, -1, 0x20, untouched},
        {0x99, 2, 0x20, untouched},
    };
    for (const Case& c : cases)
    {
        NodeIndexValue v{c.hash, nullptr, c.index, untouched};
        BindParamByKind(FlaggedParamOf(PK_NODE_INDEX, &v, c.flags), kWorld, kContextNode, 0);
        EXPECT_EQ(v.node, c.hash == kKnownHash ? kFoundNode : nullptr);
        EXPECT_EQ(v.entry, c.entry) << c.index << " " << c.flags;
    }
}

TEST_F(BindParamByKindTest, ObjectsAreHandedToTheirLayers)
{
    int object = 0;
    void* pointer = &object;
    void* null = nullptr;
    EntityClassRef classRef{1, reinterpret_cast<CFEntityClass*>(&object)};
    EntityClassRef emptyRef{1, nullptr};
    uint8_t expression[32] = {};
    struct Case
    {
        ParamKind kind;
        void* value;
        int detach;
        std::vector<std::string> calls;
    };
    // Action lists and expressions are bound only when not detaching. Null list pointers and class
    // references with a null class call nothing. Plain pointer, float and resource kinds reach no
    // layer.
    const Case cases[] = {
        {PK_ACTION_LIST, &pointer, 0, {"list"}},
        {PK_ACTION_LIST, &pointer, 1, {}},
        {PK_ACTION_LIST, &null, 0, {}},
        {PK_ENTITY_CLASS, &classRef, 0, {"class bind"}},
        {PK_ENTITY_CLASS, &classRef, 1, {"class detach"}},
        {PK_ENTITY_CLASS, &emptyRef, 0, {}},
        {PK_ENTITY_CLASS_LIST, &pointer, 1, {"classlist detach"}},
        {PK_ENTITY_CLASS_LIST, &null, 0, {}},
        {PK_EXPRESSION, expression, 0, {"expression"}},
        {PK_EXPRESSION, expression, 1, {}},
        {PK_SCRIPT_OBJECT, &pointer, 0, {"script bind"}},
        {PK_SCRIPT_OBJECT, &pointer, 1, {"script detach"}},
        {PK_POINTER, &pointer, 0, {}},
        {PK_FLOAT, &object, 0, {}},
        {PK_RESOURCE, &object, 0, {}},
    };
    for (const Case& c : cases)
    {
        gCalls.clear();
        BindParamByKind(FlaggedParamOf(c.kind, c.value), kWorld, kContextNode, c.detach);
        EXPECT_EQ(gCalls, c.calls) << int(c.kind) << " detach " << c.detach;
    }
}

TEST_F(BindParamByKindTest, IndirectValuesAreFollowed)
{
    NodeReference ref{kKnownHash, 0, 0, 0, nullptr};
    NodeReference* slot = &ref;
    ReflectedParam p = FlaggedParamOf(PK_NODE, &slot);
    // With indirect set, value holds a pointer to the NodeReference, and that pointer is followed
    // before binding.
    p.indirect = 1;
    BindParamByKind(p, kWorld, kContextNode, 0);
    EXPECT_EQ(ref.handle, 0x00050102u);
}
