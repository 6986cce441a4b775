// Action-list entries: creation defaults, lists, release and destruction, parameter reading,
// copying and binding through the base operations.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/qkNameHash.h"
#include "kernel/qkMemory.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"

namespace
{

// Counts destructor runs across every action class here; SetUp zeroes it, and the list tests use
// it to see how many ring members a Destroy or Release took down.
int gDestroyed = 0;
int gDetached = 0;
std::vector<std::string> gEvents;

// Reflected by entries 0-5 of gEntryParams: m_flags and m_loop both address the flags word, and
// m_loop picks out one bit of it through descriptor 1.
struct MoveParams
{
    float speed;
    uint32_t flags;
    char label[16];
    NodeReference target;
    uint32_t hidden;
};

// Indexed by an entry's sixth field: the first value becomes the parameter's bit mask, the second
// its element count (16 is the label capacity), the third its flags; flag 0x10 on descriptor 3
// makes ReadStoredParams skip m_hidden.
const ReflectedParamDescriptor kEntryDescriptors[] = {
    {0xFFFFFFFF, 1, 0, nullptr},
    {0x4, 1, 0, nullptr},
    {0xFFFFFFFF, 16, 0, nullptr},
    {0xFFFFFFFF, 1, 0x10, nullptr},
};

// Class "Move" owns entries 0-5; class "Label" owns 6-7 (a smaller label and a speed).
ReflectedParamEntry gEntryParams[] = {
    {0, offsetof(MoveParams, speed), 4, PK_FLOAT, 0, 0, "m_speed"},
    {0, offsetof(MoveParams, flags), 4, PK_FLAG_WORD, 0, 0, "m_flags"},
    {0, offsetof(MoveParams, flags), 4, PK_FLAG_BIT, 0, 1, "m_loop"},
    {0, offsetof(MoveParams, label), 16, PK_STRING, 0, 2, "m_label"},
    {0, offsetof(MoveParams, target), sizeof(NodeReference), PK_NODE, 0, 0, "m_target"},
    {0, offsetof(MoveParams, hidden), 4, PK_UINT32, 0, 3, "m_hidden"},
    {0, 0, 4, PK_FLOAT, 0, 0, "m_speed"},
    {0, 4, 4, PK_STRING, 0, 0, "m_label"},
};
// Holds mask plus one slots (31 + 1 = 32), so the hash index keeps empty slots for the eight
// entries.
int16_t gEntryIndex[32];
ReflectedParamTable gEntryTable = {gEntryIndex, 31, gEntryParams, 8, kEntryDescriptors, 4};
// Built during static initialisation so the constexpr views below can point at it; SetUp asserts
// that the build succeeded.
const bool gTableBuilt = BuildReflectedParamTable(&gEntryTable);
// Half-open entry range [0, 6): Move sees m_speed through m_hidden and never entries 6-7.
constexpr ReflectedParamView kMoveView{&gEntryTable, 0, 6};

struct LabelParams
{
    float speed;
    char label[4]; // capacity 1 in the descriptor: only the terminator fits
};
// Entries [6, 8): a speed at offset 0 and a label at offset 4 whose descriptor 0 gives it a count
// of one.
constexpr ReflectedParamView kLabelView{&gEntryTable, 6, 8};

// The layout hash passed to the base becomes m_layoutHash, which ReadStoredParams compares with
// the stored layout; the constructor's speed of 2.5 is the default the creation tests check.
class MoveAction : public TFEntryWithParams<CFAction, MoveParams, &kMoveView>
{
  public:
    MoveAction() : TFEntryWithParams(0x1234ABCD) { m_params.speed = 2.5f; }
    ~MoveAction() override { ++gDestroyed; }
    void OnBind(CFMode_World*, CFWorldNode*) override { gEvents.push_back("onbind"); }
    void OnDetach() override { ++gDetached; }
    // Returning 1 lets Bind resolve the node reference before it calls OnBind, as the Bind test's
    // event order shows.
    int HasParamsToBind() const override { return 1; }
    const char* GetName() const override { return "faMove"; }
};

class LabelAction : public TFEntryWithParams<CFAction, LabelParams, &kLabelView>
{
  public:
    LabelAction() : TFEntryWithParams(0x55) {}
    ~LabelAction() override { ++gDestroyed; }
};

// A class without parameters.
class PlainAction : public CFAction
{
  public:
    // With no parameter view, FindParam, GetParamByIndex and IterateParams all return 0, and
    // GetName gives the base name.
    PlainAction() : CFAction(0) {}
    ~PlainAction() override { ++gDestroyed; }
    void OnDetach() override { ++gDetached; }
};

// Derives from CFActionListEntry rather than CFAction, so the Release test runs with no list
// linkage involved.
class PlainCondition : public CFActionListEntry
{
  public:
    PlainCondition() : CFActionListEntry(0) {}
    ~PlainCondition() override { ++gDestroyed; }
};

// A token stream stand-in: a word, then one float per read.
struct FakeStream
{
    // Returned by the installed streamFirstWord service; ReadStoredParams stores it in m_source.
    void* owner;
    std::vector<uint32_t> reads; // name hashes in read order
};

class ActionEntryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(gTableBuilt);
        gDestroyed = 0;
        gDetached = 0;
        gEvents.clear();
        // Services installed by one test would otherwise still answer in the next test.
        ResetParamServices();
    }
    void TearDown() override { ResetParamServices(); }
};

