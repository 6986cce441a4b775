// The front-end menu script actions. Each finds its nodes by name in the sector of the page that runs
// it; a missing node is logged once and skipped.
#include "game/core/PlayModes.h"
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
#include "game/flow/GameEventController.h"
#include "game/core/GameNames.h"
#include "game/core/GameState.h"
#include "game/audio/MusicChooser.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/level/SectorTable.h"
#include "game/play/GamePlayer.h"
#include "game/play/MiniGame.h"
#include "game/play/SoloLevelPlan.h"
#include "game/play/SoundPlayer.h"
#include "game/core/VectorArray.h"
#include "game/play/GameScriptHelpers.h"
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

// Log channel for the "CALLED" trace lines of the coach actions.
constexpr uint32_t kFeScriptLogChannel = 1;
// FeSetHeaderText does nothing unless the framework state equals this value.
constexpr int32_t kFeFrontEndState = 1;
// Level buttons per solo category, named with two-digit numbers 01 to 20.
constexpr int32_t kFeLevelButtons = 20;
// Game buttons on the coach game-select page, named 00_Btn to 06_Btn.
constexpr int32_t kFeGameButtons = 7;
// Shown as the coach pass mark and used as the coach target score. It matches the threshold that
// RecordCoachRunEnd needs for a medal.
constexpr int32_t kFeCoachPassMark = 1000;
// Width of a solo progress bar per level passed: 5 levels give 54.5, 20 give 218.
constexpr float kFeProgressPerLevel = 10.9f;

// Parameter name hashes, read from the action entry.
constexpr uint32_t kFeTitleNodeKey = 0xC7273A8Fu;   // "m_title_node"
constexpr uint32_t kFeBodyNodeKey = 0x4691F475u;    // "m_body_node"
constexpr uint32_t kFeWhyKindKey = 0xAFDD976Du;     // the explanation kind (its name is unsettled)
constexpr uint32_t kFeButtonIndexKey = 0x2AA386DDu; // "m_button_index"
constexpr uint32_t kFeMedalKey = 0x71D61179u;       // "m_medal"

// Framework string id of the header title that FeHeaderWithProfileName extends with the profile's
// name.
constexpr uint32_t kFeFrameworkHeaderTitle = 0x9FB6E7C3u;

// Rectangles of the 2 x 2 medal texture: no medal yet, bronze, silver, gold, not played.
struct FeRect
{
    // Texture coordinates from 0 to 1 across the medal texture.
    float left, top, right, bottom;
};
// Indexed by medal value 0 to 3, with 4 for not played. Entry 0 is a near-zero sliver in the
// corner.
const FeRect kFeMedalRects[] = {
    {0.0f, 0.0f, 0.001f, 0.001f}, {0.5f, 0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 0.5f, 1.0f},
    {0.5f, 0.5f, 1.0f, 1.0f},     {0.0f, 0.0f, 0.5f, 0.5f},
};
// Also the fallback for any rectangle index outside 0 to 4.
constexpr int32_t kFeMedalRectNotPlayed = 4;

// Indexed by category 0 to 4. The progress-bar names are paired with categories by array position,
// not by the number inside each name.
const char* const kFeCategoryIconPrefixes[] = {"Lang", "Num", "Vis", "Mem", "Log"};
const char* const kFeCategoryProgressBars[] = {
    "FE_019_01_Solo_Progress_Lang", "FE_019_02_Solo_Progress_Num", "FE_019_04_Solo_Progress_Vis",
    "FE_019_05_Solo_Progress_Mem",  "FE_019_03_Solo_Progress_Log",
};
// Entry count of both category arrays above.
constexpr int32_t kFeMenuCategories = 5;

// Page id seen by the previous header call. It decides fades and starts at 0.
int32_t gFeHeaderLastPage = 0;

GameState* FeState()
{
    return GameState::Instance();
}

ProfileSaveRecord* FeProfile()
{
    return FeState()->GetProfileSaveRecord();
}

// Pads to at least two digits: prefix "FE_020_Level_" with 7 gives "FE_020_Level_07", and 123
// stays "123".
std::string FeNumbered(const char* prefix, int32_t n, const char* suffix = "")
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", int(n));
    return std::string(prefix) + digits + suffix;
}

