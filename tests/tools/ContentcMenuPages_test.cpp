// The front end's pages as written: what each item runs when chosen (the flow from "Play" through "Solo", a
// category and a level to the start, the coach's choices, the online menus), which script fills each page as
// it is entered, the open items of the play page, and the star strip's first row and the wrapped texts that
// contentc writes into the overlay records.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "WorldSource.h"
#include "kernel/qkNameHash.h"

namespace
{
// Reads the menu world source from the content tree and checks the parameter lists that its menu
// items and pages carry. Each test reads w_Menu.world through MpRead and flattens the second
// sector's node tree into a map keyed by name with MpIndex. It then compares lists rendered as
// text by MpList, or single settings found by MpParam, against tables written into the test. Lists
// and settings are matched only by the hash constants declared here, so a node whose list has
// another hash reads as empty. The last test also reads overlay uv and wrap values, and checks the
// error line ReadWorldSource reports for malformed lines.
constexpr uint32_t kSelectList = 0x1D181F23u;
constexpr uint32_t kEnterList = 0x3A799544u;
constexpr uint32_t kLockedAtStart = 0x9B971F1Au;
constexpr uint32_t kPageId = 0x3063374Eu;

// Reads the whole file into memory before parsing. If the file fails to open, the text is empty,
// so the failure shows up as ReadWorldSource's error printed by the EXPECT. The result is returned
// so that callers can ASSERT on it and stop.
bool MpRead(WorldSource* world)
{
    const std::string path = std::string(CONTENT_SOURCE_DIR) + "/worlds/w_Menu.world";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    SourceError error;
    const bool read = ReadWorldSource(path, text.str(), world, &error);
    EXPECT_TRUE(read) << error.Text();
    return read;
}

// Walks the tree depth first, writing each parent before its children. If a name appears twice,
// the node visited last wins, so the names looked up here must be unique within the sector. The
// stored pointers are valid only while the WorldSource that owns the nodes lives.
void MpIndex(const std::vector<std::unique_ptr<WorldSourceNode>>& nodes,
             std::map<std::string, const WorldSourceNode*>* out)
{
    for (const auto& node : nodes)
    {
        (*out)[node->name] = node.get();
        MpIndex(node->children, out);
    }
}

// Returns the first setting whose hash matches, or null when there is none. Callers treat null as
// "this setting is absent".
const ParamSetting* MpParam(const WorldSourceNode& node, uint32_t hash)
{
    for (const ParamSetting& p : node.params)
        if (p.hash == hash)
            return &p;
    return nullptr;
}

// A list's calls as "name value" (the first value given, if any), one a line.
std::string MpList(const WorldSourceNode& node, uint32_t list)
{
    std::string text;
    // Every setting with the list's hash contributes, in source order, so two lists with the same
    // hash are joined into one text. The first value is converted to int32_t and printed in
    // decimal, so a page id of 3 reads " 3".
    for (const ParamSetting& p : node.params)
        if (p.hash == list)
            for (const SourceCall& call : p.calls)
            {
                text += call.name;
                if (!call.settings.empty())
                    text += " " + std::to_string(int32_t(call.settings[0].a));
                text += "\n";
            }
    return text;
}
} // namespace

