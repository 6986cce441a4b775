// The game's script table: every entry found by name through the registry, the records in hash order,
// parameters bound by name hash through each class's own range with the defaults of a fresh record,
// the data types, and a stored list run against a handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../support/TokenWriter.h"
#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/ActionListBinding.h"
#include "game/script/tables/GameDataTypes.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamKinds.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"
#include "world/TokenStream.h"

namespace
{

// Checks the game's script tables through the action and type registries: each condition and
// action is found by its name hash, and the tables hold a null record first and then records in
// strictly rising hash order. SetUp installs the parameter services, the action registries and the
// tables, then resets the handlers, because an earlier run in the same process may have replaced
// them; TearDown clears the registries and services. Make builds a fresh entry from a record's
// create function, so parameters are read at a new record's defaults and each entry is destroyed
// by its test. The last test writes a binary token stream holding one action record and its
// values, reads it into an action list and runs it against a recording handler set with
// SetGameScriptHandler.
const char* const kScriptConditionNames[] = {
    "Korvo_does_profile_need_saving", "korvo_game_level_is", "korvo_game_result_is", "Korvo_is_in_iq_test",
    "Korvo_is_iq_test_in_review", "Korvo_is_returning_to_lobby", "Korvo_IsLevelUnlocked",
    "Korvo_profile_name_has_been_entered",
};

// 70 action names; the action table counts 71 because its first record is the null record.
const char* const kScriptActionNames[] = {
    "korvo_configure_coach_category_menu", "korvo_configure_coach_game_select_menu",
    "korvo_configure_coach_level_select_menu", "korvo_configure_coach_start_menu",
    "korvo_configure_coach_why_menu", "korvo_configure_game_description", "korvo_configure_solo_category_menu",
    "korvo_configure_solo_level_menu", "korvo_configure_solo_start_menu", "korvo_configure_test_start_menu",
    "korvo_decrease_listbox_index", "korvo_disable_pause", "korvo_disable_prop_fast_offscreen_update",
    "korvo_execute_actions_from_node", "korvo_exit_iq_test_from_pause_menu", "korvo_flash_node",
    "korvo_follow_spline", "korvo_follow_spline_simple", "korvo_get_brain_test", "korvo_highlight_listbox_item",
    "korvo_history_configure_certificate", "korvo_history_configure_listbox", "korvo_history_delete_certificate",
    "korvo_increase_final_result", "korvo_increase_listbox_index", "korvo_iq_test_configure_certificate",
    "korvo_iq_test_deselect_answer", "korvo_iq_test_goto_next_question", "korvo_iq_test_goto_previous_question",
    "korvo_iq_test_keypad_button_pressed", "korvo_iq_test_move_result_arrow",
    "korvo_iq_test_post_page_turn_finished_event", "korvo_iq_test_select_answer",
    "korvo_iq_test_set_current_question", "korvo_iq_test_set_result_message", "korvo_iq_test_share_certificate",
    "korvo_iq_test_start_result_sequence", "korvo_iq_test_start_review", "korvo_iq_test_update_keypad_state",
    "korvo_iq_test_update_page_turn_buttons", "korvo_pause_game", "korvo_play_music",
    "korvo_play_next_mini_game_level", "korvo_play_sound", "korvo_raise_game_level_if_appropriate",
    "korvo_replay_level_from_results", "korvo_restart_mini_game", "korvo_return_to_lobby", "Korvo_say_something",
    "korvo_set_category", "korvo_set_coach_level", "korvo_set_coach_minigame", "korvo_set_coach_why_body",
    "korvo_set_header_text", "korvo_set_malehost_prop_mesh", "korvo_set_mini_game_level",
    "korvo_set_organ_target_score", "korvo_set_prop_mesh", "korvo_set_texture_layout_uvs",
    "korvo_set_texture_layout_vs", "korvo_settings_configure_video_settings",
    "korvo_settings_video_settings_button_pressed", "korvo_setup_and_show_round_counter",
    "korvo_show_achievements", "korvo_show_game_description", "korvo_show_leaderboards",
    "korvo_show_software_keyboard", "korvo_start_iq_test", "korvo_start_mini_game", "korvo_stop_music",
};

class GameScriptTableTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        WorldInstallParamServices(); // value copies and frees
        BehavioursInstallParamServices(); // lists and data lists read
        InitActionRegistries();
        RegisterGameScriptTables();
        ResetGameScriptHandlers(); // a korvo run earlier in this process set the game's handlers
    }
    void TearDown() override
    {
        ClearTypeRegistry();
        ShutdownActionRegistries();
        ResetParamServices();
    }

    // A fresh record of the entry, made through the registry.
    static CFActionListEntry* Make(const char* name, bool condition)
    {
        // The lookup is limited to kGameScriptGroup; a missing record or one without create yields
        // nullptr, and a returned entry must be destroyed by the caller.
        const uint32_t hash = qkNameHash(name);
        const ActionTableRecord* r =
            condition ? FindCondition(hash, kGameScriptGroup) : FindAction(hash, kGameScriptGroup);
        return r && r->create ? r->create(nullptr) : nullptr;
    }
};

} // namespace

