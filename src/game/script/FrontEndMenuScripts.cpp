// The front-end menu script actions. Each finds its nodes by name in the sector of the page that runs
// it; a missing node is logged once and skipped.
#include "game/script/FrontEndMenuScripts.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ModeStack.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuSystem.h"
#include "framework/mode/CoreManager.h"
#include "game/GameEventController.h"
#include "game/GameNames.h"
#include "game/GameState.h"
#include "game/MusicChooser.h"
#include "game/ProfileSaveRecord.h"
#include "game/SectorTable.h"
#include "game/play/GamePlayer.h"
#include "game/play/MiniGame.h"
#include "game/play/SoloLevelPlan.h"
#include "game/play/SoundPlayer.h"
#include "game/play/VectorArray.h"
#include "game/script/GameScriptHelpers.h"
#include "game/script/ScriptEntryValues.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"

using tarsktech::framework::menu::MenuItem;
using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

namespace
{

constexpr uint32_t kScriptLogChannel = 1;
constexpr int32_t kPlaySolo = 0;
constexpr int32_t kPlayCoach = 2;
constexpr int32_t kPlayIqTest = 4;
constexpr int32_t kPlayUnchosen = 6;
constexpr int32_t kFrontEndState = 1;
constexpr int32_t kLevelButtons = 20;
constexpr int32_t kGameButtons = 7;
constexpr int32_t kCoachPassMark = 1000;
constexpr float kProgressPerLevel = 10.9f;

constexpr uint32_t kTitleNodeKey = 0xC7273A8Fu;  // "m_title_node"
constexpr uint32_t kBodyNodeKey = 0x4691F475u;   // "m_body_node"
constexpr uint32_t kWhyKindKey = 0xAFDD976Du;    // the explanation kind (its name is unsettled)
constexpr uint32_t kButtonIndexKey = 0x2AA386DDu; // "m_button_index"
constexpr uint32_t kMedalKey = 0x71D61179u;      // "m_medal"

constexpr uint32_t kFrameworkHeaderTitle = 0x9FB6E7C3u;

// Rectangles of the 2 x 2 medal texture: no medal yet, bronze, silver, gold, not played.
struct Rect
{
    float left, top, right, bottom;
};
const Rect kMedalRects[] = {
    {0.0f, 0.0f, 0.001f, 0.001f}, {0.5f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 0.5f, 1.0f},
    {0.5f, 0.5f, 1.0f, 1.0f},     {0.0f, 0.0f, 0.5f, 0.5f},
};
constexpr int32_t kMedalRectNotPlayed = 4;

const char* const kCategoryIconPrefixes[] = {"Lang", "Num", "Vis", "Mem", "Log"};
const char* const kCategoryProgressBars[] = {
    "FE_019_01_Solo_Progress_Lang", "FE_019_02_Solo_Progress_Num", "FE_019_04_Solo_Progress_Vis",
    "FE_019_05_Solo_Progress_Mem", "FE_019_03_Solo_Progress_Log",
};
constexpr int32_t kMenuCategories = 5;

int32_t gHeaderLastPage = 0;

GameState* State()
{
    return GameState::Instance();
}

ProfileSaveRecord* Profile()
{
    return State()->GetProfileSaveRecord();
}

std::string Numbered(const char* prefix, int32_t n, const char* suffix = "")
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", int(n));
    return std::string(prefix) + digits + suffix;
}

void SetSectorMedalRect(Sector* sector, const std::string& name, int32_t rect)
{
    const Rect& r = kMedalRects[rect >= 0 && rect <= kMedalRectNotPlayed ? rect : kMedalRectNotPlayed];
    SetSectorMenuTextureRect(sector, name.c_str(), r.left, r.top, r.right, r.bottom);
}

void SetSectorMenuNumber(Sector* sector, const char* name, int32_t number)
{
    BehaviourOverlay* overlay = FindSectorMenuOverlay(sector, name);
    if (overlay && overlay->IsA(BehaviourStringOverlay::ClassNameHash()))
        static_cast<BehaviourStringOverlay*>(overlay)->SetTextInt(number);
}

MenuItem* SectorMenuItem(Sector* sector, const char* name)
{
    BehaviourOverlay* overlay = FindSectorMenuOverlay(sector, name);
    return overlay && overlay->IsA(MenuItem::ClassNameHash()) ? static_cast<MenuItem*>(overlay) : nullptr;
}