TEST(ContentcMenuPages, EachItemRunsItsStepOfTheFlow)
{
    WorldSource world;
    ASSERT_TRUE(MpRead(&world));
    // The menu pages are the second of exactly two sectors; the indices used below depend on this
    // layout.
    ASSERT_EQ(world.sectors.size(), 2u);
    EXPECT_EQ(world.sectors[1].name, "FrontEnd_MenuPages");
    std::map<std::string, const WorldSourceNode*> nodes;
    MpIndex(world.sectors[1].nodes, &nodes);

    const char* const move = "faFramework_MenuPage_MoveToPageByID";
    // A start fades the header line out first (the page's own lists hide the rest).
    const std::string fadeHeader =
        "faAlterToAlpha " + std::to_string(int32_t(qkNameHash("FE_000_Head_String"))) + "\n";
    const std::string start = fadeHeader + "faFramework_Menu_StartLocalGame\n";
    struct Row
    {
        std::string item;
        std::string runs;
    };
    // Each expected text is exact: calls in order, each with its first value, every line ending in
    // a newline.
    std::vector<Row> rows = {
        {"Play", std::string(move) + " 3\n"},
        {"Online", "faFramework_Menu_StartOnlineMenus\n"},
        {"Video", std::string(move) + " 71\n"},
        {"Solo", std::string(move) + " 42\n"},
        {"Coach", std::string(move) + " 48\n"},
        {"IQ Test", std::string(move) + " 43\n"},
        {"Start_046", start},
        {"HowTo_046", "korvo_show_game_description\n"},
        {"Start_051", start},
        {"Start_043", start},
        {"Go_023", fadeHeader + "korvo_start_mini_game\nfaFramework_Menu_ResumeGame\n"},
        {"Go_061", fadeHeader + "korvo_start_mini_game\nfaFramework_Menu_ResumeGame\n"},
        {"Continue_069", "korvo_iq_test_start_result_sequence\n" + std::string(move) + " 63\n"},
        {"Delete_057", "korvo_history_delete_certificate\nkorvo_history_configure_listbox\n"
                       "korvo_history_configure_certificate\nfaFramework_SaveGameData\n"},
    };
    const char* const solo[] = {"Solo_Lang", "Solo_Num", "Solo_Vis", "Solo_Mem", "Solo_Log"};
    const char* const coach[] = {"Coach_Lang", "Coach_Num", "Coach_Vis", "Coach_Mem", "Coach_Log"};
    // The category index follows the array order, so Solo_Lang and Coach_Lang set category 0 and
    // the _Log items set 4. Solo items then move to page 45 and coach items to page 49.
    for (int c = 0; c < 5; ++c)
    {
        rows.push_back({solo[c], "korvo_set_category " + std::to_string(c) + "\n" + move + " 45\n"});
        rows.push_back({coach[c], "korvo_set_category " + std::to_string(c) + "\n" + move + " 49\n"});
    }
    // Level items carry two-digit numbers, so level 7 is FE_020_Level_07. Each sets its own level
    // and then moves to page 46.
    for (int level = 1; level <= 20; ++level)
    {
        char name[32];
        snprintf(name, sizeof name, "FE_020_Level_%02d", level);
        rows.push_back({name, "korvo_set_mini_game_level " + std::to_string(level) + "\n" + move + " 46\n"});
    }
    // Coach game buttons are named 00_Btn to 06_Btn. The literal "0" prefix only gives two digits
    // while i stays below 10.
    for (int i = 0; i <= 6; ++i)
        rows.push_back({"0" + std::to_string(i) + "_Btn",
                        "korvo_set_coach_minigame " + std::to_string(i) + "\n" + move + " 50\n"});
    const char* const medals[] = {"Bronze_Btn", "Silver_Btn", "Gold_Btn"};
    // The medal index is the coach level set, Bronze 0 to Gold 2, and each medal then moves to
    // page 51.
    for (int m = 0; m < 3; ++m)
        rows.push_back({medals[m], "korvo_set_coach_level " + std::to_string(m) + "\n" + move + " 51\n"});
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.item);
        // Stopping on a missing item matters: nodes[row.item] would otherwise insert a null that
        // the next line dereferences.
        ASSERT_TRUE(nodes.count(row.item));
        EXPECT_EQ(MpList(*nodes[row.item], kSelectList), row.runs);
    }
    // The play page's items are all open from the start.
    for (const char* item : {"Solo", "Coach", "IQ Test"})
        EXPECT_EQ(MpParam(*nodes[item], kLockedAtStart), nullptr) << item;
}

