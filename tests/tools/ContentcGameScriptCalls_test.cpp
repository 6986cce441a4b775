// The game's script entries and data types in world sources: contentc writes a "korvo_*" call from the
// game's table rows (its group, layout and parameters in stored order), so the engine reads back what the
// source gave, and names the game's data types as classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClassParams.h"
#include "WorldSource.h"
#include "behaviours/ActionList.h"
#include "behaviours/ActionListBinding.h"
#include "behaviours/ConditionExpression.h"
#include "framework/actions/FrameworkActions.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/TokenStream.h"

namespace
{
// The level key's hash also appears as a hex word in the first test, where it must reach the same
// parameter as the spelled-out name.
constexpr uint32_t kLevelKey = 0x63C4C623u;       // "m_level"
constexpr uint32_t kStartValueKey = 0x4E5BCC13u;  // "m_start_value"
constexpr uint32_t kDurationKey = 0xD38B5D87u;    // "m_duration"
constexpr uint32_t kPrefixKey = 0xD05F48CBu;      // "m_prefix_string_id"
// The world source in the third test names this list by the same hex value after "on", so the
// parsed events must land on this key.
constexpr uint32_t kSelectListKey = 0x1D181F23u;  // a menu item's select list

// Each test parses and reads back against freshly registered game-script tables, and TearDown
// clears that state again so no registration leaks into the next test.
class ContentcGameScriptCalls : public ::testing::Test
{
  protected:
    // Param services go in before the registries and tables; TearDown undoes them in the opposite
    // order.
    void SetUp() override
    {
        WorldInstallParamServices(); // value copies and frees
        BehavioursInstallParamServices(); // lists and data lists read
        InitActionRegistries();
        RegisterGameScriptTables();
    }
    // The type registry is cleared first and the param services reset last, the reverse of SetUp.
    void TearDown() override
    {
        ClearTypeRegistry();
        ShutdownActionRegistries();
        ResetParamServices();
    }

    // The source's call written as a one-action list and read back by the engine's list reader.
    CFAction* WriteAndRead(const std::vector<std::string>& words)
    {
        // ParseCall is given false here, so the words are looked up as an action and not as a
        // condition.
        SourceCall call;
        std::string why;
        EXPECT_TRUE(ParseCall(words, false, &call, &why)) << why;
        EXPECT_EQ(call.group, kGameScriptGroup);
        TokenWriter w(TokenWriter::Binary);
        WriteActionList(w, {call});
        // A sentinel after the list: reading it back exactly shows that the reader consumed every
        // token the writer's counts announced, no more and no fewer.
        w.Int(0x4242);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
        // The reader is told the compact layout before its first read.
        s.flags |= TOKEN_COMPACT_LAYOUT;
        // The list starts with its action count, which is 1 for the single call written.
        EXPECT_EQ(s.ReadInt(), 1);
        CFAction* head = ReadActionList(&s, 1, nullptr);
        EXPECT_EQ(s.ReadInt(), 0x4242) << "the record's token count covers its values";
        return head;
    }
};
} // namespace