TEST_F(GameScriptTableTest, EveryEntryIsFoundByItsNameAndAnswersIt)
{
    for (bool condition : {true, false})
    {
        const std::vector<const char*> names =
            condition ? std::vector<const char*>(std::begin(kScriptConditionNames), std::end(kScriptConditionNames))
                      : std::vector<const char*>(std::begin(kScriptActionNames), std::end(kScriptActionNames));
        // 8 conditions and 70 actions, one fewer than each table count because of the null record.
        EXPECT_EQ(names.size(), condition ? 8u : 70u);
        for (const char* name : names)
        {
            const uint32_t hash = qkNameHash(name);
            // Group 0 here still finds every entry, while the cross check below uses
            // kGameScriptGroup.
            const ActionTableRecord* r = condition ? FindCondition(hash, 0) : FindAction(hash, 0);
            ASSERT_NE(r, nullptr) << name;
            EXPECT_STREQ(r->name, name);
            // Conditions and actions are apart: no name is found in the other table.
            EXPECT_EQ(condition ? FindAction(hash, kGameScriptGroup) : FindCondition(hash, kGameScriptGroup),
                      nullptr)
                << name;
            // Each entry is created with a null argument and must report the same name it was
            // found by.
            CFActionListEntry* e = r->create(nullptr);
            ASSERT_NE(e, nullptr) << name;
            EXPECT_STREQ(e->GetName(), name);
            e->Destroy();
        }
    }
}

TEST_F(GameScriptTableTest, RecordsFollowTheNullRecordInHashOrder)
{
    for (bool condition : {true, false})
    {
        uint32_t count = 0;
        const ActionTableRecord* t = condition ? GameScriptConditionTable(&count) : GameScriptActionTable(&count);
        // Index 0 is the null record, so the counts are 9 and 71.
        ASSERT_EQ(count, condition ? 9u : 71u);
        EXPECT_EQ(t[0].handler, nullptr);
        EXPECT_EQ(t[0].create, nullptr);
        EXPECT_EQ(t[0].nameHash, 0u);
        // The loop starts at 2 so the null record's hash 0 is never compared; strict order also
        // rules out two records with one hash.
        for (uint32_t i = 2; i < count; ++i)
            EXPECT_LT(t[i - 1].nameHash, t[i].nameHash) << t[i].name;
    }
    // The smallest computed hash among the actions.
    EXPECT_STREQ(GameScriptActionTable()[1].name, "korvo_iq_test_deselect_answer");
    EXPECT_EQ(GameScriptActionTable()[1].nameHash, 0x00E12018u);
}