// Follows m_next from head and checks each back link; the 100-entry cap ends the loop if a ring
// never returns to head.
std::vector<CFAction*> Walk(CFAction* head)
{
    std::vector<CFAction*> out;
    CFAction* e = head;
    do
    {
        out.push_back(e);
        EXPECT_EQ(e->m_next->m_prev, e);
        e = e->m_next;
    } while (e != head && out.size() < 100);
    return out;
}

} // namespace

TEST_F(ActionEntryTest, CreatedActionHasItsDefaultsAndIsAListOfOne)
{
    MoveAction* a = CreateActionEntry<MoveAction>(nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->m_refCount, 1);
    EXPECT_EQ(a->m_layoutHash, 0x1234ABCDu);
    EXPECT_EQ(a->m_source, nullptr);
    EXPECT_EQ(a->m_context, nullptr);
    EXPECT_EQ(a->m_flags, 0u);
    EXPECT_EQ(a->m_initialRepeats, 1u);
    EXPECT_EQ(a->m_startDelay.seconds, 0.0f);
    EXPECT_EQ(a->m_waitForIndex, -1);
    EXPECT_EQ(a->m_record, nullptr);
    // A new entry links to itself both ways, so it is a ring of one that Walk and InsertAtTail can
    // use at once.
    EXPECT_EQ(a->m_prev, a);
    EXPECT_EQ(a->m_next, a);
    EXPECT_EQ(a->m_params.speed, 2.5f);
    EXPECT_STREQ(a->GetName(), "faMove");
    EXPECT_GE(a->GetSize(), sizeof(MoveAction));
    // Destroy runs the destructor, which brings gDestroyed from 0 to 1.
    a->Destroy();
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ActionEntryTest, ClassWithoutParametersFindsNothing)
{
    PlainAction* a = CreateActionEntry<PlainAction>(nullptr);
    ReflectedParam p{};
    EXPECT_EQ(a->FindParam(qkNameHash("m_speed"), &p), 0);
    EXPECT_EQ(a->GetParamByIndex(0, &p), 0);
    ReflectedParamIterator it{};
    EXPECT_EQ(a->IterateParams(&it), 0);
    EXPECT_STREQ(a->GetName(), "CFActionListEntry");
    a->Destroy();
}

TEST_F(ActionEntryTest, ReleaseDestroysAtZero)
{
    PlainCondition* c = CreateActionEntry<PlainCondition>(nullptr);
    // Raised to 2 so the first Release returns 1 and destroys nothing; the second reaches 0 and
    // destroys the entry.
    c->m_refCount = 2;
    EXPECT_EQ(c->Release(), 1);
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(c->Release(), 0);
    EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ActionEntryTest, ListsLinkAtTheTailAndDestroyWhole)
{
    PlainAction* head = CreateActionEntry<PlainAction>(nullptr);
    PlainAction* b = CreateActionEntry<PlainAction>(nullptr);
    PlainAction* c = CreateActionEntry<PlainAction>(nullptr);
    // Each insert goes just before head, so after two inserts the ring reads head, b, c and
    // head->m_prev is c.
    CFAction::InsertAtTail(head, b);
    CFAction::InsertAtTail(head, c);
    EXPECT_EQ(Walk(head), (std::vector<CFAction*>{head, b, c}));
    EXPECT_EQ(head->m_prev, c);

    b->Destroy(); // from any member: the whole ring goes
    EXPECT_EQ(gDestroyed, 3);
    // Each of the three members also gets OnDetach while the ring is destroyed.
    EXPECT_EQ(gDetached, 3);
}