// Any rectangle index outside 0 to 4 falls back to the not-played rectangle.
void FeSetSectorMedalRect(Sector* sector, const std::string& name, int32_t rect)
{
    const FeRect& r =
        kFeMedalRects[rect >= 0 && rect <= kFeMedalRectNotPlayed ? rect : kFeMedalRectNotPlayed];
    SetSectorMenuTextureRect(sector, name.c_str(), r.left, r.top, r.right, r.bottom);
}

// Sets the number only when the named overlay is a string overlay; any other overlay is left as it
// is.
void FeSetSectorMenuNumber(Sector* sector, const char* name, int32_t number)
{
    BehaviourOverlay* overlay = FindSectorMenuOverlay(sector, name);
    if (overlay && overlay->IsA(BehaviourStringOverlay::ClassNameHash()))
        static_cast<BehaviourStringOverlay*>(overlay)->SetTextInt(number);
}

MenuItem* FeSectorMenuItem(Sector* sector, const char* name)
{
    BehaviourOverlay* overlay = FindSectorMenuOverlay(sector, name);
    return overlay && overlay->IsA(MenuItem::ClassNameHash()) ? static_cast<MenuItem*>(overlay) : nullptr;
}

// The games of a category in menu order.
std::vector<int32_t> FeCategoryGames(int32_t category)
{
    // Copies the category's games into a std::vector so callers can index and size them directly.
    VectorArray<int32_t> games;
    GetGamesOfCategory(games, category);
    return std::vector<int32_t>(games.Data(), games.Data() + games.Size());
}

int32_t FePlayedMedalRect(const ProfileSaveRecord* profile, int32_t game)
{
    // A played game shows its medal rectangle. An unplayed game, or a missing profile, shows the
    // not-played one.
    return profile && profile->IsGamePlayed(game) ? profile->GetMedal(game) : kFeMedalRectNotPlayed;
}

// "COACH_WHY_" and the game's name without its category prefix, but for the two odd-one-out games, then
// the explanation's number (kind 1..3 gives 02..04, else 01).
std::string FeCoachWhyTextName(int32_t game, int32_t kind)
{
    // The stem drops the name's first four characters: a seven-character name keeps its last
    // three, and a name under four characters is kept whole. Kind 2 then gives the suffix "_03".
    const std::string name = GetGameScriptGameName(game);
    // Games 6 and 26 keep their full name in the text name.
    const bool keepsPrefix = game == 6 || game == 26;
    const std::string stem = keepsPrefix || name.size() < 4 ? name : name.substr(4);
    const int32_t number = kind >= 1 && kind <= 3 ? kind + 1 : 1;
    return FeNumbered(("COACH_WHY_" + stem + "_").c_str(), number);
}

// Header.

struct FeHeaderChoice
{
    // Zero means no header text is chosen. With wide also false, the action then stops early.
    uint32_t textId = 0; // 0: leave the header
    // Shows the title followed by the profile's name, built as wide text.
    bool wide = false;
    // Runs the header fade-in action list after the text is set.
    bool fade = false;
};

// A page that chooses this hash keeps its current header text but still goes on to the fade step.
uint32_t FeNoneHash()
{
    return qkNameHash("None");
}

// The last page only affects fades: page 44 fades only when coming from 42, and page 42 fades
// unless coming from 3.
FeHeaderChoice FeChooseHeader(int32_t page, int32_t lastPage)
{
    FeHeaderChoice c;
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
        static const uint32_t kFeByCategory[] = {0x6E498658u, 0x993D32B7u, 0x06D040BFu, 0xC23522ADu,
                                                 0x68C15520u};
        const int32_t category = FeState()->GetCategory();
        // A category outside 0 to 4 gets the "None" choice, which keeps the current header.
        c.textId = category >= 0 && category <= 4 ? kFeByCategory[category] : FeNoneHash();
        c.fade = page == 45 && lastPage == 46;
        break;
    }
    case 46:
    {
        GamePlayerBase* player = FeState()->GetActivePlayer();
        const int32_t level = player ? player->GetLevel() : 0;
        // The level is zero-based, so level 0 uses "SOLO_LEVEL_TITLE_01".
        c.textId = qkNameHash(FeNumbered("SOLO_LEVEL_TITLE_", level + 1).c_str());
        c.fade = true;
        break;
    }
    case 50:
    {
        const int32_t game = FeState()->GetCurrentGameId();
        // Only game ids 3 to 29 get the game's name as the header text.
        c.textId = game >= 3 && game <= 29 ? qkNameHash(GetGameScriptGameName(game)) : FeNoneHash();
        c.fade = lastPage == 51;
        break;
    }
    case 51:
    {
        static const uint32_t kFeByTier[] = {0xB6B2F0FEu, 0x8E4FA544u, 0x88381D6Bu};
        const int32_t tier = FeState()->GetCoachTier();
        // Tiers 1 to 3 use entries 0 to 2; any other tier keeps the current text.
        c.textId = tier >= 1 && tier <= 3 ? kFeByTier[tier - 1] : FeNoneHash();
        c.fade = true;
        break;
    }
    // Pages 57 and 74 show the title with the profile's name and fade in.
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