// The games of a category in menu order.
std::vector<int32_t> CategoryGames(int32_t category)
{
    VectorArray<int32_t> games;
    GetGamesOfCategory(games, category);
    return std::vector<int32_t>(games.Data(), games.Data() + games.Size());
}

int32_t PlayedMedalRect(const ProfileSaveRecord* profile, int32_t game)
{
    return profile && profile->IsGamePlayed(game) ? profile->GetMedal(game) : kMedalRectNotPlayed;
}

// "COACH_WHY_" and the game's name without its category prefix, but for the two odd-one-out games, then
// the explanation's number (kind 1..3 gives 02..04, else 01).
std::string CoachWhyTextName(int32_t game, int32_t kind)
{
    const std::string name = GetGameScriptGameName(game);
    const bool keepsPrefix = game == 6 || game == 26;
    const std::string stem = keepsPrefix || name.size() < 4 ? name : name.substr(4);
    const int32_t number = kind >= 1 && kind <= 3 ? kind + 1 : 1;
    return Numbered(("COACH_WHY_" + stem + "_").c_str(), number);
}

// Header.

struct HeaderChoice
{
    uint32_t textId = 0; // 0: leave the header
    bool wide = false;
    bool fade = false;
};

uint32_t NoneHash()
{
    return qkNameHash("None");
}

HeaderChoice ChooseHeader(int32_t page, int32_t lastPage)
{
    HeaderChoice c;
    switch (page)
    {
    case 2:
    case 3:
    case 70:
        c.textId = 0x3CFD350Eu;
        break;
    case 21:
    case 52:
        c.textId = 0x05E979F3u;
        break;
    case 23:
    case 61:
        c.textId = 0xFADD2F06u;
        break;
    case 24:
        c.textId = 0x2054A6BAu;
        break;
    case 42:
        c.textId = 0x0AD8A304u;
        c.fade = lastPage != 3;
        break;
    case 43:
        c.textId = 0x0401C97Bu;
        break;
    case 44:
        c.textId = 0x6D30E0B6u;
        c.fade = lastPage == 42;
        break;
    case 48:
        c.textId = 0x257C8FD0u;
        c.fade = lastPage == 42;
        break;
    case 45:
    case 49:
    {
        static const uint32_t kByCategory[] = {0x6E498658u, 0x993D32B7u, 0x06D040BFu, 0xC23522ADu, 0x68C15520u};
        const int32_t category = State()->GetCategory();
        c.textId = category >= 0 && category <= 4 ? kByCategory[category] : NoneHash();
        c.fade = page == 45 && lastPage == 46;
        break;
    }
    case 46:
    {
        GamePlayer* player = State()->GetActivePlayer();
        const int32_t level = player ? player->GetLevel() : 0;
        c.textId = qkNameHash(Numbered("SOLO_LEVEL_TITLE_", level + 1).c_str());
        c.fade = true;
        break;
    }
    case 50:
    {
        const int32_t game = State()->GetCurrentGameId();
        c.textId = game >= 3 && game <= 29 ? qkNameHash(GetGameScriptGameName(game)) : NoneHash();
        c.fade = lastPage == 51;
        break;
    }
    case 51:
    {
        static const uint32_t kByTier[] = {0xB6B2F0FEu, 0x8E4FA544u, 0x88381D6Bu};
        const int32_t tier = State()->GetCoachTier();
        c.textId = tier >= 1 && tier <= 3 ? kByTier[tier - 1] : NoneHash();
        c.fade = true;
        break;
    }
    case 57:
    case 74:
        c.wide = true;
        c.fade = true;
        break;
    default:
        break;
    }
    return c;
}

std::u16string HeaderWithProfileName()
{
    std::u16string text = GetFrameworkString(kFrameworkHeaderTitle);
    std::u16string name;
    if (const ProfileSaveRecord* profile = Profile())
        for (int32_t i = 0; i < kProfileNameUnits && profile->GetNameUnit(i) != 0; ++i)
            name += profile->GetNameUnit(i);
    if (!name.empty())
        text += u" - " + name;
    return text;
}