TEST_F(ActionEntryTest, ReleasingAListMemberTakesItsListAndALoneEntryOnlyItself)
{
    PlainAction* head = CreateActionEntry<PlainAction>(nullptr);
    PlainAction* b = CreateActionEntry<PlainAction>(nullptr);
    PlainAction* c = CreateActionEntry<PlainAction>(nullptr);
    CFAction::InsertAtTail(head, b);
    CFAction::InsertAtTail(head, c);
    EXPECT_EQ(b->Release(), 0); // a list member released to zero takes its list with it
    EXPECT_EQ(gDestroyed, 3);

    // Created after the ring has gone; Destroy on a ring of one takes only this entry, bringing
    // both counters to 4.
    PlainAction* lone = CreateActionEntry<PlainAction>(nullptr);
    lone->Destroy();
    EXPECT_EQ(gDestroyed, 4);
    EXPECT_EQ(gDetached, 4);
}

// Only streamFirstWord and readParamValue are installed; the fake stream records each name hash
// read, so the test can check which entries were read and in what order.
TEST_F(ActionEntryTest, ReadParamsSkipsUnstoredParametersAndKeepsTheSource)
{
    ParamServices s{};
    s.streamFirstWord = [](TokenStream* stream) { return reinterpret_cast<FakeStream*>(stream)->owner; };
    s.readParamValue = [](TokenStream* stream, const ReflectedParam& p)
    {
        reinterpret_cast<FakeStream*>(stream)->reads.push_back(p.nameHash);
        return 1;
    };
    InstallParamServices(s);
    int owner = 0;
    FakeStream stream{&owner, {}};
    MoveAction* a = CreateActionEntry<MoveAction>(nullptr);
    // The stored layout equals the class layout 0x1234ABCD, so the read goes ahead.
    EXPECT_TRUE(a->ReadStoredParams(reinterpret_cast<TokenStream*>(&stream), 0x1234ABCD));
    EXPECT_EQ(a->m_source, &owner);
    const std::vector<uint32_t> expected = {qkNameHash("m_speed"), qkNameHash("m_flags"),
                                            qkNameHash("m_loop"), qkNameHash("m_label"),
                                            qkNameHash("m_target")};
    // The reads follow the view's table order, and the skipped m_hidden is the last entry.
    EXPECT_EQ(stream.reads, expected); // m_hidden has flag 0x10
    EXPECT_EQ(a->m_flags & ACTION_DONE, 0u);
    a->Destroy();
}

TEST_F(ActionEntryTest, LayoutMismatchDisablesTheAction)
{
    struct Case
    {
        uint32_t classLayout;
        uint32_t stored;
        bool read;
    };
    // The class layout 0xFFFFFFFF accepts any stored value and equal values match (0 with 0 as
    // well); each mismatch returns false and sets ACTION_DONE, e.g. 0x1234ABCD against 0x1234ABCE.
    const Case cases[] = {
        {0x1234ABCD, 0x1234ABCD, true},
        {0x1234ABCD, 0x1234ABCE, false},
        {0xFFFFFFFF, 0x00000007, true}, // accepts any stored layout
        {0, 0, true},
        {0, 0x1234ABCD, false},
    };
    for (const Case& c : cases)
    {
        MoveAction* a = CreateActionEntry<MoveAction>(nullptr);
        a->m_layoutHash = c.classLayout;
        FakeStream stream{nullptr, {}};
        EXPECT_EQ(a->ReadStoredParams(reinterpret_cast<TokenStream*>(&stream), c.stored), c.read);
        EXPECT_EQ((a->m_flags & ACTION_DONE) != 0, !c.read);
        a->Destroy();
    }
}

