// The framework's action and condition tables: generated rows against the extract, registration
// groups, parameter look-up, defaults and limits, the conditions, and layout signatures in stored lists.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/TokenWriter.h"
#include "behaviours/ActionList.h"
#include "framework/actions/FrameworkActionRows.h"
#include "framework/actions/FrameworkActions.h"
#include "framework/actions/FrameworkConditions.h"
#include "framework/data/FrameworkDataTypes.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "registry/TypeRegistry.h"
#include "world/TokenStream.h"

#ifndef TT_SOURCE_DIR
// When the build does not define the source directory, the extract path becomes relative to the
// directory the test runs in.
#define TT_SOURCE_DIR "."
#endif

namespace
{

// Returns every line of the tab-separated extract as cells, skipping blank lines and lines
// starting with '#'. A file that cannot be opened gives an empty list, which the key count assert
// then reports.
std::vector<std::vector<std::string>> ReadActionExtract()
{
    std::ifstream in(std::string(TT_SOURCE_DIR) + "/src/framework/actions/tables/actions.tsv");
    std::vector<std::vector<std::string>> lines;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, '\t');)
            f.push_back(cell);
        lines.push_back(f);
    }
    return lines;
}

// Linear search by exact name. An unknown name records a non-fatal failure and returns row 0, so
// the caller can go on.
uint32_t ActionRowOf(const FrameworkClassRow* rows, uint32_t count, const char* name)
{
    for (uint32_t r = 0; r < count; ++r)
        if (std::strcmp(rows[r].name, name) == 0)
            return r;
    ADD_FAILURE() << name;
    return 0;
}

// The signature the data tools write: the name hash of "key:type:offset;..." over the stored layout.
uint32_t StoredSignature(const FrameworkClassRow& row, const FrameworkClassParamRow* params)
{
    // A class with no parameters has signature 0.
    if (row.firstParam == row.endParam)
        return 0;
    std::string text;
    for (uint32_t i = row.firstParam; i < row.endParam; ++i)
    {
        char part[32];
        // Parts are joined as "KEY:type:offset", with the key in eight upper-case hex digits and a
        // ';' before every part but the first. The longest part, ';' plus 8 digits, two colons and
        // two 10-digit numbers, is 31 characters, so with its terminator it just fits the 32-byte
        // buffer.
        snprintf(part, sizeof part, "%s%08X:%u:%u", i == row.firstParam ? "" : ";", params[i].key,
                 unsigned(params[i].type), unsigned(params[i].storedOffset));
        text += part;
    }
    return qkNameHash(text.c_str());
}

// Looks the record up by name hash, in the action tables for the action group and in the condition
// tables for any other group, then creates an instance with no owner. The caller must Destroy the
// result.
template <class T> T* MakeEntry(const char* name, uint32_t group)
{
    const ActionTableRecord* r = group == kFrameworkActionGroup ? FindAction(qkNameHash(name), group)
                                                                : FindCondition(qkNameHash(name), group);
    EXPECT_NE(r, nullptr) << name;
    return r ? static_cast<T*>(r->create(nullptr)) : nullptr;
}

class FrameworkActionsTest : public ::testing::Test
{
  protected:
    // Registries first, then the data types, then the tables, so that the tables can refer to
    // registered types.
    void SetUp() override
    {
        InitActionRegistries();
        RegisterFrameworkDataTypes();
        RegisterFrameworkActionTables();
    }
    void TearDown() override
    {
        // The condition services are cleared before shutdown, because a test may have installed
        // services that live on its stack.
        SetFrameworkConditionServices(nullptr);
        ShutdownActionRegistries();
        ClearTypeRegistry();
    }
};

} // namespace

