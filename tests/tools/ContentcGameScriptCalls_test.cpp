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
constexpr uint32_t kLevelKey = 0x63C4C623u;       // "m_level"
constexpr uint32_t kStartValueKey = 0x4E5BCC13u;  // "m_start_value"
constexpr uint32_t kDurationKey = 0xD38B5D87u;    // "m_duration"
constexpr uint32_t kPrefixKey = 0xD05F48CBu;      // "m_prefix_string_id"
constexpr uint32_t kSelectListKey = 0x1D181F23u;  // a menu item's select list

class ContentcGameScriptCalls : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        WorldInstallParamServices(); // value copies and frees
        BehavioursInstallParamServices(); // lists and data lists read
        InitActionRegistries();
        RegisterGameScriptTables();
    }
    void TearDown() override
    {
        ClearTypeRegistry();
        ShutdownActionRegistries();
        ResetParamServices();
    }

    // The source's call written as a one-action list and read back by the engine's list reader.
    CFAction* WriteAndRead(const std::vector<std::string>& words)
    {
        SourceCall call;
        std::string why;
        EXPECT_TRUE(ParseCall(words, false, &call, &why)) << why;
        EXPECT_EQ(call.group, kGameScriptGroup);
        TokenWriter w(TokenWriter::Binary);
        WriteActionList(w, {call});
        w.Int(0x4242);
        TokenStream s(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
        s.flags |= TOKEN_COMPACT_LAYOUT;
        EXPECT_EQ(s.ReadInt(), 1);
        CFAction* head = ReadActionList(&s, 1, nullptr);
        EXPECT_EQ(s.ReadInt(), 0x4242) << "the record's token count covers its values";
        return head;
    }
};
} // namespace

TEST_F(ContentcGameScriptCalls, GameCallsReadBackWithTheirValuesAndDefaults)
{
    for (const std::vector<std::string>& words : {std::vector<std::string>{"korvo_set_mini_game_level", "m_level=3"},
                                                  std::vector<std::string>{"korvo_set_mini_game_level", "0x63C4C623=3"},
                                                  std::vector<std::string>{"korvo_set_mini_game_level", "level=3"}})
    {
        CFAction* head = WriteAndRead(words);
        ASSERT_NE(head, nullptr) << words[1];
        EXPECT_STREQ(head->GetName(), "korvo_set_mini_game_level");
        EXPECT_EQ(head->m_flags & ACTION_DONE, 0u) << "the layout matched";
        ReflectedParam p{};
        ASSERT_TRUE(head->FindParam(kLevelKey, &p));
        EXPECT_EQ(*static_cast<int32_t*>(p.value), 3) << words[1];
        DestroyActionList(head);
    }

    // One value of several: the rest keep the class's defaults, texts and references included.
    CFAction* head = WriteAndRead({"korvo_increase_final_result", "m_start_value=-40", "0x44054E53=Score"});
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
    EXPECT_EQ(p.GetNodeReference(0)->nameHash, qkNameHash("Score"));
    DestroyActionList(head);

    // A data list is written empty, and the values after it stay in step.
    head = WriteAndRead({"korvo_flash_node", "m_tvalue=7"});
    ASSERT_NE(head, nullptr);
    ASSERT_TRUE(head->FindParam(0x450F6B34u, &p));
    EXPECT_EQ(*static_cast<float*>(p.value), 7.0f);
    DestroyActionList(head);
}

TEST_F(ContentcGameScriptCalls, GameConditionsAndRefusals)
{
    SourceCall call;
    std::string why;
    ASSERT_TRUE(ParseCall({"korvo_game_level_is", "m_level=5"}, true, &call, &why)) << why;
    EXPECT_EQ(call.group, kGameScriptGroup);
    EXPECT_EQ(call.hash, qkNameHash("korvo_game_level_is"));

    struct Bad
    {
        std::vector<std::string> words;
        bool condition;
        const char* why;
    };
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
        if (*b.why)
            EXPECT_EQ(why, b.why);
    }
}

TEST_F(ContentcGameScriptCalls, AWorldSourceNamesGameCallsAndDataTypes)
{
    const char* const source = "sector World\n"
                               "  node plainnode Item class=Framework_MenuItem\n"
                               "    on 0x1D181F23: korvo_set_mini_game_level m_level=3\n"
                               "    on 0x1D181F23: korvo_stop_music 0x449754D7=7\n"
                               "  node plainnode History class=KORVO_HISTORY_POPULATOR\n"
                               "  node plainnode Key class=list_index m_index=4\n";
    WorldSource world;
    SourceError error;
    ASSERT_TRUE(ReadWorldSource("w.world", source, &world, &error)) << error.Text();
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
    EXPECT_EQ(select->calls[0].settings[0].a, 3u);
    EXPECT_EQ(select->calls[1].settings[0].hash, 0x449754D7u);
    EXPECT_EQ(select->calls[1].settings[0].a, 7u);

    EXPECT_EQ(nodes[1]->entityClass, "KORVO_HISTORY_POPULATOR");
    EXPECT_EQ(nodes[1]->runtimeClassHash, 0x0E315965u);
    EXPECT_EQ(nodes[2]->entityClass, "list_index");
    ASSERT_EQ(nodes[2]->params.size(), 1u);
    EXPECT_EQ(nodes[2]->params[0].hash, 0xD28E349Bu);
    EXPECT_EQ(nodes[2]->params[0].a, 4u);
}