std::u16string FeHeaderWithProfileName()
{
    // The name's units are read until the first zero or kProfileNameUnits units. " - name" is
    // appended only when the name is not empty.
    std::u16string text = GetFrameworkString(kFeFrameworkHeaderTitle);
    std::u16string name;
    if (const ProfileSaveRecord* profile = FeProfile())
        for (int32_t i = 0; i < kProfileNameUnits && profile->GetNameUnit(i) != 0; ++i)
            name += profile->GetNameUnit(i);
    if (!name.empty())
        text += u" - " + name;
    return text;
}

// The header node of the page's sector, else of the menu mode's page sector; its sector with it.
CFWorldNode* FeFindHeaderNode(Sector* pageSector, Sector** foundIn)
{
    // Search order: the page's own sector first, then the page sector of the mode named "Menu".
    static const char* const kFeHeader = "FE_000_Head_String";
    if (CFWorldNode* node = pageSector ? pageSector->FindNodeByName(kFeHeader) : nullptr)
    {
        *foundIn = pageSector;
        return node;
    }
    ModeStack* stack = GetApplicationModeStack();
    auto* menu = stack ? dynamic_cast<CFMode_World*>(stack->FindModeByName("Menu", true, true)) : nullptr;
    Sector* pages = menu ? menu->FindSectorByName("FrontEnd_MenuPages") : nullptr;
    CFWorldNode* node = pages ? pages->FindNodeByName(kFeHeader) : nullptr;
    *foundIn = node ? pages : nullptr;
    return node;
}

int FeSetHeaderText(CFActionListEntry* e)
{
    if (GetFrameworkState() != kFeFrontEndState)
        return 0;
    CFWorldNode* context = ScriptEntryContextNode(e);
    tarsktech::framework::menu::MenuPage* page = context ? FindMenuPageOfNode(context) : nullptr;
    const int32_t pageId = page ? page->pageId : 0;
    const FeHeaderChoice choice = FeChooseHeader(pageId, gFeHeaderLastPage);
    // Updated before the early returns, so the next page's fade choice compares against this page
    // even when its header was left alone.
    gFeHeaderLastPage = pageId;
    if (!choice.textId && !choice.wide)
        return 0;
    Sector* foundIn = nullptr;
    CFWorldNode* header = FeFindHeaderNode(context ? context->NodeSector() : nullptr, &foundIn);
    if (!header)
        return 0;
    if (choice.wide)
        SetMenuWideText(FeHeaderWithProfileName().c_str(), header);
    else if (choice.textId != FeNoneHash())
        SetMenuTextById(choice.textId, header);
    // foundIn is not null here, because the header node was found in it.
    if (choice.fade)
        if (CFWorldNode* fade = foundIn->FindNodeByName("AL_HeaderText_Fade_In"))
            RunNodeActions(fade);
    return 0;
}

// Solo menus.

int FeConfigureSoloCategoryMenu(CFActionListEntry* e)
{
    // Opening the solo category menu puts the game in solo play mode.
    FeState()->SetPlayMode(kPlayModeSolo);
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = FeProfile();
    for (int32_t i = 0; i < kFeMenuCategories; ++i)
        if (BehaviourOverlay* bar = FindSectorMenuOverlay(sector, kFeCategoryProgressBars[i]))
            bar->SetWidth(float(profile ? profile->GetLevelsPassed(i) : 0) * kFeProgressPerLevel);
    return 0;
}