TEST_F(FrameworkActionsTest, RowsMatchTheExtractWithKeysCopied)
{
    std::map<std::string, uint32_t> keys;
    std::vector<std::pair<std::string, std::vector<std::string>>> classes; // name, parameter names
    for (const auto& f : ReadActionExtract())
    {
        // Row kinds: K gives a key name and its hex key, A and C open a class, and p adds a
        // parameter name to the most recently opened class.
        if (f[0] == "K")
            keys[f[1]] = uint32_t(std::stoul(f[2], nullptr, 16));
        else if (f[0] == "A" || f[0] == "C")
            classes.push_back({f[1], {}});
        else if (f[0] == "p")
            classes.back().second.push_back(f[1]);
    }
    // Worked: the extract holds 100 keys.
    ASSERT_EQ(keys.size(), 100u);
    EXPECT_EQ(keys["PageLink"], 0x3BF6E431u);
    EXPECT_EQ(keys["MenuPage"], 0xC9601229u);
    EXPECT_EQ(keys["Dialog"], 0x0C7B821Bu);
    int notNameHashes = 0;
    for (const auto& [name, key] : keys)
        notNameHashes += key != qkNameHash(("m_" + name).c_str());
    EXPECT_EQ(notNameHashes, 77);

    ASSERT_EQ(classes.size(), kFrameworkActionCount + kFrameworkConditionCount);
    uint32_t a = 0, c = 0;
    for (const auto& [name, params] : classes)
    {
        // Names starting with "fa" are actions. The extract must list each kind in the same order
        // as its generated row array, because a and c only ever advance.
        const bool isAction = name.rfind("fa", 0) == 0;
        const FrameworkClassRow& row = isAction ? kFrameworkActionRows[a++] : kFrameworkConditionRows[c++];
        const FrameworkClassParamRow* rows =
            isAction ? kFrameworkActionParamRows : kFrameworkConditionParamRows;
        SCOPED_TRACE(name);
        EXPECT_EQ(name, row.name);
        EXPECT_EQ(row.nameHash, qkNameHash(row.name));
        // Fatal on a count mismatch, so the per-parameter loop never reads past the class's rows.
        ASSERT_EQ(row.endParam - row.firstParam, params.size());
        for (uint32_t i = 0; i < params.size(); ++i)
        {
            EXPECT_EQ(params[i], rows[row.firstParam + i].name);
            EXPECT_EQ(rows[row.firstParam + i].key, keys[params[i]]);
        }
        // The stored signature must match the one recomputed from the row's own parameter layout.
        EXPECT_EQ(row.layoutSignature, StoredSignature(row, rows));
    }
    EXPECT_EQ(a, kFrameworkActionCount);
    EXPECT_EQ(c, kFrameworkConditionCount);
}

TEST_F(FrameworkActionsTest, GroupsAndSortedTables)
{
    uint32_t actions = 0, conditions = 0;
    const ActionTableRecord* at = FrameworkActionTable(&actions);
    const ActionTableRecord* ct = FrameworkConditionTable(&conditions);
    EXPECT_EQ(actions, 120u);
    EXPECT_EQ(conditions, 25u);
    // Slot 0 of the action table is an empty sentinel, with hash 0 and no create function.
    EXPECT_EQ(at[0].nameHash, 0u);
    EXPECT_EQ(at[0].create, nullptr);
    // The order check starts from slot 1 in both tables, so the hashes after the first slot must
    // rise strictly.
    for (uint32_t i = 2; i < actions; ++i)
        EXPECT_LT(at[i - 1].nameHash, at[i].nameHash);
    for (uint32_t i = 2; i < conditions; ++i)
        EXPECT_LT(ct[i - 1].nameHash, ct[i].nameHash);

    EXPECT_NE(FindCondition(qkNameHash("ffFramework_IsInGame"), kFrameworkConditionGroup), nullptr);
    EXPECT_EQ(FindCondition(qkNameHash("faFramework_Wait"), kFrameworkConditionGroup), nullptr);
    EXPECT_EQ(FindAction(qkNameHash("ffFramework_IsInGame"), kFrameworkActionGroup), nullptr);
    EXPECT_NE(FindAction(qkNameHash("faFramework_Wait"), kFrameworkActionGroup), nullptr);
    EXPECT_NE(FindAction(qkNameHash("faFramework_Stub"), 0), nullptr); // group 0 searches every group
    for (uint32_t group : {kFrameworkTypesGroup, kFrameworkActionGroup, kFrameworkConditionGroup})
        EXPECT_NE(GetActionMap()->Find(group), nullptr);

    // The parameter look-up tables have 512 and 16 slots, one more than their masks, with 12
    // entries in the condition table.
    EXPECT_EQ(FrameworkActionParams()->indexMask + 1, 512u);
    EXPECT_EQ(FrameworkActionParams()->entryCount, kFrameworkActionParamCount);
    EXPECT_EQ(FrameworkConditionParams()->indexMask + 1, 16u);
    EXPECT_EQ(FrameworkConditionParams()->entryCount, 12u);
}