TEST(ContentcMenuPages, EachPageRunsItsScriptsAsItIsEntered)
{
    WorldSource world;
    ASSERT_TRUE(MpRead(&world));
    std::map<std::string, const WorldSourceNode*> nodes;
    // at() throws if the world has fewer than two sectors, since this test does not check the
    // count first.
    MpIndex(world.sectors.at(1).nodes, &nodes);
    // Every page but the options and pause pages sets the header; each of these also fills its page.
    const std::map<int, std::string> fills = {
        {21, "korvo_configure_coach_why_menu"},         {23, "korvo_set_organ_target_score"},
        {42, "korvo_configure_solo_category_menu"},     {43, "korvo_configure_test_start_menu"},
        {45, "korvo_configure_solo_level_menu"},        {46, "korvo_configure_solo_start_menu"},
        {47, "korvo_configure_game_description"},       {48, "korvo_configure_coach_category_menu"},
        {49, "korvo_configure_coach_game_select_menu"}, {50, "korvo_configure_coach_level_select_menu"},
        {51, "korvo_configure_coach_start_menu"},       {52, "korvo_configure_coach_why_menu"},
        {53, "korvo_configure_game_description"},       {57, "korvo_history_configure_listbox"},
        {63, "korvo_iq_test_set_result_message"},       {71, "korvo_settings_configure_video_settings"},
        {74, "korvo_iq_test_configure_certificate"},
    };
    // Any node that carries a page id counts as a page. Two nodes with the same id collapse into
    // one entry, which the size check below then reports as a shortfall.
    std::map<int, std::string> entered;
    for (const auto& [name, node] : nodes)
        if (const ParamSetting* id = MpParam(*node, kPageId))
            entered[int32_t(id->a)] = MpList(*node, kEnterList);
    const std::vector<int> pages = {2,  3,  4,  19, 21, 23, 24, 42, 43, 44, 45, 46, 47, 48,
                                    49, 50, 51, 52, 53, 55, 56, 57, 61, 63, 69, 70, 71, 74};
    // Equal sizes, together with every listed page being present, mean no page exists beyond this
    // list.
    EXPECT_EQ(entered.size(), pages.size());
    for (int page : pages)
    {
        SCOPED_TRACE(page);
        ASSERT_TRUE(entered.count(page));
        // The check runs both ways: a listed page without the header call fails, and so do pages
        // 4, 19, 69 and 71 if they have it.
        const bool header = page != 4 && page != 19 && page != 69 && page != 71;
        EXPECT_EQ(entered[page].find("korvo_set_header_text") != std::string::npos, header) << entered[page];
        // The fill call is searched as a substring, so it may sit anywhere in the enter list,
        // before or after the header call.
        if (fills.count(page))
            EXPECT_NE(entered[page].find(fills.at(page)), std::string::npos) << entered[page];
    }
}

TEST(ContentcMenuPages, TheStarsShowTheirFirstRowAndLongTextsWrap)
{
    WorldSource world;
    ASSERT_TRUE(MpRead(&world));
    std::map<std::string, const WorldSourceNode*> nodes;
    MpIndex(world.sectors.at(1).nodes, &nodes);
    ASSERT_TRUE(nodes.count("FE_020_Level_Stars_01"));
    // The expected uv covers the whole first axis and only 0 to 0.25 of the second.
    const float* uv = nodes["FE_020_Level_Stars_01"]->overlay.uv;
    EXPECT_EQ(uv[0], 0.0f);
    EXPECT_EQ(uv[1], 0.0f);
    EXPECT_EQ(uv[2], 1.0f);
    EXPECT_EQ(uv[3], 0.25f);
    // at() throws on a missing text node instead of dereferencing a null.
    for (const char* text : {"FE_022_Text", "FE_032_Exam_Results_Advice", "FE_021_Why_Body"})
        EXPECT_TRUE(nodes.at(text)->overlay.wrap) << text;
    EXPECT_FALSE(nodes.at("FE_000_Head_String")->overlay.wrap);

    // Bad values name their line.
    const struct
    {
        const char* line;
        const char* why;
    } bad[] = {
        {"node textureoverlay t uv=0,0,1", "uv wants four numbers"},
        {"node stringoverlay s wrap=2", "wrap wants 0 or 1"},
    };
    for (const auto& b : bad)
    {
        WorldSource out;
        SourceError error;
        EXPECT_FALSE(ReadWorldSource(
            "w.world", std::string("sector World\n  dummy root\n    ") + b.line + "\n", &out, &error));
        EXPECT_EQ(error.line, 3) << b.line;
        EXPECT_NE(error.Text().find(b.why), std::string::npos) << error.Text();
    }
}