TEST_F(GameScriptTableTest, ParametersBindByHashThroughTheirOwnClassWithTheirDefaults)
{
    struct Case
    {
        const char* entry;
        bool condition;
        uint32_t key;
        int kind;
        double value; // the default
    };
    // The same key can differ by class: 0x63C4C623 is int32 with default 1 in the level setter and
    // uint32 with default 20 in the level condition.
    const Case cases[] = {
        {"korvo_set_mini_game_level", false, 0x63C4C623u, PK_INT32, 1},
        {"korvo_game_level_is", true, 0x63C4C623u, PK_UINT32, 20},
        {"Korvo_is_returning_to_lobby", true, 0x048A048Bu, PK_ENUM, 2},
        {"korvo_follow_spline", false, 0xEFD57AE3u, PK_FLOAT, 5000},
        {"korvo_stop_music", false, 0x449754D7u, PK_UINT32, 0},
        {"korvo_history_configure_certificate", false, 0xD28E349Bu, PK_UINT32, 0},
        {"korvo_set_category", false, 0x3C077774u, PK_ENUM, 0},
        {"korvo_set_coach_why_body", false, 0xAFDD976Du, PK_ENUM, 0},
        {"korvo_iq_test_set_current_question", false, 0x69C5010Bu, PK_INT8, 1},
        {"korvo_play_sound", false, 0x34273EB9u, PK_UINT8, 255},
        {"korvo_set_texture_layout_uvs", false, 0x7AA81C3Bu, PK_FLOAT, 1},
        // "m_duration" in four classes, each its own default
        {"korvo_flash_node", false, 0xD38B5D87u, PK_FLOAT, 1},
        {"korvo_increase_final_result", false, 0xD38B5D87u, PK_FLOAT, 0},
        {"korvo_iq_test_move_result_arrow", false, 0xD38B5D87u, PK_FLOAT, 0},
        {"korvo_setup_and_show_round_counter", false, 0xD38B5D87u, PK_FLOAT, 1},
    };
    for (const Case& c : cases)
    {
        CFActionListEntry* e = Make(c.entry, c.condition);
        ASSERT_NE(e, nullptr) << c.entry;
        ReflectedParam p{};
        ASSERT_TRUE(e->FindParam(c.key, &p)) << c.entry;
        EXPECT_EQ(FindParamKind(p.kindHash), c.kind) << c.entry;
        const auto* at = static_cast<const uint8_t*>(p.value);
        double got = 0;
        // Each kind is read at its own width: floats and 32-bit values through memcpy, 8-bit
        // values directly with INT8 sign-extended, and PK_UINT32 and PK_ENUM through the unsigned
        // default; a double holds each of these exactly.
        switch (c.kind)
        {
        case PK_FLOAT:
        {
            float f;
            std::memcpy(&f, at, 4);
            got = f;
            break;
        }
        case PK_INT8:
            got = int8_t(*at);
            break;
        case PK_UINT8:
            got = *at;
            break;
        case PK_INT32:
        {
            int32_t v;
            std::memcpy(&v, at, 4);
            got = v;
            break;
        }
        default:
        {
            uint32_t v;
            std::memcpy(&v, at, 4);
            got = v;
            break;
        }
        }
        EXPECT_EQ(got, c.value) << c.entry;
        // An unknown hash binds nothing.
        EXPECT_FALSE(e->FindParam(0x12345678u, &p)) << c.entry;
        e->Destroy();
    }

    // The same name in two classes lands in each one's own block.
    CFActionListEntry* down = Make("korvo_decrease_listbox_index", false);
    CFActionListEntry* up = Make("korvo_increase_listbox_index", false);
    ReflectedParam a{}, b{};
    ASSERT_TRUE(down->FindParam(0x7C0BF6F1u, &a));
    ASSERT_TRUE(up->FindParam(0x7C0BF6F1u, &b));
    // The two pointers differ, and the decrease entry's value lies inside its own object, between
    // its start and start plus GetSize.
    EXPECT_NE(a.value, b.value);
    EXPECT_GE(static_cast<uint8_t*>(a.value), reinterpret_cast<uint8_t*>(down));
    EXPECT_LT(static_cast<uint8_t*>(a.value), reinterpret_cast<uint8_t*>(down) + down->GetSize());
    EXPECT_EQ(down->m_layoutHash, up->m_layoutHash) << "equal layouts share one tag";
    // A name another class has is not found in a class without it.
    CFActionListEntry* music = Make("korvo_stop_music", false);
    EXPECT_FALSE(music->FindParam(0x7C0BF6F1u, &a));
    music->Destroy();
    down->Destroy();
    up->Destroy();
}

