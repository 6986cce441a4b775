// The front-end menu script actions over a page sector made in code, holding the named text, texture and
// item nodes the pages name: the header by page id and last page, the solo menus from prepared profiles
// (none passed, all passed, stars), the coach menus (medals, a short category, the medal choice, the
// explanations), a game's description and the IQ test's start page.
#include "../../framework/user/UserFixture.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ScriptEntryRun.h"
#include "support/LogCapture.h"
#include "../SavedStockWorld.h"
#include "behaviours/BehaviourStockWorld.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "game/core/GameState.h"
#include "game/play/GameStateStart.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/play/GamePlayer.h"
#include "game/play/GameScriptHelpers.h"
#include "app/Application.h"
#include "app/ModeStack.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"
#include "world/WorldStockSeam.h"

using tarsktech::framework::menu::MenuItem;
using tarsktech::framework::menu::MenuItemState;
using tarsktech::framework::menu::MenuPage;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;

namespace
{

// These are hash keys under which the tests pass script parameters, either as a value {key, n} or
// as a node name {key, 0, name}.
constexpr uint32_t kTitleNodeKey = 0xC7273A8Fu;
constexpr uint32_t kBodyNodeKey = 0x4691F475u;
constexpr uint32_t kWhyKindKey = 0xAFDD976Du;
constexpr uint32_t kButtonIndexKey = 0x2AA386DDu;
constexpr uint32_t kMedalKey = 0x71D61179u;

// Rect is a texture rectangle compared exactly; the expectations are built from the same float
// products that the scripts are expected to write.
struct Rect
{
    float left, top, right, bottom;
    bool operator==(const Rect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// gtest uses this to print a Rect when an expectation fails.
void PrintTo(const Rect& r, std::ostream* os)
{
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

// These are medal icon rectangles as the tests expect them: kNotPlayed for a game not played,
// kNoMedal for a played game or open tier with no medal, and one rectangle per medal.
const Rect kNoMedal = {0.0f, 0.0f, 0.001f, 0.001f};
const Rect kBronze = {0.5f, 0.0f, 1.0f, 0.5f};
const Rect kSilver = {0.0f, 0.5f, 0.5f, 1.0f};
const Rect kGold = {0.5f, 0.5f, 1.0f, 1.0f};
const Rect kNotPlayed = {0.0f, 0.0f, 0.5f, 0.5f};
const Rect kUntouched = {0.0f, 0.0f, 1.0f, 1.0f}; // a fresh texture overlay's rectangle

// This zero-pads n to two digits between prefix and suffix: Two("FE_020_Level_", 7) gives
// "FE_020_Level_07" and Two("", 3, "_Btn") gives "03_Btn".
std::string Two(const char* prefix, int32_t n, const char* suffix = "")
{
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", int(n));
    return std::string(prefix) + digits + suffix;
}

class FrontEndMenuWorld : public UserFixture
{
  protected:
    void SetUp() override
    {
        UserFixture::SetUp();
        // If the base fixture failed fatally, nothing is built, so nothing here touches an unready
        // user layer.
        if (HasFatalFailure())
            return;
        ResetWorldNodeHooks();
        WorldNodePoolsInit(400, 8, 0, 1, 0);
        WorldInstallStockSeam();
        BehavioursInstallStockWorld();
        // Every named node is linked into this one sector of a world mode called "Menu"; the
        // scripts find nodes by name hash within the page's sector.
        world = new CFMode_World(0, "Menu");
        sector = new Sector("FrontEnd_MenuPages", nullptr, world);
        WorldAppendSector(world, sector);
        tables = new ScriptTables();

        // The page node is the node each action runs on, and its MenuPage's pageId picks the
        // header.
        pageNode = AddNode("Page");
        page = new MenuPage(pageNode);
        pageNode->AddBehaviour(page);
        made.push_back(page);

        AddText("FE_000_Head_String");
        // FadeRan reads the action-list flag on this fade node to tell whether the header action
        // started it.
        fadeNode = AddNode("AL_HeaderText_Fade_In");
        // The bars are added in category order Language, Numbers, Visual, Memory, Logic, though
        // Logic's node is numbered 03; one test checks that the script follows the order and not
        // the number.
        for (const char* bar :
             {"FE_019_01_Solo_Progress_Lang", "FE_019_02_Solo_Progress_Num", "FE_019_04_Solo_Progress_Vis",
              "FE_019_05_Solo_Progress_Mem", "FE_019_03_Solo_Progress_Log"})
            AddTexture(bar);
        // There are twenty level buttons, 01 to 20, each with a star texture.
        for (int32_t i = 1; i <= 20; ++i)
        {
            AddItem(Two("FE_020_Level_", i));
            AddTexture(Two("FE_020_Level_Stars_", i));
        }
        for (const char* text :
             {"FE_021_Solo_Pass_Mark_Value", "FE_021_Solo_High_Score_Value", "FE_022_Title", "FE_022_Text",
              "FE_023_Target_Score_Dynamic", "FE_027_Coach_Pass_Mark_Value", "FE_027_Coach_High_Score_Value",
              "FE_028_Test_Last_Result_Value", "FE_028_Test_Best_Result_Value", "Why_Title", "Why_Body"})
            AddText(text);
        // Coach icons per category are 7, 7, 3, 3 and 7, named like Lang_Icon_00 to Lang_Icon_06.
        const int32_t iconCounts[] = {7, 7, 3, 3, 7};
        const char* const prefixes[] = {"Lang", "Num", "Vis", "Mem", "Log"};
        for (int32_t c = 0; c < 5; ++c)
            for (int32_t j = 0; j < iconCounts[c]; ++j)
                AddTexture(Two((std::string(prefixes[c]) + "_Icon_").c_str(), j));
        // The seven game-select slots are 00 to 06, each with a button, a text and an icon.
        for (int32_t i = 0; i < 7; ++i)
        {
            AddItem(Two("", i, "_Btn"));
            AddText(Two("", i, "_Text"));
            AddTexture(Two("", i, "_Icon"));
        }
        for (const char* b : {"Bronze_Btn", "Silver_Btn", "Gold_Btn"})
            AddItem(b);
        for (const char* icon : {"Bronze_Icon", "Silver_Icon", "Gold_Icon"})
            AddTexture(icon);

        GameState* state = GameState::Instance();
        StartGameState(*state, nullptr);
        state->StartSinglePlayer();
        // The fixture's profile becomes the one the scripts read, so the tests prepare it
        // directly.
        state->SetProfileSaveRecord(&profile);
        ResetHeaderLastPage();
        // State 1 is taken as the front end here; the header test shows that state 2 makes the
        // header action do nothing.
        SetFrameworkState(1);
    }
    void TearDown() override
    {
        // The singleton game state is put back to fixed values so settings from one test do not
        // carry into the next.
        GameState* state = GameState::Instance();
        StartGameState(*state, nullptr);
        state->SetProfileSaveRecord(nullptr);
        state->SetPlayMode(6);
        state->SetCategory(0);
        state->SetCoachTier(1);
        state->SetCurrentGameId(3);
        ResetHeaderLastPage();
        delete tables;
        // Each behaviour made here is detached from its node before it is deleted, and all of this
        // happens before the world and the node pools go.
        for (CFBehaviour* b : made)
        {
            b->node->RemoveBehaviour(b, false, false);
            delete b;
        }
        delete world;
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        UserFixture::TearDown();
    }

    CFWorldNode* AddNode(const std::string& name)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        EXPECT_NE(n, nullptr);
        // The name hash is what the scripts match when they look a node up by name.
        n->NameHash() = qkNameHash(name.c_str());
        // Nodes start enabled and visible, so a false Shown() means a script cleared one of the
        // two flags.
        n->StateFlags() = NODE_STATE_ENABLED | NODE_STATE_VISIBLE;
        n->LinkAsSibling(sector, nullptr);
        nodes[name] = n;
        return n;
    }
    void AddText(const std::string& name)
    {
        CFWorldNode* n = AddNode(name);
        auto* b = new BehaviourStringOverlay(n);
        n->AddBehaviour(b);
        made.push_back(b);
        texts[name] = b;
    }
    void AddTexture(const std::string& name)
    {
        CFWorldNode* n = AddNode(name);
        auto* b = new BehaviourTextureOverlay(n);
        n->AddBehaviour(b);
        made.push_back(b);
        textures[name] = b;
    }
    void AddItem(const std::string& name)
    {
        CFWorldNode* n = AddNode(name);
        auto* b = new MenuItem(n);
        // Each menu item needs a state of its own; Locked and Hidden read through it.
        b->state = new MenuItemState();
        n->AddBehaviour(b);
        made.push_back(b);
        items[name] = b;
    }

    Rect RectOf(const std::string& name)
    {
        BehaviourTextureOverlay* t = textures.at(name);
        return {t->u0, t->v0, t->u1, t->v1};
    }
    uint32_t TextIdOf(const std::string& name) { return texts.at(name)->textId; }
    std::u16string TextOf(const std::string& name)
    {
        const char16_t* t = texts.at(name)->Text();
        // A text never set reads as an empty string rather than null.
        return t ? std::u16string(t) : std::u16string();
    }
    bool Locked(const std::string& name) { return items.at(name)->IsLocked(); }
    bool Hidden(const std::string& name) { return items.at(name)->IsHidden(); }
    bool Shown(const std::string& name)
    {
        const uint32_t flags = nodes.at(name)->StateFlags();
        return (flags & NODE_STATE_VISIBLE) && (flags & NODE_STATE_ENABLED);
    }
    bool FadeRan()
    {
        const bool ran = (fadeNode->StateFlags() & kNodeActionListRuns) != 0;
        // The flag is cleared after reading, so each check sees only the fade runs since the last
        // check.
        fadeNode->StateFlags() &= ~kNodeActionListRuns;
        return ran;
    }
    int Run(const char* name, std::initializer_list<ScriptValue> values = {})
    {
        // Actions run on the page node, so their name lookups search the page sector.
        return ScriptTables::Run(name, values, pageNode);
    }
    // The header action as page data runs it on entering a page.
    void EnterPage(int32_t id)
    {
        page->pageId = id;
        Run("korvo_set_header_text");
    }
    GamePlayerBase* Player() { return GameState::Instance()->GetActivePlayer(); }
    // A page alone in a sector of its own ("Bare").
    CFWorldNode* AddBarePage(int32_t id)
    {
        // The bare sector holds only the page node, so every named node an action looks for is
        // missing from it.
        Sector* bare = new Sector("Bare", nullptr, world);
        WorldAppendSector(world, bare);
        CFWorldNode* n = CFWorldNode::Create(false);
        // Callers treat a null return as a failed setup and stop.
        if (!n)
            return nullptr;
        n->NameHash() = qkNameHash("BarePage");
        n->LinkAsSibling(bare, nullptr);
        auto* barePage = new MenuPage(n);
        n->AddBehaviour(barePage);
        made.push_back(barePage);
        barePage->pageId = id;
        return n;
    }
    void ResetHeader()
    {
        // A zero text id plus the text "old" mark the header, so HeaderUnchanged catches any write
        // to either one.
        texts.at("FE_000_Head_String")->textId = 0;
        texts.at("FE_000_Head_String")->SetText(u"old");
    }
    bool HeaderUnchanged()
    {
        return TextIdOf("FE_000_Head_String") == 0 && TextOf("FE_000_Head_String") == u"old";
    }

    SavedStockWorld savedStock;
    CFMode_World* world = nullptr;
    Sector* sector = nullptr;
    ScriptTables* tables = nullptr;
    CFWorldNode* pageNode = nullptr;
    CFWorldNode* fadeNode = nullptr;
    MenuPage* page = nullptr;
    ProfileSaveRecord profile;
    // These are all the behaviours created by the fixture, removed and deleted in TearDown.
    std::vector<CFBehaviour*> made;
    std::map<std::string, CFWorldNode*> nodes;
    std::map<std::string, BehaviourStringOverlay*> texts;
    std::map<std::string, BehaviourTextureOverlay*> textures;
    std::map<std::string, MenuItem*> items;
};

} // namespace

TEST_F(FrontEndMenuWorld, SoloCategoryBarsGrowWithTheLevelsPassed)
{
    const int32_t passed[] = {0, 1, 19, 20, 7};
    for (int32_t c = 0; c < 5; ++c)
        profile.SetLevelsPassed(c, passed[c]);
    // The mode is set to 2 only to show that the action resets it to 0.
    GameState::Instance()->SetPlayMode(2);
    Run("korvo_configure_solo_category_menu");
    EXPECT_EQ(GameState::Instance()->GetPlayMode(), 0);
    const char* const bars[] = {"FE_019_01_Solo_Progress_Lang", "FE_019_02_Solo_Progress_Num",
                                "FE_019_04_Solo_Progress_Vis", "FE_019_05_Solo_Progress_Mem",
                                "FE_019_03_Solo_Progress_Log"};
    for (int32_t c = 0; c < 5; ++c)
        EXPECT_EQ(textures.at(bars[c])->width, float(profile.GetLevelsPassed(c)) * 10.9f) << bars[c];
    EXPECT_EQ(textures.at("FE_019_03_Solo_Progress_Log")->width, 7 * 10.9f) << "Logic's bar is the third";
}

TEST_F(FrontEndMenuWorld, SoloLevelButtonsOpenOnePastThePassedAndShowTheirStars)
{
    struct Case
    {
        const char* name;
        int32_t passed;
        int32_t open; // buttons 1..open are open
    };
    // The levels open are one past those passed, up to 20: 0 passed opens button 1, 5 opens 1 to 6
    // and 20 opens all.
    const Case cases[] = {
        {"none passed", 0, 1}, {"five passed", 5, 6}, {"19 passed", 19, 20}, {"all passed", 20, 20}};
    GameState::Instance()->SetCategory(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        profile.Reset();
        profile.SetLevelsPassed(1, c.passed);
        profile.RecordLevelScore(1, 0, 1000); // three stars
        profile.RecordLevelScore(1, 1, 950);  // two stars
        profile.RecordLevelScore(1, 2, 700);  // one star
        profile.RecordLevelScore(1, 7, 1000); // beyond the open ones while few are passed
        Run("korvo_configure_solo_level_menu");
        for (int32_t i = 1; i <= 20; ++i)
        {
            const bool locked = i > c.open;
            EXPECT_EQ(Locked(Two("FE_020_Level_", i)), locked) << i;
            // A locked button shows the zero-star rectangle even when its level has a score; level
            // index 7 (button 8) is scored but stays locked while fewer than seven are passed.
            const int32_t stars = locked ? 0 : profile.GetLevelStars(1, i - 1);
            // Each star count takes a quarter of the texture's height: 2 stars give v from 0.5 to
            // 0.75.
            const Rect want = {0.0f, float(stars) * 0.25f, 1.0f, float(stars + 1) * 0.25f};
            EXPECT_EQ(RectOf(Two("FE_020_Level_Stars_", i)), want) << i;
        }
    }
    // A level button's node resolves by name from the page; a missing one does not.
    EXPECT_EQ(ScriptTables::Ask("Korvo_IsLevelUnlocked", {{0xAF3B835Au, 0, "FE_020_Level_07"}}, pageNode), 1);
    // Only twenty level nodes exist, so "FE_020_Level_21" is not found and counts as locked.
    EXPECT_EQ(ScriptTables::Ask("Korvo_IsLevelUnlocked", {{0xAF3B835Au, 0, "FE_020_Level_21"}}, pageNode), 0);
    ASSERT_EQ(profile.GetLevelStars(1, 0), 3);
    // After the last case (all passed), button 1 shows three stars at v 0.75 to 1.0, and button 4,
    // open but unscored, shows zero stars at 0 to 0.25.
    EXPECT_EQ(RectOf("FE_020_Level_Stars_01"), (Rect{0.0f, 0.75f, 1.0f, 1.0f}));
    EXPECT_EQ(RectOf("FE_020_Level_Stars_04"), (Rect{0.0f, 0.0f, 1.0f, 0.25f}));
}

TEST_F(FrontEndMenuWorld, StartMenusShowThePassMarkAndTheBestScoreOfTheMode)
{
    struct Case
    {
        int32_t playMode, level, tier;
        const char16_t* passMark;
        const char16_t* best;
        const char16_t* organ;
    };
    profile.RecordLevelScore(4, 0, 612);
    profile.RecordLevelScore(4, 9, 845);
    profile.RecordLevelScore(4, 19, 990);
    profile.RecordCoachScore(24, 2, 777);
    GameState::Instance()->SetCategory(4);
    GameState::Instance()->SetCurrentGameId(24);
    // In mode 0 the pass mark follows the target set below, 600 + 100 × (level / 5): level 4 gives
    // 600 and level 9 gives 700. The best score is that level's score in category 4, or 0 if there
    // is none. Mode 2 always shows 1000 and the coach score for game 24 at the current tier (777
    // only at tier 2). The organ text is -1 in modes 6 and 4.
    const Case cases[] = {
        {0, 0, 1, u"600", u"612", u"600"}, {0, 4, 1, u"600", u"0", u"600"},
        {0, 5, 1, u"700", u"0", u"700"},   {0, 9, 1, u"700", u"845", u"700"},
        {6, 19, 1, u"900", u"990", u"-1"}, {2, 3, 2, u"1000", u"777", u"1000"},
        {2, 3, 1, u"1000", u"0", u"1000"}, {4, 0, 1, u"1000", u"0", u"-1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.playMode << " level " << c.level);
        GameState::Instance()->SetPlayMode(c.playMode);
        GameState::Instance()->SetCoachTier(c.tier);
        Player()->SetLevel(c.level);
        Player()->SetTarget(600 + 100 * (c.level / 5));
        Run("korvo_configure_solo_start_menu");
        Run("korvo_set_organ_target_score");
        EXPECT_EQ(TextOf("FE_021_Solo_Pass_Mark_Value"), c.passMark);
        EXPECT_EQ(TextOf("FE_021_Solo_High_Score_Value"), c.best);
        EXPECT_EQ(TextOf("FE_023_Target_Score_Dynamic"), c.organ);
    }
    GameState::Instance()->SetCoachTier(2);
    Run("korvo_configure_coach_start_menu");
    EXPECT_EQ(TextOf("FE_027_Coach_Pass_Mark_Value"), u"1000");
    EXPECT_EQ(TextOf("FE_027_Coach_High_Score_Value"), u"777");
}

TEST_F(FrontEndMenuWorld, CoachCategoryIconsShowEachPlayedGamesMedal)
{
    // Language 3, 4, 5, 6, 7, 8, 23: 4 played without a medal, 5 bronze, 6 silver, 7 gold; 8 has a medal
    // but was never played. Memory 17, 19, 18: 18 gold.
    profile.MarkGamePlayed(4);
    for (int32_t g : {5, 6, 7, 18})
        profile.MarkGamePlayed(g);
    profile.AwardMedal(5, 1);
    profile.AwardMedal(6, 2);
    profile.AwardMedal(7, 3);
    profile.AwardMedal(8, 3);
    profile.AwardMedal(18, 3);
    Run("korvo_configure_coach_category_menu");
    // In order, Lang_Icon_00 to 06 are games 3 to 8 and then 23: game 3 unplayed, game 4 played
    // with no medal, then bronze, silver and gold, then game 8, which has a medal but was never
    // played, and game 23.
    const Rect language[] = {kNotPlayed, kNoMedal, kBronze, kSilver, kGold, kNotPlayed, kNotPlayed};
    for (int32_t j = 0; j < 7; ++j)
        EXPECT_EQ(RectOf(Two("Lang_Icon_", j)), language[j]) << j;
    EXPECT_EQ(RectOf("Mem_Icon_00"), kNotPlayed);
    // Memory's icon 02 is game 18, played with gold.
    EXPECT_EQ(RectOf("Mem_Icon_02"), kGold);
    for (const char* icon : {"Num_Icon_06", "Vis_Icon_02", "Log_Icon_06"})
        EXPECT_EQ(RectOf(icon), kNotPlayed) << icon;
}

TEST_F(FrontEndMenuWorld, CoachGameButtonsFollowTheCategoryAndAShortOneHidesTheRest)
{
    profile.MarkGamePlayed(28);
    profile.AwardMedal(28, 2);
    struct Case
    {
        int32_t category;
        int32_t games;
    };
    // Visual first (three games), then Language (seven): the hidden buttons come back.
    for (const Case& c : {Case{2, 3}, Case{0, 7}})
    {
        SCOPED_TRACE(c.category);
        GameState::Instance()->SetCategory(c.category);
        Run("korvo_configure_coach_game_select_menu");
        for (int32_t i = 0; i < 7; ++i)
        {
            const std::string button = Two("", i, "_Btn");
            const bool listed = i < c.games;
            EXPECT_EQ(Shown(button), listed) << i;
            EXPECT_EQ(Hidden(button), !listed) << i;
            if (!listed)
                EXPECT_TRUE(Locked(button)) << i;
        }
    }
    // Visual: 27 unplayed and locked, 28 played with silver and open, 29 unplayed.
    GameState::Instance()->SetCategory(2);
    Run("korvo_configure_coach_game_select_menu");
    // Games 27, 28 and 29 fill slots 00 to 02, and only the played game 28 is open.
    EXPECT_TRUE(Locked("00_Btn"));
    EXPECT_FALSE(Locked("01_Btn"));
    EXPECT_TRUE(Locked("02_Btn"));
    EXPECT_EQ(RectOf("00_Icon"), kNotPlayed);
    EXPECT_EQ(RectOf("01_Icon"), kSilver);
    EXPECT_EQ(TextIdOf("00_Text"), qkNameHash(GetGameScriptGameName(27)));
    EXPECT_EQ(TextIdOf("02_Text"), qkNameHash("VIS_JUNGLE_JAPES"));
}

TEST_F(FrontEndMenuWorld, CoachChoicesSetTheGameTheTierAndTheOpenMedals)
{
    struct Pick
    {
        int32_t category, button, game;
    };
    // The category and button pick the game id: for example, Language button 6 is game 23 and
    // Logic button 3 is game 26.
    for (const Pick& p : {Pick{0, 0, 3}, Pick{0, 6, 23}, Pick{1, 1, 15}, Pick{4, 3, 26}, Pick{3, 2, 18}})
    {
        GameState::Instance()->SetCategory(p.category);
        Run("korvo_set_coach_minigame", {{kButtonIndexKey, p.button}});
        EXPECT_EQ(GameState::Instance()->GetCurrentGameId(), p.game) << p.category << " " << p.button;
    }

    struct Tier
    {
        int32_t medal, tier;
    };
    // Medal 0, 1 and 2 give tiers 1, 2 and 3; medal 3 and -1 both give tier 1. Each choice also
    // sets play mode 2.
    for (const Tier& t : {Tier{0, 1}, Tier{1, 2}, Tier{2, 3}, Tier{3, 1}, Tier{-1, 1}})
    {
        GameState::Instance()->SetPlayMode(0);
        Run("korvo_set_coach_level", {{kMedalKey, t.medal}});
        EXPECT_EQ(GameState::Instance()->GetCoachTier(), t.tier) << t.medal;
        EXPECT_EQ(GameState::Instance()->GetPlayMode(), 2);
    }

    struct Medals
    {
        int32_t medal;
        bool bronzeOpen, silverOpen, goldOpen;
        Rect bronze, silver, gold;
    };
    // For n medals won, bronze is always open, silver opens from 1 and gold from 2. Won tiers show
    // their medal, the next open tier shows kNoMedal, and locked tiers show kNotPlayed.
    const Medals cases[] = {
        {0, true, false, false, kNoMedal, kNotPlayed, kNotPlayed},
        {1, true, true, false, kBronze, kNoMedal, kNotPlayed},
        {2, true, true, true, kBronze, kSilver, kNoMedal},
        {3, true, true, true, kBronze, kSilver, kGold},
    };
    GameState::Instance()->SetCurrentGameId(12);
    for (const Medals& c : cases)
    {
        profile.Reset();
        profile.MarkGamePlayed(12);
        // Tiers 1 to n are awarded in order, so n medals means all tiers up to n have been won.
        for (int32_t tier = 1; tier <= c.medal; ++tier)
            profile.AwardMedal(12, tier);
        Run("korvo_configure_coach_level_select_menu");
        EXPECT_EQ(!Locked("Bronze_Btn"), c.bronzeOpen) << c.medal;
        EXPECT_EQ(!Locked("Silver_Btn"), c.silverOpen) << c.medal;
        EXPECT_EQ(!Locked("Gold_Btn"), c.goldOpen) << c.medal;
        EXPECT_EQ(RectOf("Bronze_Icon"), c.bronze) << c.medal;
        EXPECT_EQ(RectOf("Silver_Icon"), c.silver) << c.medal;
        EXPECT_EQ(RectOf("Gold_Icon"), c.gold) << c.medal;
    }
}

TEST_F(FrontEndMenuWorld, ExplanationsTitlesAndHelpNameTheGame)
{
    struct Case
    {
        int32_t game, kind;
        const char* body;
    };
    // Explanation kinds 0 to 3 pick bodies _01 to _04, and kind 4 goes back to _01.
    const Case cases[] = {
        {3, 0, "COACH_WHY_ALPHABET_ACTION_01"}, {3, 1, "COACH_WHY_ALPHABET_ACTION_02"},
        {3, 2, "COACH_WHY_ALPHABET_ACTION_03"}, {3, 3, "COACH_WHY_ALPHABET_ACTION_04"},
        {3, 4, "COACH_WHY_ALPHABET_ACTION_01"}, {9, 1, "COACH_WHY_SUMS_02"},
        {6, 0, "COACH_WHY_LNG_ODD_ONE_OUT_01"}, {26, 3, "COACH_WHY_LGC_ODD_ONE_OUT_04"},
        {29, 0, "COACH_WHY_JUNGLE_JAPES_01"},
    };
    GameState::Instance()->SetPlayMode(2);
    for (const Case& c : cases)
    {
        GameState::Instance()->SetCurrentGameId(c.game);
        // The body node is named in the script values, not found from a fixed name.
        Run("korvo_set_coach_why_body", {{kWhyKindKey, c.kind}, {kBodyNodeKey, 0, "Why_Body"}});
        EXPECT_EQ(TextIdOf("Why_Body"), qkNameHash(c.body)) << c.body;
    }
    GameState::Instance()->SetCurrentGameId(9);
    // The why menu sets the title to the game's name and the body to its first explanation.
    Run("korvo_configure_coach_why_menu", {{kTitleNodeKey, 0, "Why_Title"}, {kBodyNodeKey, 0, "Why_Body"}});
    EXPECT_EQ(TextIdOf("Why_Title"), qkNameHash("NUM_SUMS"));
    EXPECT_EQ(TextIdOf("Why_Body"), qkNameHash("COACH_WHY_SUMS_01"));

    Run("korvo_configure_game_description");
    EXPECT_EQ(TextIdOf("FE_022_Title"), qkNameHash("NUM_SUMS"));
    EXPECT_EQ(TextIdOf("FE_022_Text"), qkNameHash("NUM_SUMS_HELP_STRING"));
}

TEST_F(FrontEndMenuWorld, TestStartMenuShowsTheLastAndBestResults)
{
    Run("korvo_configure_test_start_menu");
    EXPECT_EQ(GameState::Instance()->GetPlayMode(), 4);
    // With no result recorded, both texts show 0.
    EXPECT_EQ(TextOf("FE_028_Test_Last_Result_Value"), u"0") << "no test yet";
    EXPECT_EQ(TextOf("FE_028_Test_Best_Result_Value"), u"0");
    profile.RecordTestResult(131);
    profile.RecordTestResult(104);
    // The last result is the one recorded most recently (104), and the best is the highest (131).
    Run("korvo_configure_test_start_menu");
    EXPECT_EQ(TextOf("FE_028_Test_Last_Result_Value"), u"104");
    EXPECT_EQ(TextOf("FE_028_Test_Best_Result_Value"), u"131");
}

TEST_F(FrontEndMenuWorld, HeaderFollowsThePageTableAndFadesAsTheLastPageSays)
{
    struct Step
    {
        int32_t page;
        uint32_t text; // 0: unchanged
        bool fade;
    };
    Player()->SetLevel(4);
    GameState::Instance()->SetCategory(3);
    GameState::Instance()->SetCoachTier(2);
    GameState::Instance()->SetCurrentGameId(17);
    // Whether the fade runs depends on the page before as well as the page entered: 46 fades on
    // both visits in a row, while 50 fades only the first time and 45 does not fade after 49.
    const Step steps[] = {
        {2, 0x3CFD350Eu, false},
        {3, 0x3CFD350Eu, false},
        {42, 0x0AD8A304u, false}, // from page 3
        {44, 0x6D30E0B6u, true},  // from 42
        {42, 0x0AD8A304u, true},
        {48, 0x257C8FD0u, true},
        {43, 0x0401C97Bu, false},
        {46, qkNameHash("SOLO_LEVEL_TITLE_05"), true},
        {46, qkNameHash("SOLO_LEVEL_TITLE_05"), true}, // twice in a row: faded both times
        {45, 0xC23522ADu, true},                       // Memory, from 46
        {49, 0xC23522ADu, false},
        {45, 0xC23522ADu, false},
        {51, 0x8E4FA544u, true},
        {50, qkNameHash("MEM_FACE_FACTS"), true},
        {50, qkNameHash("MEM_FACE_FACTS"), false},
        {21, 0x05E979F3u, false},
        {61, 0xFADD2F06u, false},
        {24, 0x2054A6BAu, false},
        {70, 0x3CFD350Eu, false},
        {99, 0, false},
    };
    for (const Step& s : steps)
    {
        // The header is reset before each step, so text 0 in the table means the action wrote
        // nothing at all.
        ResetHeader();
        EnterPage(s.page);
        if (s.text)
            EXPECT_EQ(TextIdOf("FE_000_Head_String"), s.text) << s.page;
        else
            EXPECT_TRUE(HeaderUnchanged()) << s.page;
        EXPECT_EQ(FadeRan(), s.fade) << s.page;
        // The last page is recorded even when the header is left unchanged, as with page 99.
        EXPECT_EQ(GetHeaderLastPage(), s.page);
    }

    // A category, tier or game without a header leaves it.
    GameState::Instance()->SetCategory(5);
    ResetHeader();
    EnterPage(45);
    EXPECT_TRUE(HeaderUnchanged());
    GameState::Instance()->SetCoachTier(0);
    EnterPage(51);
    EXPECT_TRUE(HeaderUnchanged());
    // The fade still runs on page 51 with tier 0, even though no header text is written.
    EXPECT_TRUE(FadeRan());

    // The profile pages: the framework title (no table here: empty), " - " and the name when set.
    EnterPage(57);
    EXPECT_EQ(TextOf("FE_000_Head_String"), u"");
    profile.SetName(u"Ann");
    EnterPage(74);
    // Once the profile has a name, the header adds " - " and the name after the empty framework
    // title.
    EXPECT_EQ(TextOf("FE_000_Head_String"), u" - Ann");
    EXPECT_TRUE(FadeRan());

    // Outside the front-end state nothing changes, not even the last page.
    SetFrameworkState(2);
    ResetHeader();
    EnterPage(2);
    EXPECT_TRUE(HeaderUnchanged());
    // The last page stays 74 from the previous step, so even the recording of the page is skipped
    // outside state 1.
    EXPECT_EQ(GetHeaderLastPage(), 74);
}

TEST_F(FrontEndMenuWorld, APageWithoutItsNodesLogsEachNameOnceAndSkipsIt)
{
    // A sector of its own holding only the page: every action finds nothing and ends.
    CFWorldNode* n = AddBarePage(46);
    ASSERT_NE(n, nullptr);
    const char* const actions[] = {"korvo_set_header_text",
                                   "korvo_configure_solo_category_menu",
                                   "korvo_configure_solo_level_menu",
                                   "korvo_configure_solo_start_menu",
                                   "korvo_set_organ_target_score",
                                   "korvo_configure_coach_category_menu",
                                   "korvo_configure_coach_game_select_menu",
                                   "korvo_configure_coach_level_select_menu",
                                   "korvo_configure_coach_start_menu",
                                   "korvo_configure_coach_why_menu",
                                   "korvo_set_coach_why_body",
                                   "korvo_configure_game_description",
                                   "korvo_configure_test_start_menu"};
    std::string first, second;
    {
        LogCapture capture;
        for (const char* action : actions)
            EXPECT_EQ(ScriptTables::Run(action, {}, n), 0) << action;
        first = LogCapture::Text();
        LogCapture::Text().clear();
        for (const char* action : actions)
            ScriptTables::Run(action, {}, n);
        // The second pass over the same actions must log nothing, because each missing name has
        // already been reported once.
        second = LogCapture::Text();
    }
    EXPECT_NE(first.find("no node 'FE_020_Level_20' in Bare"), std::string::npos) << first;
    EXPECT_NE(first.find("no node 'FE_022_Title' in Bare"), std::string::npos) << first;
    EXPECT_EQ(first.find("FE_000_Head_String"), std::string::npos) << "a missing header ends quietly";
    EXPECT_EQ(second.find("GameScript:"), std::string::npos) << second;
    // The page id is still recorded as the last page even though no header node was found.
    EXPECT_EQ(GetHeaderLastPage(), 46);
    EXPECT_FALSE(FadeRan()) << "the page sector's header and fade are not this page's";
}

TEST_F(FrontEndMenuWorld, APageWithoutAHeaderUsesTheMenuModesPageSector)
{
    CFWorldNode* n = AddBarePage(46);
    ASSERT_NE(n, nullptr);
    Player()->SetLevel(2);
    ResetHeader();
    ScriptTables::Run("korvo_set_header_text", {}, n);
    // Without a mode stack there is no other sector to search, so the header stays as it was.
    EXPECT_TRUE(HeaderUnchanged()) << "no mode stack: nothing to fall back on";
    EXPECT_FALSE(FadeRan());
    {
        ModeStack stack;
        ModeStack* saved = SetApplicationModeStack(&stack);
        // The world is only queued to be pushed, and that is already enough for the header action
        // to search its page sector.
        ASSERT_TRUE(stack.QueuePush(nullptr, world, 0, 0)); // the "Menu" mode, about to be pushed
        ScriptTables::Run("korvo_set_header_text", {}, n);
        // The mode stack lives only inside this block, so the saved one is put back before the
        // block ends.
        SetApplicationModeStack(saved);
    }
    // Level 2 on page 46 gives SOLO_LEVEL_TITLE_03, level plus one, the same as level 4 giving _05
    // in the header test.
    EXPECT_EQ(TextIdOf("FE_000_Head_String"), qkNameHash("SOLO_LEVEL_TITLE_03"));
    EXPECT_TRUE(FadeRan()) << "the fade of the sector the header was found in";
}