// The header node of the page's sector, else of the menu mode's page sector; its sector with it.
CFWorldNode* FindHeaderNode(Sector* pageSector, Sector** foundIn)
{
    static const char* const kHeader = "FE_000_Head_String";
    if (CFWorldNode* node = pageSector ? pageSector->FindNodeByName(kHeader) : nullptr)
    {
        *foundIn = pageSector;
        return node;
    }
    ModeStack* stack = GetApplicationModeStack();
    auto* menu = stack ? dynamic_cast<CFMode_World*>(stack->FindModeByName("Menu", true, true)) : nullptr;
    Sector* pages = menu ? menu->FindSectorByName("FrontEnd_MenuPages") : nullptr;
    CFWorldNode* node = pages ? pages->FindNodeByName(kHeader) : nullptr;
    *foundIn = node ? pages : nullptr;
    return node;
}

int SetHeaderText(CFActionListEntry* e)
{
    if (GetFrameworkState() != kFrontEndState)
        return 0;
    CFWorldNode* context = ScriptEntryContextNode(e);
    tarsktech::framework::menu::MenuPage* page = context ? FindMenuPageOfNode(context) : nullptr;
    const int32_t pageId = page ? page->pageId : 0;
    const HeaderChoice choice = ChooseHeader(pageId, gHeaderLastPage);
    gHeaderLastPage = pageId;
    if (!choice.textId && !choice.wide)
        return 0;
    Sector* foundIn = nullptr;
    CFWorldNode* header = FindHeaderNode(context ? context->NodeSector() : nullptr, &foundIn);
    if (!header)
        return 0;
    if (choice.wide)
        SetMenuWideText(HeaderWithProfileName().c_str(), header);
    else if (choice.textId != NoneHash())
        SetMenuTextById(choice.textId, header);
    if (choice.fade)
        if (CFWorldNode* fade = foundIn->FindNodeByName("AL_HeaderText_Fade_In"))
            RunNodeActions(fade);
    return 0;
}

// Solo menus.

int ConfigureSoloCategoryMenu(CFActionListEntry* e)
{
    State()->SetPlayMode(kPlaySolo);
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = Profile();
    for (int32_t i = 0; i < kMenuCategories; ++i)
        if (BehaviourOverlay* bar = FindSectorMenuOverlay(sector, kCategoryProgressBars[i]))
            bar->SetWidth(float(profile ? profile->GetLevelsPassed(i) : 0) * kProgressPerLevel);
    return 0;
}

int ConfigureSoloLevelMenu(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = Profile();
    const int32_t category = State()->GetCategory();
    int32_t open = (profile ? profile->GetLevelsPassed(category) : 0) + 1;
    if (open > kLevelButtons)
        open = kLevelButtons;
    for (int32_t i = 1; i <= kLevelButtons; ++i)
    {
        const bool locked = i > open;
        const int32_t stars = !locked && profile ? profile->GetLevelStars(category, i - 1) : 0;
        SetSectorMenuItemLocked(sector, Numbered("FE_020_Level_", i).c_str(), locked ? 1 : 0);
        SetSectorMenuTextureRect(sector, Numbered("FE_020_Level_Stars_", i).c_str(), 0.0f, float(stars) * 0.25f,
                                 1.0f, float(stars + 1) * 0.25f);
    }
    return 0;
}

int ConfigureSoloStartMenu(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = Profile();
    GameState* state = State();
    const int32_t mode = state->GetPlayMode();
    int32_t passMark = kCoachPassMark;
    int32_t best = 0;
    if (mode == kPlaySolo || mode == kPlayUnchosen)
    {
        GamePlayer* player = state->GetActivePlayer();
        const int32_t level = player ? player->GetLevel() : 0;
        passMark = GetPassMark(uint32_t(level));
        best = profile ? profile->GetLevelScore(state->GetCategory(), level) : 0;
    }
    else
        best = profile ? profile->GetCoachScore(state->GetCurrentGameId(), state->GetCoachTier()) : 0;
    SetSectorMenuNumber(sector, "FE_021_Solo_Pass_Mark_Value", passMark);
    SetSectorMenuNumber(sector, "FE_021_Solo_High_Score_Value", best);
    return 0;
}

int SetOrganTargetScore(CFActionListEntry* e)
{
    const int32_t mode = State()->GetPlayMode();
    int32_t target = -1;
    if (mode == kPlaySolo)
    {
        GamePlayer* player = State()->GetActivePlayer();
        target = player ? player->GetTarget() : 0;
    }
    else if (mode == kPlayCoach)
        target = kCoachPassMark;
    SetSectorMenuNumber(ScriptEntrySector(e), "FE_023_Target_Score_Dynamic", target);
    return 0;
}