TEST_F(GameScriptTableTest, PassesNamesTagsAndTheSelfTarget)
{
    struct Case
    {
        const char* entry;
        int bind;
        int update;
    };
    const Case cases[] = {
        {"korvo_flash_node", 1, 1},       {"korvo_follow_spline", 1, 1},
        {"korvo_follow_spline_simple", 1, 0}, {"korvo_set_texture_layout_vs", 1, 0},
        {"korvo_set_mini_game_level", 0, 0},  {"korvo_return_to_lobby", 0, 0},
        {"korvo_play_sound", 0, 0},
    };
    for (const Case& c : cases)
    {
        CFActionListEntry* e = Make(c.entry, false);
        ASSERT_NE(e, nullptr) << c.entry;
        // Detaching is expected exactly where updating is, for every case listed.
        EXPECT_EQ(e->HasParamsToBind(), c.bind) << c.entry;
        EXPECT_EQ(e->HasParamsToUpdate(), c.update) << c.entry;
        EXPECT_EQ(e->HasParamsToDetach(), c.update) << c.entry;
        e->Destroy();
    }
    CFActionListEntry* none = Make("korvo_pause_game", false);
    EXPECT_EQ(none->m_layoutHash, 0u) << "no parameters, no tag";
    none->Destroy();

    // The texture-layout target is the running node unless data names one.
    CFActionListEntry* uvs = Make("korvo_set_texture_layout_uvs", false);
    ReflectedParam p{};
    ASSERT_TRUE(uvs->FindParam(0xFE701D84u, &p));
    // The record carries the reference's default name hash and search mode, so an unbound target
    // still points somewhere.
    EXPECT_EQ(p.GetNodeReference(0)->nameHash, 0xDC26D74Au);
    EXPECT_EQ(p.GetNodeReference(0)->searchMode, 6);
    uvs->Destroy();

    // Binding the final result sets its end value to the lowest there is.
    CFActionListEntry* result = Make("korvo_increase_final_result", false);
    ASSERT_TRUE(result->FindParam(0xD6CB4A29u, &p));
    int32_t end = 0;
    std::memcpy(&end, p.value, 4);
    EXPECT_EQ(end, 0);
    // OnBind with null arguments is enough to rewrite the stored 0 as INT32_MIN.
    result->OnBind(nullptr, nullptr);
    std::memcpy(&end, p.value, 4);
    EXPECT_EQ(end, INT32_MIN);
    result->Destroy();
}

TEST_F(GameScriptTableTest, DataTypesAreRegisteredWithTheirDefaults)
{
    struct Case
    {
        const char* name;
        // A key of 0 marks a type with no parameter of its own, so found starts true for it.
        uint32_t key; // a parameter and its default (bits), 0: none of its own
        uint32_t bits;
    };
    const Case cases[] = {
        {"follow_spline_data", 0x2EA32097u, 1},
        {"follow_spline_data", 0xE4DEF79Bu, 0},
        {"list_index", 0xD28E349Bu, 0},
        {"korvo_flash_data", 0x4638E970u, 0},
        {"KORVO_HISTORY_POPULATOR", 0, 0},
    };
    for (const Case& c : cases)
    {
        const CompiledParam* params = nullptr;
        TypeTableRecord* r = FindTypeRecord(qkNameHash(c.name), &params);
        ASSERT_NE(r, nullptr) << c.name;
        // The object is made with the record's alignment and room for CFEntityClass plus the
        // type's parameter data.
        CFEntityClass* e = r->create(nullptr, r->Alignment(), uint32_t(sizeof(CFEntityClass)) + r->DataSize());
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->classHash, qkNameHash(c.name));
        // Poisoned data: the defaults must be written, not found.
        std::memset(e->ParamData(), 0xCD, r->DataSize());
        e->SetDefaults(nullptr);
        bool found = c.key == 0;
        // Only this type's own slice of the shared parameter array, from FirstParam for ParamCount
        // entries, is searched.
        for (uint32_t i = r->FirstParam(); i < r->FirstParam() + r->ParamCount(); ++i)
            if (params[i].nameHash == c.key)
            {
                uint32_t v;
                std::memcpy(&v, e->ParamData() + params[i].offset, 4);
                EXPECT_EQ(v, c.bits) << c.name;
                found = true;
            }
        EXPECT_TRUE(found) << c.name;
        const bool populator = std::strcmp(c.name, "KORVO_HISTORY_POPULATOR") == 0;
        // Only the populator type answers IsA for that hash and carries a runtime class hash; IsA
        // for the follow_spline_data hash answers 0 on every type, that type included.
        EXPECT_EQ(e->IsA(0x7DC56D85u), populator ? 1 : 0) << c.name;
        EXPECT_EQ(e->IsA(qkNameHash("follow_spline_data")), 0) << c.name;
        EXPECT_EQ(e->runtimeClassHash, populator ? 0x0E315965u : 0u) << c.name;
        delete e;
    }
    uint32_t count = 0, paramCount = 0;
    GameDataTypeTable(&count);
    GameDataTypeParams(&paramCount);
    // Four types with six parameters between them.
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(paramCount, 6u);
}