TEST_F(FrameworkActionsTest, FreshMoveToPageAndParameterLookUp)
{
    auto* e = MakeEntry<FrameworkAction>("faFramework_MenuPage_MoveToPage", kFrameworkActionGroup);
    ASSERT_NE(e, nullptr);
    e->InitParams();
    EXPECT_STREQ(e->GetName(), "faFramework_MenuPage_MoveToPage");
    // A fresh entry starts with one reference, no wait index, one repeat, and m_next pointing to
    // itself, a circular list of one.
    EXPECT_EQ(e->m_refCount, 1);
    EXPECT_EQ(e->m_waitForIndex, -1);
    EXPECT_EQ(e->m_initialRepeats, 1);
    EXPECT_EQ(e->m_next, e);
    EXPECT_EQ(e->HasParamsToBind(), 1);
    EXPECT_EQ(e->HasParamsToUpdate(), 0);
    ReflectedParam p{};
    ASSERT_TRUE(e->FindParam(0x3BF6E431u, &p)); // PageLink
    EXPECT_EQ(*p.GetUInt32(0), 1u);
    ASSERT_TRUE(e->FindParam(0xBA30FE28u, &p)); // MenuNode
    const NodeReference* menu = p.GetNodeReference(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->nameHash, kMenuNodeReference);
    EXPECT_EQ(menu->searchMode, 6);
    ASSERT_TRUE(e->FindParam(0xCC5CCF27u, &p)); // Instant
    EXPECT_EQ(*static_cast<uint8_t*>(p.value), 0);
    EXPECT_FALSE(e->FindParam(0x12345678u, &p));              // unknown keys are ignored
    EXPECT_FALSE(e->FindParam(0x0C7B821Bu, &p));              // another class's key (Dialog)
    EXPECT_FALSE(e->FindParam(qkNameHash("m_PageLink"), &p)); // keys are copied, never computed

    // Index 3 equals the class's count, so the call fails and rewrites the index to 0.
    uint32_t index = 3; // the class's count
    EXPECT_EQ(e->GetParamByIndexRef(index, &p), 0);
    EXPECT_EQ(index, 0u);
    // Index 2 is the last parameter, which is the Instant key found above.
    EXPECT_EQ(e->GetParamByIndex(2, &p), 1);
    EXPECT_EQ(p.nameHash, 0xCC5CCF27u);

    auto* self = MakeEntry<FrameworkAction>("faFramework_LoopForEachItem", kFrameworkActionGroup);
    ASSERT_TRUE(self->FindParam(0x26ED1681u, &p)); // List
    EXPECT_EQ(p.GetNodeReference(0)->nameHash, qkNameHash("$self"));
    EXPECT_EQ(p.GetNodeReference(0)->searchMode, 6); // the running node itself, not a node named "$self"
    self->Destroy();

    auto* wait = MakeEntry<FrameworkAction>("faFramework_Wait", kFrameworkActionGroup);
    // A class with no parameters has layout hash 0, nothing to bind, and no parameter at index 0.
    EXPECT_EQ(wait->m_layoutHash, 0u);
    EXPECT_EQ(wait->HasParamsToBind(), 0);
    EXPECT_EQ(wait->GetParamByIndex(0, &p), 0);
    wait->Destroy();
    e->Destroy();
}