TEST_F(ContentcGameScriptCalls, GameCallsReadBackWithTheirValuesAndDefaults)
{
    // The same parameter three ways: its full name, its name hash as hex, and the name without the
    // "m_" prefix; each must store 3 under the level key.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"korvo_set_mini_game_level", "m_level=3"},
                                                  std::vector<std::string>{"korvo_set_mini_game_level", "0x63C4C623=3"},
                                                  std::vector<std::string>{"korvo_set_mini_game_level", "level=3"}})
    {
        CFAction* head = WriteAndRead(words);
        ASSERT_NE(head, nullptr) << words[1];
        EXPECT_STREQ(head->GetName(), "korvo_set_mini_game_level");
        // A clear done flag is what the test takes to mean the written layout matched the class's.
        EXPECT_EQ(head->m_flags & ACTION_DONE, 0u) << "the layout matched";
        ReflectedParam p{};
        ASSERT_TRUE(head->FindParam(kLevelKey, &p));
        EXPECT_EQ(*static_cast<int32_t*>(p.value), 3) << words[1];
        DestroyActionList(head);
    }

    // One value of several: the rest keep the class's defaults, texts and references included.
    CFAction* head = WriteAndRead({"korvo_increase_final_result", "m_start_value=-40", "0x44054E53=Score"});
    // Only the start value and a node reference are given, so the duration must read 0.0 and the
    // prefix text must be empty, from the class's defaults.
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->m_flags & ACTION_DONE, 0u);
    ReflectedParam p{};
    ASSERT_TRUE(head->FindParam(kStartValueKey, &p));
    EXPECT_EQ(*static_cast<int32_t*>(p.value), -40);
    ASSERT_TRUE(head->FindParam(kDurationKey, &p));
    EXPECT_EQ(*static_cast<float*>(p.value), 0.0f);
    ASSERT_TRUE(head->FindParam(kPrefixKey, &p));
    EXPECT_STREQ(static_cast<char*>(p.value), "");
    ASSERT_TRUE(head->FindParam(0x44054E53u, &p));
    // A reference given as text is stored as the hash of that name.
    EXPECT_EQ(p.GetNodeReference(0)->nameHash, qkNameHash("Score"));
    DestroyActionList(head);

    // A data list is written empty, and the values after it stay in step.
    head = WriteAndRead({"korvo_flash_node", "m_tvalue=7"});
    ASSERT_NE(head, nullptr);
    // The integer 7 from the source reads back as the float 7.0 under this key, which also shows
    // that the empty data list written before it did not shift later values.
    ASSERT_TRUE(head->FindParam(0x450F6B34u, &p));
    EXPECT_EQ(*static_cast<float*>(p.value), 7.0f);
    DestroyActionList(head);
}

TEST_F(ContentcGameScriptCalls, GameConditionsAndRefusals)
{
    SourceCall call;
    std::string why;
    // Passing true parses the words as a condition; conditions share the game-script group and are
    // keyed by their name's hash.
    ASSERT_TRUE(ParseCall({"korvo_game_level_is", "m_level=5"}, true, &call, &why)) << why;
    EXPECT_EQ(call.group, kGameScriptGroup);
    EXPECT_EQ(call.hash, qkNameHash("korvo_game_level_is"));

    struct Bad
    {
        std::vector<std::string> words;
        bool condition;
        const char* why;
    };
    // A parameter the action lacks, a condition name parsed as an action, an unknown name, and a
    // 40-character mesh name are all refused.
    const Bad bad[] = {
        {{"korvo_set_mini_game_level", "m_speed=2"}, false, "unknown parameter 'm_speed' of 'korvo_set_mini_game_level'"},
        {{"korvo_game_level_is"}, false, "unknown action 'korvo_game_level_is'"},
        {{"korvo_no_such_action"}, false, "unknown action 'korvo_no_such_action'"},
        {{"korvo_set_prop_mesh", "m_mesh_name=" + std::string(40, 'x')}, false, ""},
    };
    for (const Bad& b : bad)
    {
        SourceCall c;
        EXPECT_FALSE(ParseCall(b.words, b.condition, &c, &why)) << b.words[0];
        // An empty expected message means only the refusal itself is checked, as for the long mesh
        // name.
        if (*b.why)
            EXPECT_EQ(why, b.why);
    }
}

TEST_F(ContentcGameScriptCalls, AWorldSourceNamesGameCallsAndDataTypes)
{
    // One menu item with two select-list events, one parameter given by name and one by hex key; a
    // node typed by a game data type; and a list_index node with one parameter.
    const char* const source = "sector World\n"
                               "  node plainnode Item class=Framework_MenuItem\n"
                               "    on 0x1D181F23: korvo_set_mini_game_level m_level=3\n"
                               "    on 0x1D181F23: korvo_stop_music 0x449754D7=7\n"
                               "  node plainnode History class=KORVO_HISTORY_POPULATOR\n"
                               "  node plainnode Key class=list_index m_index=4\n";
    WorldSource world;
    SourceError error;
    ASSERT_TRUE(ReadWorldSource("w.world", source, &world, &error)) << error.Text();
    // Nodes keep their source order, so index 0 is the menu item, 1 the data-type node and 2 the
    // list_index node.
    const auto& nodes = world.sectors[0].nodes;
    ASSERT_EQ(nodes.size(), 3u);
    const ParamSetting* select = nullptr;
    for (const ParamSetting& s : nodes[0]->params)
        if (s.hash == kSelectListKey)
            select = &s;
    ASSERT_NE(select, nullptr);
    ASSERT_EQ(select->calls.size(), 2u);
    EXPECT_EQ(select->calls[0].hash, qkNameHash("korvo_set_mini_game_level"));
    ASSERT_EQ(select->calls[0].settings.size(), 1u);
    // A setting's integer value is kept in its a field.
    EXPECT_EQ(select->calls[0].settings[0].a, 3u);
    EXPECT_EQ(select->calls[1].settings[0].hash, 0x449754D7u);
    EXPECT_EQ(select->calls[1].settings[0].a, 7u);

    EXPECT_EQ(nodes[1]->entityClass, "KORVO_HISTORY_POPULATOR");
    // A game data type used as a class gets a runtime class hash, showing it was recognised as a
    // class.
    EXPECT_EQ(nodes[1]->runtimeClassHash, 0x0E315965u);
    EXPECT_EQ(nodes[2]->entityClass, "list_index");
    ASSERT_EQ(nodes[2]->params.size(), 1u);
    EXPECT_EQ(nodes[2]->params[0].hash, 0xD28E349Bu);
    EXPECT_EQ(nodes[2]->params[0].a, 4u);
}