namespace
{
// One handler call as seen by the recording handler: the two floats and the target's name hash.
struct TextureVsCall
{
    float top;
    float bottom;
    uint32_t target;
};
std::vector<TextureVsCall> gTextureVsCalls;

// If any of the three parameters is missing, a zeroed call is still pushed, so a failed lookup
// shows as zeros rather than as no call; it always returns 0.
int RecordTextureVs(CFActionListEntry* e)
{
    ReflectedParam top{}, bottom{}, target{};
    TextureVsCall call{};
    if (e->FindParam(0x85D08B87u, &top) && e->FindParam(0x7AA81C3Bu, &bottom) && e->FindParam(0xFE701D84u, &target))
    {
        std::memcpy(&call.top, top.value, 4);
        std::memcpy(&call.bottom, bottom.value, 4);
        call.target = target.GetNodeReference(0)->nameHash;
    }
    gTextureVsCalls.push_back(call);
    return 0;
}
} // namespace

TEST_F(GameScriptTableTest, AStoredListRunsTheRecordsHandlerWithTheStoredValue)
{
    gTextureVsCalls.clear();
    ActionHandlerFn before = SetGameScriptHandler("korvo_set_texture_layout_vs", RecordTextureVs);
    // SetGameScriptHandler returns the handler it replaced, here the empty handler left by the
    // reset in SetUp.
    ASSERT_EQ(before, &GameScriptEmptyHandler);
    // A probe entry supplies the layout hash, so the stored record carries the layout the reader
    // expects.
    CFActionListEntry* probe = Make("korvo_set_texture_layout_vs", false);
    const uint32_t layout = probe->m_layoutHash;
    probe->Destroy();

    // The action by its hash; its values in stored order: the target left at "$self", the top given.
    TokenWriter w(TokenWriter::Binary);
    w.Int(0); // not an immediate list
    // The record names the action by its hash and group and ends with the probe's layout hash.
    w.ActionRecord(qkNameHash("korvo_set_texture_layout_vs"), kGameScriptGroup, -1, 0, 0, 0, 0, 1, 0, 5, layout);
    w.Hex(0xDC26D74Au).Int(6).Float(0.25f).Float(1.0f);
    // A marker after the list: reading it back proves the list read consumed exactly its own
    // values.
    w.Int(0x4242);
    TokenStream s(nullptr, w.Bytes().data(), w.Size(), TOKEN_BINARY);
    s.flags |= TOKEN_COMPACT_LAYOUT;
    CFAction* head = ReadActionList(&s, 1, nullptr);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(s.ReadInt(), 0x4242) << "every value consumed";
    EXPECT_EQ(head->m_flags & ACTION_DONE, 0u) << "the layout matched";
    ActionContext context;
    // One update runs the stored entry, so the handler is called exactly once.
    UpdateActionList(head, &context, 0.1f);
    ASSERT_EQ(gTextureVsCalls.size(), 1u);
    EXPECT_EQ(gTextureVsCalls[0].top, 0.25f);
    EXPECT_EQ(gTextureVsCalls[0].bottom, 1.0f);
    EXPECT_EQ(gTextureVsCalls[0].target, 0xDC26D74Au);
    DestroyActionList(head);
    // The earlier handler is put back so later tests see the empty handler; an unknown entry name
    // accepts nothing and returns nullptr.
    SetGameScriptHandler("korvo_set_texture_layout_vs", before);
    EXPECT_EQ(SetGameScriptHandler("korvo_no_such_entry", RecordTextureVs), nullptr);
}