TEST_F(FrameworkActionsTest, LimitsCarryTheirFourthValue)
{
    ReflectedParam p{};
    auto* highlight = MakeEntry<FrameworkAction>("faFramework_Menu_MoveHighlight", kFrameworkActionGroup);
    ASSERT_TRUE(highlight->FindParam(0xD38B5D87u, &p)); // Duration
    // The extra data of a float parameter holds four floats: here 0, 100 and 0.2, with 0.2 also
    // the stored default, and a fourth value of 50.
    const float* f = static_cast<const float*>(p.extra);
    ASSERT_NE(f, nullptr);
    EXPECT_FLOAT_EQ(f[0], 0.0f);
    EXPECT_FLOAT_EQ(f[1], 100.0f);
    EXPECT_FLOAT_EQ(f[2], 0.2f);
    EXPECT_FLOAT_EQ(f[3], 50.0f);
    EXPECT_FLOAT_EQ(*p.GetFloat(0), 0.2f);
    highlight->Destroy();

    auto* reroll = MakeEntry<FrameworkAction>("faFramework_Enrolment_RerollPlayer", kFrameworkActionGroup);
    ASSERT_TRUE(reroll->FindParam(0x3EACF6D6u, &p)); // Player
    // For a byte parameter the extra data is bytes; slot 2 is not checked here.
    const uint8_t* b = static_cast<const uint8_t*>(p.extra);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 8);
    EXPECT_EQ(b[3], 100);
    reroll->Destroy();

    auto* alpha = MakeEntry<FrameworkAction>("faFramework_AlterAlpha_OnRuntimeClass", kFrameworkActionGroup);
    // A class reference parameter makes the entry need both an update and a detach step.
    EXPECT_EQ(alpha->HasParamsToUpdate(), 1);
    EXPECT_EQ(alpha->HasParamsToDetach(), 1);
    ASSERT_TRUE(alpha->FindParam(0x92A85ACDu, &p)); // RuntimeClass: a class reference
    EXPECT_EQ(p.kindHash, ParamKindHash::EntityClass);
    alpha->Destroy();
}

TEST_F(FrameworkActionsTest, ConditionsOverStubServices)
{
    // These are static so that the capture-less lambdas below can read them while still converting
    // to plain function pointers.
    static int32_t state = 0, enrolment = 0;
    FrameworkConditionServices s{};
    s.frameworkState = [] { return state; };
    s.enrolmentSupport = [] { return enrolment; };
    SetFrameworkConditionServices(&s);

    // Creates the condition, runs its table handler on it, destroys it, and reduces the result to
    // true or false.
    auto eval = [](const char* name)
    {
        auto* c = MakeEntry<FrameworkCondition>(name, kFrameworkConditionGroup);
        const ActionTableRecord* r = FindCondition(qkNameHash(name), kFrameworkConditionGroup);
        const int result = r->handler(c);
        c->Destroy();
        return result != 0;
    };
    const char* stateNames[] = {"ffFramework_IsInBoot", "ffFramework_IsInFrontEnd", "ffFramework_IsInGame",
                                "ffFramework_IsInTransition"};
    // State values 0 to 3 each make exactly one of the four state conditions true.
    for (state = 0; state < 4; ++state)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(eval(stateNames[i]), i == state) << stateNames[i] << " in state " << state;
    // Enrolment 0 means unsupported, 1 optional and 2 required.
    for (enrolment = 0; enrolment < 3; ++enrolment)
    {
        EXPECT_EQ(eval("ffFramework_HCI_IsHCISupported"), enrolment != 0);
        EXPECT_EQ(eval("ffFramework_HCI_IsHCIOptional"), enrolment == 1);
        EXPECT_EQ(eval("ffFramework_HCI_IsHCIRequired"), enrolment == 2);
    }
    const struct
    {
        const char* name;
        bool result;
    } fixed[] = {{"ffFramework_IsUsingHDDSave", true},
                 {"ffFramework_HCI_IsEnrolmentIdle", true},
                 {"ffFramework_IsControllerSetUpValidate", true},
                 {"ffFramework_InESRBRegion", false},
                 {"ffFramework_HCI_AreSkeletonsVisible", false},
                 {"ffFramework_HCI_IsHandlesSupported", false},
                 {"ffFramework_HCI_IsEnrolmentSupported", false},
                 {"ffFramework_IsPaused", false},
                 {"ffFramework_IsOnlineGameQuickMatch", false},
                 {"ffFramework_MenuComponent_Handle_IsHandleEnabled", false}, // no node
                 {"ffFramework_MenuComponent_Handle_IsTriggerEnabled", false},
                 {"ffFramework_IsStateItemSet", false}};
    for (const auto& f : fixed)
        EXPECT_EQ(eval(f.name), f.result) << f.name;

    const ActionTableRecord* check =
        FindCondition(qkNameHash("ffFramework_HCI_CheckEnrolmentState"), kFrameworkConditionGroup);
    auto* c = static_cast<FrameworkCondition*>(check->create(nullptr));
    ReflectedParam p{};
    ASSERT_TRUE(c->FindParam(0x6547B441u, &p));
    for (uint32_t value : {0u, 1u, 2u, 3u})
    {
        *p.GetUInt32(0) = value;
        // The handler reads the parameter's current value, and only the value 2 gives true.
        EXPECT_EQ(check->handler(c) != 0, value == 2) << value;
    }
    EXPECT_EQ(c->HasParamsToBind(), 0);
    c->Destroy();
    auto* item = MakeEntry<FrameworkCondition>("ffFramework_IsStateItemSet", kFrameworkConditionGroup);
    // Unlike the enrolment check, this condition has a parameter to bind.
    EXPECT_EQ(item->HasParamsToBind(), 1);
    item->Destroy();
}