// Coach menus.

int ConfigureCoachCategoryMenu(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = Profile();
    for (int32_t i = 0; i < kMenuCategories; ++i)
    {
        const std::vector<int32_t> games = CategoryGames(i);
        for (size_t j = 0; j < games.size(); ++j)
            SetSectorMedalRect(sector, Numbered((std::string(kCategoryIconPrefixes[i]) + "_Icon_").c_str(), int32_t(j)),
                               PlayedMedalRect(profile, games[j]));
    }
    return 0;
}

int ConfigureCoachGameSelectMenu(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = Profile();
    const std::vector<int32_t> games = CategoryGames(State()->GetCategory());
    for (int32_t i = 0; i < kGameButtons; ++i)
    {
        const std::string button = Numbered("", i, "_Btn");
        CFWorldNode* node = sector ? sector->FindNodeByName(button.c_str()) : nullptr;
        MenuItem* item = SectorMenuItem(sector, button.c_str());
        if (i < int32_t(games.size()))
        {
            const int32_t game = games[size_t(i)];
            bool locked = !profile || !profile->IsGamePlayed(game);
            int32_t rect = PlayedMedalRect(profile, game);
            if (SectorForGame(game) == kNoSector)
            {
                locked = true;
                rect = kMedalRectNotPlayed;
            }
            if (node)
                node->SetEnabledAndVisible(true, true, true, false);
            if (item)
            {
                item->SetHiddenState(0);
                item->SetLockedState(locked ? 1 : 0);
            }
            SetSectorMenuTextByName(sector, GetGameScriptGameName(game), Numbered("", i, "_Text").c_str());
            SetSectorMedalRect(sector, Numbered("", i, "_Icon"), rect);
        }
        else
        {
            // The landed item has no disabled bit: hidden keeps it from the highlight.
            if (node)
                node->SetEnabledAndVisible(false, false, true, false);
            if (item)
            {
                item->SetHiddenState(1);
                item->SetLockedState(1);
            }
        }
    }
    return 0;
}

int SetCoachMiniGame(CFActionListEntry* e)
{
    const int32_t index = ScriptEntryInt(e, kButtonIndexKey, 0);
    const std::vector<int32_t> games = CategoryGames(State()->GetCategory());
    const int32_t game = index >= 0 && index < int32_t(games.size()) ? games[size_t(index)] : -1;
    qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "Korvo_set_coach_minigame CALLED %d %s\n", int(index),
               GetGameScriptGameName(game));
    if (game >= 0)
        State()->SetCurrentGameId(game);
    return 0;
}

int ConfigureCoachLevelSelectMenu(CFActionListEntry* e)
{
    qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "Korvo_configure_coach_level_select_menu CALLED\n");
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = Profile();
    const int32_t game = State()->GetCurrentGameId();
    const int32_t medal = profile ? profile->GetMedal(game) : 0;
    const int32_t open = medal == 0 ? 1 : medal == 1 ? 2 : medal == 2 || medal == 3 ? 3 : 0;
    static const char* const kButtons[] = {"Bronze_Btn", "Silver_Btn", "Gold_Btn"};
    for (int32_t i = 0; i < 3; ++i)
        SetSectorMenuItemLocked(sector, kButtons[i], i >= open ? 1 : 0);

    SetSectorMedalRect(sector, "Silver_Icon", kMedalRectNotPlayed);
    SetSectorMedalRect(sector, "Gold_Icon", kMedalRectNotPlayed);
    static const char* const kIcons[] = {"Bronze_Icon", "Silver_Icon", "Gold_Icon"};
    for (int32_t i = 0; i < 3; ++i)
    {
        const bool held = profile && (i == 0 ? profile->HasBronze(game) : i == 1 ? profile->HasSilver(game)
                                                                                   : profile->HasGold(game));
        SetSectorMedalRect(sector, kIcons[i], held ? i + 1 : 0);
        if (!held)
            break;
    }
    return 0;
}

int SetCoachLevel(CFActionListEntry* e)
{
    const int32_t medal = ScriptEntryInt(e, kMedalKey, 0);
    State()->SetPlayMode(kPlayCoach);
    State()->SetCoachTier(medal == 1 ? 2 : medal == 2 ? 3 : 1);
    return 0;
}