int FeConfigureSoloLevelMenu(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = FeProfile();
    const int32_t category = FeState()->GetCategory();
    // One level past those passed opens: 3 passed unlocks buttons 1 to 4. The count is capped at
    // 20 buttons.
    int32_t open = (profile ? profile->GetLevelsPassed(category) : 0) + 1;
    if (open > kFeLevelButtons)
        open = kFeLevelButtons;
    for (int32_t i = 1; i <= kFeLevelButtons; ++i)
    {
        const bool locked = i > open;
        // Locked levels show 0 stars. Each star count takes a quarter-height band, so 2 stars use
        // 0.5 to 0.75.
        const int32_t stars = !locked && profile ? profile->GetLevelStars(category, i - 1) : 0;
        SetSectorMenuItemLocked(sector, FeNumbered("FE_020_Level_", i).c_str(), locked ? 1 : 0);
        SetSectorMenuTextureRect(sector, FeNumbered("FE_020_Level_Stars_", i).c_str(), 0.0f,
                                 float(stars) * 0.25f, 1.0f, float(stars + 1) * 0.25f);
    }
    return 0;
}

int FeConfigureSoloStartMenu(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = FeProfile();
    GameState* state = FeState();
    const int32_t mode = state->GetPlayMode();
    int32_t passMark = kFeCoachPassMark;
    int32_t best = 0;
    // Solo and start-up modes show the level's pass mark and best score. Other modes show the
    // coach pass mark and the coach score for the current game and tier.
    if (mode == kPlayModeSolo || mode == kPlayModeStartUp)
    {
        GamePlayerBase* player = state->GetActivePlayer();
        const int32_t level = player ? player->GetLevel() : 0;
        passMark = GetPassMark(uint32_t(level));
        best = profile ? profile->GetLevelScore(state->GetCategory(), level) : 0;
    }
    else
        best = profile ? profile->GetCoachScore(state->GetCurrentGameId(), state->GetCoachTier()) : 0;
    FeSetSectorMenuNumber(sector, "FE_021_Solo_Pass_Mark_Value", passMark);
    FeSetSectorMenuNumber(sector, "FE_021_Solo_High_Score_Value", best);
    return 0;
}

int FeSetOrganTargetScore(CFActionListEntry* e)
{
    const int32_t mode = FeState()->GetPlayMode();
    // -1 is shown for play modes other than solo and coach.
    int32_t target = -1;
    if (mode == kPlayModeSolo)
    {
        GamePlayerBase* player = FeState()->GetActivePlayer();
        target = player ? player->GetTarget() : 0;
    }
    else if (mode == kPlayModeCoach)
        target = kFeCoachPassMark;
    FeSetSectorMenuNumber(ScriptEntrySector(e), "FE_023_Target_Score_Dynamic", target);
    return 0;
}

// Coach menus.

int FeConfigureCoachCategoryMenu(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = FeProfile();
    for (int32_t i = 0; i < kFeMenuCategories; ++i)
    {
        // Icon names join prefix, "_Icon_" and the game's position: category 1, position 0 gives
        // "Num_Icon_00".
        const std::vector<int32_t> games = FeCategoryGames(i);
        for (size_t j = 0; j < games.size(); ++j)
            FeSetSectorMedalRect(
                sector, FeNumbered((std::string(kFeCategoryIconPrefixes[i]) + "_Icon_").c_str(), int32_t(j)),
                FePlayedMedalRect(profile, games[j]));
    }
    return 0;
}