// CopyParamsTo also carries m_source and m_layoutHash over, and copies each parameter whose name
// the target's view also has.
TEST_F(ActionEntryTest, CopyParamsCopiesSharedNamesOnly)
{
    MoveAction* from = CreateActionEntry<MoveAction>(nullptr);
    MoveAction* to = CreateActionEntry<MoveAction>(nullptr);
    LabelAction* other = CreateActionEntry<LabelAction>(nullptr);
    int source = 0;
    from->m_source = &source;
    from->m_params.speed = 9.0f;
    from->m_params.flags = 0x5;
    strcpy(from->m_params.label, "camera");
    from->m_params.target = {0xAABBCCDD, 2, 77, 0, nullptr};
    from->m_params.hidden = 42;
    // Set to 1 so the later check shows that the copy replaced it with the source's layout.
    to->m_layoutHash = 1;

    from->CopyParamsTo(to, nullptr, nullptr, nullptr);
    EXPECT_EQ(to->m_source, &source);
    EXPECT_EQ(to->m_layoutHash, 0x1234ABCDu);
    EXPECT_EQ(to->m_params.speed, 9.0f);
    EXPECT_EQ(to->m_params.flags, 0x5u);
    EXPECT_STREQ(to->m_params.label, "camera");
    EXPECT_EQ(to->m_params.target.nameHash, 0xAABBCCDDu);
    EXPECT_EQ(to->m_params.target.handle, 77u);
    // m_hidden is copied even though flag 0x10 makes ReadStoredParams skip it.
    EXPECT_EQ(to->m_params.hidden, 42u);

    strcpy(other->m_params.label, "xyz");
    // Label's view shares only m_speed and m_label with Move; the flags, target and hidden values
    // have no match and are left out.
    from->CopyParamsTo(other, nullptr, nullptr, nullptr);
    EXPECT_EQ(other->m_params.speed, 9.0f);
    EXPECT_STREQ(other->m_params.label, ""); // a capacity of one holds the terminator only
    from->Destroy();
    to->Destroy();
    other->Destroy();
}

// Only resolveNodeHandle is installed: it logs "resolve" and returns 5 for name hash 0x11, so the
// event order shows the reference is resolved before OnBind runs.
TEST_F(ActionEntryTest, BindResolvesParametersThenCallsOnBind)
{
    ParamServices s{};
    s.resolveNodeHandle = [](NodeReference* ref, CFWorldNode*) -> uint32_t
    {
        gEvents.push_back("resolve");
        return ref->nameHash == 0x11 ? 5u : 0xFFFFu;
    };
    InstallParamServices(s);
    MoveAction* a = CreateActionEntry<MoveAction>(nullptr);
    a->m_params.target = {0x11, 0, 0, 0, nullptr};
    a->Bind(nullptr, nullptr);
    EXPECT_EQ(a->m_params.target.handle, 5u);
    EXPECT_EQ(gEvents, (std::vector<std::string>{"resolve", "onbind"}));

    // Detaching leaves the bound reference alone.
    a->Detach();
    EXPECT_EQ(a->m_params.target.handle, 5u);
    EXPECT_EQ(gDetached, 1);
    a->Destroy();
}

TEST_F(ActionEntryTest, InstancesComeFromTheirRecordsCreateFunctions)
{
    // Record 0 is left empty; the others carry create functions that build their entries through
    // CreateActionEntry with whatever allocation descriptor the caller passes.
    static ActionTableRecord actions[] = {
        {nullptr, 0, nullptr, ""},
        {[](CFActionListEntry*) { return 0; }, 0,
         [](const AllocDesc* desc) -> CFActionListEntry* { return CreateActionEntry<MoveAction>(desc); },
         "faMove"},
        {[](CFActionListEntry*) { return 0; }, 0,
         [](const AllocDesc* desc) -> CFActionListEntry* { return CreateActionEntry<PlainAction>(desc); },
         "faPlain"},
    };
    InitActionRegistries();
    // Registered under table id 0x77 with 3 records; the lookups below find faMove with that id
    // and faPlain with id 0.
    ASSERT_NE(RegisterActionTable(0x77, 3, actions), nullptr);
    const ActionTableRecord* move = FindAction(qkNameHash("faMove"), 0x77);
    const ActionTableRecord* plain = FindAction(qkNameHash("faPlain"), 0);
    ASSERT_NE(move, nullptr);
    ASSERT_NE(plain, nullptr);

    auto* head = static_cast<CFAction*>(move->create(qkAllocDesc(QK_AD_ACTION_LIST)));
    auto* tail = static_cast<CFAction*>(plain->create(nullptr));
    ASSERT_NE(head, nullptr);
    ASSERT_NE(tail, nullptr);
    // m_record is not set by create, so the test sets it on each entry by hand.
    head->m_record = move;
    tail->m_record = plain;
    CFAction::InsertAtTail(head, tail);
    EXPECT_STREQ(head->GetName(), "faMove");
    EXPECT_EQ(static_cast<MoveAction*>(head)->m_params.speed, 2.5f);
    EXPECT_EQ(Walk(head), (std::vector<CFAction*>{head, tail}));
    // Head starts with a reference count of 1; releasing it to zero destroys the whole two-entry
    // ring, so gDestroyed reaches 2.
    EXPECT_EQ(head->Release(), 0);
    EXPECT_EQ(gDestroyed, 2);
    ShutdownActionRegistries();
}