int ConfigureCoachStartMenu(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = Profile();
    GameState* state = State();
    SetSectorMenuNumber(sector, "FE_027_Coach_Pass_Mark_Value", kCoachPassMark);
    SetSectorMenuNumber(sector, "FE_027_Coach_High_Score_Value",
                        profile ? profile->GetCoachScore(state->GetCurrentGameId(), state->GetCoachTier()) : 0);
    return 0;
}

void SetCoachWhyText(CFWorldNode* body, int32_t kind)
{
    if (body)
        SetMenuTextByName(CoachWhyTextName(GetGameScriptTitleGame(), kind).c_str(), body);
}

int ConfigureCoachWhyMenu(CFActionListEntry* e)
{
    qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "Korvo_configure_coach_why_menu CALLED\n");
    if (CFWorldNode* title = ScriptEntryNode(e, kTitleNodeKey))
        SetGameTitleText(title);
    SetCoachWhyText(ScriptEntryNode(e, kBodyNodeKey), 0);
    return 0;
}

int SetCoachWhyBody(CFActionListEntry* e)
{
    SetCoachWhyText(ScriptEntryNode(e, kBodyNodeKey), ScriptEntryInt(e, kWhyKindKey, 0));
    return 0;
}

// Descriptions and the test.

int ConfigureGameDescription(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    CFWorldNode* title = sector ? sector->FindNodeByName("FE_022_Title") : nullptr;
    CFWorldNode* text = sector ? sector->FindNodeByName("FE_022_Text") : nullptr;
    if (title)
        SetGameTitleText(title);
    else
        FindSectorMenuOverlay(sector, "FE_022_Title"); // logs the missing name once
    if (text)
        SetGameHelpText(text);
    else
        FindSectorMenuOverlay(sector, "FE_022_Text");
    return 0;
}

int ShowGameDescriptionPage(CFActionListEntry*)
{
    ShowGameDescription();
    if (SoundPlayer* player = GetGameMusicPlayer())
        player->PlayByKind(GameThemeTrack(State()->GetCurrentGameId()), 0.5f, 1);
    GameEventController* controller = GetGameEventController();
    MusicChooser* music = controller && controller->GetMusicChooser() ? controller->GetMusicChooser()
                                                                      : GetMusicChooser();
    if (music)
        music->Request(kTheatreMusicCue);
    return 0;
}

int ConfigureTestStartMenu(CFActionListEntry* e)
{
    State()->SetPlayMode(kPlayIqTest);
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = Profile();
    const int32_t last = profile ? profile->GetLastIQ() : -1;
    SetSectorMenuNumber(sector, "FE_028_Test_Last_Result_Value", last < 0 ? 0 : last);
    SetSectorMenuNumber(sector, "FE_028_Test_Best_Result_Value", profile ? profile->GetBestIQ() : 0);
    return 0;
}

} // namespace

int32_t GetHeaderLastPage()
{
    return gHeaderLastPage;
}

void ResetHeaderLastPage()
{
    gHeaderLastPage = 0;
}

void RegisterFrontEndMenuScripts()
{
    struct Named
    {
        const char* name;
        ActionHandlerFn handler;
    };
    static const Named kHandlers[] = {
        {"korvo_set_header_text", SetHeaderText},
        {"korvo_configure_solo_category_menu", ConfigureSoloCategoryMenu},
        {"korvo_configure_solo_level_menu", ConfigureSoloLevelMenu},
        {"korvo_configure_solo_start_menu", ConfigureSoloStartMenu},
        {"korvo_set_organ_target_score", SetOrganTargetScore},
        {"korvo_configure_coach_category_menu", ConfigureCoachCategoryMenu},
        {"korvo_configure_coach_game_select_menu", ConfigureCoachGameSelectMenu},
        {"korvo_set_coach_minigame", SetCoachMiniGame},
        {"korvo_configure_coach_level_select_menu", ConfigureCoachLevelSelectMenu},
        {"korvo_set_coach_level", SetCoachLevel},
        {"korvo_configure_coach_start_menu", ConfigureCoachStartMenu},
        {"korvo_configure_coach_why_menu", ConfigureCoachWhyMenu},
        {"korvo_set_coach_why_body", SetCoachWhyBody},
        {"korvo_configure_game_description", ConfigureGameDescription},
        {"korvo_show_game_description", ShowGameDescriptionPage},
        {"korvo_configure_test_start_menu", ConfigureTestStartMenu},
    };
    for (const Named& n : kHandlers)
        SetGameScriptHandler(n.name, n.handler);
}