int FeConfigureCoachGameSelectMenu(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = FeProfile();
    const std::vector<int32_t> games = FeCategoryGames(FeState()->GetCategory());
    for (int32_t i = 0; i < kFeGameButtons; ++i)
    {
        const std::string button = FeNumbered("", i, "_Btn");
        CFWorldNode* node = sector ? sector->FindNodeByName(button.c_str()) : nullptr;
        MenuItem* item = FeSectorMenuItem(sector, button.c_str());
        // Buttons past the category's games are hidden and locked.
        if (i < int32_t(games.size()))
        {
            const int32_t game = games[size_t(i)];
            // Locked when there is no profile or the game is not marked as played.
            bool locked = !profile || !profile->IsGamePlayed(game);
            int32_t rect = FePlayedMedalRect(profile, game);
            // A game with no sector is locked and shows not played, whatever the profile holds.
            if (SectorForGame(game) == kNoSector)
            {
                locked = true;
                rect = kFeMedalRectNotPlayed;
            }
            if (node)
                node->SetEnabledAndVisible(true, true, true, false);
            if (item)
            {
                item->SetHiddenState(0);
                item->SetLockedState(locked ? 1 : 0);
            }
            SetSectorMenuTextByName(sector, GetGameScriptGameName(game), FeNumbered("", i, "_Text").c_str());
            FeSetSectorMedalRect(sector, FeNumbered("", i, "_Icon"), rect);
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

int FeSetCoachMiniGame(CFActionListEntry* e)
{
    // The index picks from the current category's games. Out of range, game stays -1, the log
    // shows that id's name and the current game is not changed.
    const int32_t index = ScriptEntryInt(e, kFeButtonIndexKey, 0);
    const std::vector<int32_t> games = FeCategoryGames(FeState()->GetCategory());
    const int32_t game =
        ScriptValueInRange("korvo_set_coach_minigame", "m_button_index", index, 0, int64_t(games.size()) - 1)
            ? games[size_t(index)]
            : -1;
    qkLogPrint(QK_LOG_PLAIN, 0, kFeScriptLogChannel, "Korvo_set_coach_minigame CALLED %d %s\n", int(index),
               GetGameScriptGameName(game));
    if (game >= 0)
        FeState()->SetCurrentGameId(game);
    return 0;
}

int FeConfigureCoachLevelSelectMenu(CFActionListEntry* e)
{
    qkLogPrint(QK_LOG_PLAIN, 0, kFeScriptLogChannel, "Korvo_configure_coach_level_select_menu CALLED\n");
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = FeProfile();
    const int32_t game = FeState()->GetCurrentGameId();
    const int32_t medal = profile ? profile->GetMedal(game) : 0;
    // No medal opens bronze only, bronze opens bronze and silver, silver or gold opens all three.
    // Any other value opens none.
    const int32_t open = medal == 0 ? 1 : medal == 1 ? 2 : medal == 2 || medal == 3 ? 3 : 0;
    static const char* const kFeButtons[] = {"Bronze_Btn", "Silver_Btn", "Gold_Btn"};
    for (int32_t i = 0; i < 3; ++i)
        SetSectorMenuItemLocked(sector, kFeButtons[i], i >= open ? 1 : 0);

    // Silver and gold icons are reset first. The loop then shows held medals in order and stops at
    // the first one not held, which gets rectangle 0. With bronze only: bronze 1, silver 0, gold
    // not played.
    FeSetSectorMedalRect(sector, "Silver_Icon", kFeMedalRectNotPlayed);
    FeSetSectorMedalRect(sector, "Gold_Icon", kFeMedalRectNotPlayed);
    static const char* const kFeIcons[] = {"Bronze_Icon", "Silver_Icon", "Gold_Icon"};
    for (int32_t i = 0; i < 3; ++i)
    {
        const bool held = profile && (i == 0   ? profile->HasBronze(game)
                                      : i == 1 ? profile->HasSilver(game)
                                               : profile->HasGold(game));
        FeSetSectorMedalRect(sector, kFeIcons[i], held ? i + 1 : 0);
        if (!held)
            break;
    }
    return 0;
}

int FeSetCoachLevel(CFActionListEntry* e)
{
    const int32_t medal = ScriptEntryInt(e, kFeMedalKey, 0);
    // The check's result is ignored; the mapping below handles every value.
    ScriptValueInRange("korvo_set_coach_level", "m_medal", medal, 0, 2); // anything else is bronze
    FeState()->SetPlayMode(kPlayModeCoach);
    // Medal 1 gives tier 2 and medal 2 gives tier 3; every other value gives tier 1.
    FeState()->SetCoachTier(medal == 1 ? 2 : medal == 2 ? 3 : 1);
    return 0;
}

int FeConfigureCoachStartMenu(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = FeProfile();
    GameState* state = FeState();
    FeSetSectorMenuNumber(sector, "FE_027_Coach_Pass_Mark_Value", kFeCoachPassMark);
    // Best coach score for the current game at the current tier; 0 without a profile.
    FeSetSectorMenuNumber(sector, "FE_027_Coach_High_Score_Value",
                          profile ? profile->GetCoachScore(state->GetCurrentGameId(), state->GetCoachTier())
                                  : 0);
    return 0;
}

void FeSetCoachWhyText(CFWorldNode* body, int32_t kind)
{
    // Uses the game from GetGameScriptTitleGame, not the state's current game id.
    if (body)
        SetMenuTextByName(FeCoachWhyTextName(GetGameScriptTitleGame(), kind).c_str(), body);
}

int FeConfigureCoachWhyMenu(CFActionListEntry* e)
{
    qkLogPrint(QK_LOG_PLAIN, 0, kFeScriptLogChannel, "Korvo_configure_coach_why_menu CALLED\n");
    if (CFWorldNode* title = ScriptEntryNode(e, kFeTitleNodeKey))
        SetGameTitleText(title);
    // The page opens on explanation kind 0, which uses text number 01.
    FeSetCoachWhyText(ScriptEntryNode(e, kFeBodyNodeKey), 0);
    return 0;
}

int FeSetCoachWhyBody(CFActionListEntry* e)
{
    const int32_t kind = ScriptEntryInt(e, kFeWhyKindKey, 0);
    ScriptValueInRange("korvo_set_coach_why_body", "explanation kind", kind, 0, 3); // anything else: the first
    // Kind 3 uses text number 04.
    FeSetCoachWhyText(ScriptEntryNode(e, kFeBodyNodeKey), kind);
    return 0;
}

// Descriptions and the test.

int FeConfigureGameDescription(CFActionListEntry* e)
{
    Sector* sector = ScriptEntrySector(e);
    // Both nodes are looked up directly. A missing one is then passed to FindSectorMenuOverlay
    // only for its log.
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

int FeShowGameDescriptionPage(CFActionListEntry*)
{
    ShowGameDescription();
    // Plays the game's theme track at 0.5, then asks a music chooser for the theatre cue.
    if (SoundPlayer* player = GetGameMusicPlayer())
        player->PlayByKind(GameThemeTrack(FeState()->GetCurrentGameId()), 0.5f, 1);
    GameEventController* controller = GetGameEventController();
    // Prefers the event controller's chooser and falls back to the global one.
    MusicChooser* music =
        controller && controller->GetMusicChooser() ? controller->GetMusicChooser() : GetMusicChooser();
    if (music)
        music->Request(kTheatreMusicCue);
    return 0;
}

int FeConfigureTestStartMenu(CFActionListEntry* e)
{
    FeState()->SetPlayMode(kPlayModeIqTest);
    Sector* sector = ScriptEntrySector(e);
    const ProfileSaveRecord* profile = FeProfile();
    const int32_t last = profile ? profile->GetLastIQ() : -1;
    // A negative last result, including the -1 used without a profile, is shown as 0.
    FeSetSectorMenuNumber(sector, "FE_028_Test_Last_Result_Value", last < 0 ? 0 : last);
    FeSetSectorMenuNumber(sector, "FE_028_Test_Best_Result_Value", profile ? profile->GetBestIQ() : 0);
    return 0;
}

} // namespace

// Page id remembered by the last header action.
int32_t GetHeaderLastPage()
{
    return gFeHeaderLastPage;
}

void ResetHeaderLastPage()
{
    // After a reset, the next header choice treats the previous page as 0.
    gFeHeaderLastPage = 0;
}

void RegisterFrontEndMenuScripts()
{
    struct Named
    {
        const char* name;
        ActionHandlerFn handler;
    };
    // Action names paired with their handlers; each pair is registered in the loop below.
    static const Named kHandlers[] = {
        {"korvo_set_header_text", FeSetHeaderText},
        {"korvo_configure_solo_category_menu", FeConfigureSoloCategoryMenu},
        {"korvo_configure_solo_level_menu", FeConfigureSoloLevelMenu},
        {"korvo_configure_solo_start_menu", FeConfigureSoloStartMenu},
        {"korvo_set_organ_target_score", FeSetOrganTargetScore},
        {"korvo_configure_coach_category_menu", FeConfigureCoachCategoryMenu},
        {"korvo_configure_coach_game_select_menu", FeConfigureCoachGameSelectMenu},
        {"korvo_set_coach_minigame", FeSetCoachMiniGame},
        {"korvo_configure_coach_level_select_menu", FeConfigureCoachLevelSelectMenu},
        {"korvo_set_coach_level", FeSetCoachLevel},
        {"korvo_configure_coach_start_menu", FeConfigureCoachStartMenu},
        {"korvo_configure_coach_why_menu", FeConfigureCoachWhyMenu},
        {"korvo_set_coach_why_body", FeSetCoachWhyBody},
        {"korvo_configure_game_description", FeConfigureGameDescription},
        {"korvo_show_game_description", FeShowGameDescriptionPage},
        {"korvo_configure_test_start_menu", FeConfigureTestStartMenu},
    };
    // Each name gets its handler in the game's script table.
    for (const Named& n : kHandlers)
        SetGameScriptHandler(n.name, n.handler);
}