namespace
{
// Branches use faFramework_ actions as well as game ones, so the framework tables are registered
// on top of the game tables.
class ContentcBranchCalls : public ContentcGameScriptCalls
{
  protected:
    void SetUp() override
    {
        ContentcGameScriptCalls::SetUp();
        RegisterFrameworkActionTables();
    }
};

// The value the read-back leaf of a condition expression holds under `key`, or -1.
int32_t CgLeafValue(const ConditionExpression* expression, int32_t child, uint32_t key)
{
    // Any null pointer, an index past the count, a non-leaf child or a missing key all give -1,
    // the same value the one-leaf case expects for its absent second leaf.
    if (!expression || child >= expression->childCount || !expression->children)
        return -1;
    const ConditionChild& c = static_cast<const ConditionChild*>(expression->children)[child];
    ReflectedParam p{};
    if (c.kind != CONDITION_CHILD_LEAF || !c.leaf.instance || !c.leaf.instance->FindParam(key, &p))
        return -1;
    return *static_cast<int32_t*>(p.value);
}
} // namespace

// A branch written in one line: the condition's own values and the lists' actions with theirs reach the
// engine's reader, so a page can go on by a game condition.
TEST_F(ContentcBranchCalls, ABranchCarriesItsConditionValuesAndItsLists)
{
    constexpr uint32_t kMenuPageIdKey = 0x048A048Bu; // "m_menu_page_id"
    constexpr uint32_t kPageIdKey = 0x445F873Fu; // "PageID"
    struct Case
    {
        std::vector<std::string> words;
        int32_t op, leaves;
        int32_t firstPage, secondPage; // the leaves' page ids
        size_t thenCount, elseCount;
    };
    // First case: one leaf whose page id is given by the short name and reads 56, op 0, one action
    // in Then and none in Else. Second case: two leaves joined by '|', giving op 1, with page ids
    // 55 by position and 63 by name.
    const Case cases[] = {
        {{"faFramework_EvaluateExpression", "Condition=Korvo_is_returning_to_lobby menu_page_id=56",
          "Then=faFramework_MenuPage_MoveToPageByID 56"},
         0, 1, 56, -1, 1, 0},
        // Two leaves, one by position; two actions in Then (spaces around ';' are dropped), one in Else.
        {{"faFramework_EvaluateExpression",
          "Condition=Korvo_is_returning_to_lobby 55|Korvo_is_returning_to_lobby m_menu_page_id=63",
          "Then=faFramework_MenuPage_MoveToPageByID 55 ; korvo_stop_music", "Else=korvo_stop_music"},
         1, 2, 55, 63, 2, 1},
    };
    for (const Case& c : cases)
    {
        SourceCall call;
        std::string why;
        ASSERT_TRUE(ParseCall(c.words, false, &call, &why)) << why;
        TokenWriter w(TokenWriter::Binary);
        WriteActionList(w, {call});
        w.Int(0x4242);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
        s.flags |= TOKEN_COMPACT_LAYOUT;
        ASSERT_EQ(s.ReadInt(), 1);
        CFAction* head = ReadActionList(&s, 1, nullptr);
        // The sentinel again shows that the nested condition and list records are fully consumed.
        EXPECT_EQ(s.ReadInt(), 0x4242) << c.words[1] << ": the nested records' counts cover their values";
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->m_flags & ACTION_DONE, 0u) << "the layout matched";
        ReflectedParam p{};
        // This parameter's value is the ConditionExpression itself and not a pointer to one.
        ASSERT_TRUE(head->FindParam(0xC1EA953Cu, &p));
        const auto* expression = static_cast<const ConditionExpression*>(p.value);
        EXPECT_EQ(expression->op, c.op);
        ASSERT_EQ(expression->childCount, c.leaves) << c.words[1];
        EXPECT_EQ(CgLeafValue(expression, 0, kMenuPageIdKey), c.firstPage);
        if (c.leaves > 1)
            EXPECT_EQ(CgLeafValue(expression, 1, kMenuPageIdKey), c.secondPage);
        const uint32_t lists[2] = {0x41C51FF4u, 0x57F850D6u}; // Then, Else
        const size_t counts[2] = {c.thenCount, c.elseCount};
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_TRUE(head->FindParam(lists[i], &p));
            size_t n = 0;
            CFAction* first = *static_cast<CFAction**>(p.value);
            // The walk stops on returning to the first action, and n == 0 lets it leave the first
            // one: a one-action ring counts 1, and an empty list (null first) counts 0.
            for (CFAction* a = first; a && (a != first || n == 0); a = a->m_next)
                ++n; // the list is a ring
            EXPECT_EQ(n, counts[i]) << c.words[1] << " list " << i;
            if (i == 0 && first)
            {
                EXPECT_STREQ(first->GetName(), "faFramework_MenuPage_MoveToPageByID");
                ReflectedParam page{};
                ASSERT_TRUE(first->FindParam(kPageIdKey, &page));
                // In both cases the first Then action moves to the same page id as the first leaf,
                // so one expected value serves both.
                EXPECT_EQ(*static_cast<uint32_t*>(page.value), uint32_t(c.firstPage));
            }
        }
        DestroyActionList(head);
    }

    // A start delay leads an action, in a line or in a list; the list's other actions start at once.
    SourceCall call;
    std::string why;
    // A leading after= sets the head action's own delay, while inside Then it applies only to the
    // action it precedes.
    ASSERT_TRUE(ParseCall({"after=0.5", "faFramework_EvaluateExpression",
                           "Then=korvo_stop_music;after=0.25 faFramework_MenuPage_MoveToPageByID 3"},
                          false, &call, &why))
        << why;
    TokenWriter w(TokenWriter::Binary);
    WriteActionList(w, {call});
    TokenStream s(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
    s.flags |= TOKEN_COMPACT_LAYOUT;
    ASSERT_EQ(s.ReadInt(), 1);
    CFAction* head = ReadActionList(&s, 1, nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_FLOAT_EQ(head->m_startDelay.seconds, 0.5f);
    ReflectedParam then{};
    ASSERT_TRUE(head->FindParam(0x41C51FF4u, &then));
    CFAction* first = *static_cast<CFAction**>(then.value);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->m_startDelay.seconds, 0.0f);
    // The ring's next after the first is the second Then action, the one given the 0.25 delay.
    EXPECT_FLOAT_EQ(first->m_next->m_startDelay.seconds, 0.25f);
    DestroyActionList(head);
    // A negative delay, a non-number and 601 seconds are each refused.
    for (const char* bad : {"after=-1", "after=x", "after=601"})
        EXPECT_FALSE(ParseCall({bad, "korvo_stop_music"}, false, &call, &why)) << bad;

    // A list's action that does not read names the list.
    EXPECT_FALSE(ParseCall({"faFramework_EvaluateExpression", "Then=faFramework_MenuPage_MoveToPageByID x"}, false,
                           &call, &why));
    // rfind with position 0 returning 0 means the message starts with the list's name, followed by
    // the failing action's own reason.
    EXPECT_EQ(why.rfind("list 'Then' of 'faFramework_EvaluateExpression': ", 0), 0u) << why;
    // m_level is not a parameter of this condition, so the condition, and with it the whole call,
    // is refused.
    EXPECT_FALSE(ParseCall({"faFramework_EvaluateExpression", "Condition=Korvo_is_returning_to_lobby m_level=2"},
                           false, &call, &why));
}