TEST_F(FrameworkActionsTest, StoredListsCheckTheLayoutSignature)
{
    WorldInstallParamServices();
    const uint32_t show = qkNameHash("faFramework_ShowDialog");
    const uint32_t signature = kFrameworkActionRows[ActionRowOf(kFrameworkActionRows, kFrameworkActionCount,
                                                                "faFramework_ShowDialog")]
                                   .layoutSignature;
    ASSERT_NE(signature, 0u);
    TokenWriter w(TokenWriter::Binary);
    w.Int(0);
    // Three records of the same class that differ only in signature: the matching one, one with a
    // single bit flipped, and all ones. Each is followed by its own value.
    w.ActionRecord(show, kFrameworkActionGroup, -1, 0, 0, 0, 0, 1, 0, 2, signature).Hex(7);
    w.ActionRecord(show, kFrameworkActionGroup, -1, 0, 0, 0, 0, 1, 0, 2, signature ^ 1).Hex(8);
    w.ActionRecord(show, kFrameworkActionGroup, -1, 0, 0, 0, 0, 1, 0, 2, 0xFFFFFFFFu).Hex(9);
    w.Int(0x4242);
    TokenStream s(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
    s.flags |= TOKEN_COMPACT_LAYOUT;
    CFAction* head = ReadActionList(&s, 3, nullptr);
    ASSERT_NE(head, nullptr);
    // The trailing 0x4242 proves that records with a mismatched signature are still read to their
    // end, payload included.
    EXPECT_EQ(s.ReadInt(), 0x4242) << "every record consumed";
    ReflectedParam p{};
    CFAction* entries[3] = {head, head->m_next, head->m_next->m_next};
    // The list read back is circular, so the third entry links back to the head.
    ASSERT_EQ(entries[2]->m_next, head);
    const uint32_t expected[3] = {7, 0, 0};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(entries[i]->FindParam(0x0C7B821Bu, &p));
        EXPECT_EQ(*p.GetUInt32(0), expected[i]) << i;
        // Only the record with the matching signature takes its stored value of 7; the other two
        // keep the default 0 and are marked done.
        EXPECT_EQ((entries[i]->m_flags & ACTION_DONE) != 0, i != 0) << i; // only a matching layout runs
    }
    DestroyActionList(head);
    // Undoes the parameter services installed at the start of this test.
    ResetParamServices();
}
