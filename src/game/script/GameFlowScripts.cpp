// The game flow's script actions and conditions: they read and set the game state and the active
// player's level, post flow events through the game event controller and pause requests to the
// framework's pause menu.
#include "game/core/PlayModes.h"
#include "game/script/GameFlowScripts.h"

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/flow/CoachResultCheck.h"
#include "game/flow/GameEventController.h"
#include "game/core/GameEventIds.h"
#include "game/level/GameLevelMode.h"
#include "game/core/GameState.h"
#include "game/flow/LevelResultCheck.h"
#include "game/core/LevelStars.h"
#include "game/audio/MusicChooser.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/play/GamePlayer.h"
#include "game/play/GameScriptHelpers.h"
#include "game/script/ScriptEntryValues.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/services/qkLog.h"

namespace
{

// Channel number given to every log print in this file.
constexpr uint32_t kGfScriptLogChannel = 1;
constexpr int32_t kGfLastLevelNumber = 20; // scripts count levels from 1
constexpr int32_t kGfLastResultCode = 7;   // coach passed at gold
constexpr int32_t kGfLastCategory = 5;     // All

constexpr uint32_t kGfLevelKey = 0x63C4C623u;         // "m_level"
constexpr uint32_t kGfResultToCheckKey = 0xD47BCFA2u; // "m_result_to_check"
constexpr uint32_t kGfMenuPageIdKey = 0x048A048Bu;    // "m_menu_page_id"
constexpr uint32_t kGfTargetNodeKey = 0xAF3B835Au;    // "m_targetnode"
constexpr uint32_t kGfCategoryKey = 0x3C077774u;      // "m_category"

// The play mode is compared against the solo, coach and IQ test modes to choose how results and
// level raises work.
int32_t GfPlayMode()
{
    return GameState::Instance()->GetPlayMode();
}

GamePlayerBase* GfActivePlayer()
{
    return GameState::Instance()->GetActivePlayer();
}

// Without a controller the event is dropped silently.
void GfPostFlowEvent(const SequenceId& id)
{
    if (GameEventController* controller = GetGameEventController())
        controller->Post(id);
}

// Every field of the request is filled on each call, so the pause page id stays the same; open 1
// comes from the pause action, and open 0 is sent after a restart or replay.
void GfPostPauseRequest(int32_t open)
{
    PauseMenuRequest request;
    request.open = open;
    request.user = nullptr;
    request.pageId = kPausePageId;
    request.flags = 0;
    PostIfChannel(GameChannel, request);
}

// Stars come from the level's points plus bonus, measured against its target; a result of 0 stars
// stops the level from being raised.
int32_t GfSoloStars()
{
    const LevelResultCheck& rules = GetLevelResultCheck();
    return GetStarsForScore(rules.GetPoints() + rules.GetBonus(), rules.GetTarget());
}

// A coach run counts as won at 1000 points or more, so exactly 999 is a loss.
bool GfCoachRunWon()
{
    return GetCoachResultCheck().GetPoints() > 999;
}

// Conditions.

int GfProfileNeedsSaving(CFActionListEntry*)
{
    // Reports that the profile needs saving on every call, whatever the profile holds.
    return 1;
}

int GfGameLevelIs(CFActionListEntry* e)
{
    // An entry with no level reads as 20. Values outside 1..20 make the condition false after the
    // range helper has seen them.
    const int32_t level = ScriptEntryInt(e, kGfLevelKey, kGfLastLevelNumber);
    if (!ScriptValueInRange("korvo_game_level_is", "m_level", level, 1, kGfLastLevelNumber))
        return 0;
    GamePlayerBase* player = GfActivePlayer();
    // Scripts count levels from 1 and the player from 0, so script level 5 matches GetLevel() 4.
    // With no active player the condition is false.
    return player && player->GetLevel() + 1 == level ? 1 : 0;
}

int GfGameResultIs(CFActionListEntry* e)
{
    const int32_t result = ScriptEntryInt(e, kGfResultToCheckKey, 0);
    if (!ScriptValueInRange("korvo_game_result_is", "m_result_to_check", result, 0, kGfLastResultCode))
        return 0;
    // Compared with the code from GetGameResultCode, so in solo play 0..3 are star counts and in
    // coach play 4..7 are the coach codes.
    return GetGameResultCode() == result ? 1 : 0;
}

int GfIsReturningToLobby(CFActionListEntry* e)
{
    // The page id defaults to 2 when the entry has none. The lobby page id it is compared with is
    // refreshed by the return-to-lobby action.
    return GetLobbyPageId() == ScriptEntryInt(e, kGfMenuPageIdKey, 2) ? 1 : 0;
}

int GfIsLevelUnlocked(CFActionListEntry* e)
{
    // True whenever the entry's target node resolves, whatever state that node is in.
    return ScriptEntryNode(e, kGfTargetNodeKey) ? 1 : 0;
}

int GfIsInIqTest(CFActionListEntry*)
{
    return GfPlayMode() == kPlayModeIqTest ? 1 : 0;
}

int GfProfileNameEntered(CFActionListEntry*)
{
    // False when there is no profile record.
    const ProfileSaveRecord* profile = GameState::Instance()->GetProfileSaveRecord();
    return profile && profile->IsNameSet() ? 1 : 0;
}

// Actions.

int GfSetCategory(CFActionListEntry* e)
{
    // Indexed only after the range check below, so an out-of-range category never reads past the
    // six names.
    static const char* const kGfCategoryNames[] = {"Language", "Numeracy", "Visual",
                                                   "Memory",   "Logic",    "All"};
    const int32_t category = ScriptEntryInt(e, kGfCategoryKey, 0);
    qkLogPrint(QK_LOG_PLAIN, 0, kGfScriptLogChannel, "Korvo_set_category CALLED %d", category);
    GameState* state = GameState::Instance();
    // Game id 3 is set before the category is checked, so category 5 keeps it.
    state->SetCurrentGameId(3);
    // An out-of-range category is stored as 0, but the switch still sees the raw value and takes
    // the default branch. For example, 9 gives category 0 and game id 3.
    if (ScriptValueInRange("korvo_set_category", "m_category", category, 0, kGfLastCategory))
    {
        state->SetCategory(category);
        qkLogPrint(QK_LOG_PLAIN, 0, kGfScriptLogChannel, "Setting category to %s\n",
                   kGfCategoryNames[category]);
    }
    else
        state->SetCategory(0);
    switch (category)
    {
    case 0:
        state->SetCurrentGameId(3);
        qkLogPrint(QK_LOG_PLAIN, 0, kGfScriptLogChannel, "setting game to alphabet action!!\n");
        break;
    case 1:
        state->SetCurrentGameId(9);
        qkLogPrint(QK_LOG_PLAIN, 0, kGfScriptLogChannel, "setting game to sums!!\n");
        break;
    case 2:
        state->SetCurrentGameId(29);
        qkLogPrint(QK_LOG_PLAIN, 0, kGfScriptLogChannel, "setting game to jungle japes!!\n");
        break;
    case 3:
        state->SetCurrentGameId(17);
        qkLogPrint(QK_LOG_PLAIN, 0, kGfScriptLogChannel, "setting game to face facts!!\n");
        break;
    case 4:
        // A Language game under Logic: every way into play sets its own game before playing.
        state->SetCurrentGameId(23);
        qkLogPrint(QK_LOG_PLAIN, 0, kGfScriptLogChannel, "setting game to word deductions!\n!");
        break;
    // All sets no game of its own and keeps the id set above.
    case 5:
        break;
    default:
        state->SetCurrentGameId(3);
        qkLogPrint(QK_LOG_PLAIN, 0, kGfScriptLogChannel, "defaulting to alphabet action!!\n");
        break;
    }
    return 0;
}

int GfSetMiniGameLevel(CFActionListEntry* e)
{
    // A missing level reads as 1. The player stores it zero-based, so script level 20 is stored as
    // 19.
    const int32_t level = ScriptEntryInt(e, kGfLevelKey, 1);
    if (!ScriptValueInRange("korvo_set_mini_game_level", "m_level", level, 1, kGfLastLevelNumber))
        return 0;
    if (GamePlayerBase* player = GfActivePlayer())
        player->SetLevel(level - 1);
    return 0;
}

int GfStartMiniGame(CFActionListEntry*)
{
    GfPostFlowEvent(GameEvent_StartMiniGame);
    return 0;
}

int GfRestartMiniGame(CFActionListEntry*)
{
    GfPostFlowEvent(GameEvent_RestartMiniGame);
    // The restart event goes out first, then a pause request with open cleared.
    GfPostPauseRequest(0);
    return 0;
}

int GfReplayLevelFromResults(CFActionListEntry*)
{
    GfPostFlowEvent(GameEvent_ReplayLevel);
    GfPostPauseRequest(0);
    return 0;
}

int GfPlayNextMiniGameLevel(CFActionListEntry*)
{
    // The controller decides whether to raise; nothing is checked here.
    if (GameEventController* controller = GetGameEventController())
        controller->RequestRaise();
    return 0;
}

int GfRaiseGameLevelIfAppropriate(CFActionListEntry*)
{
    GameEventController* controller = GetGameEventController();
    if (!controller)
        return 0;
    const int32_t mode = GfPlayMode();
    if (mode == kPlayModeSolo)
    {
        GamePlayerBase* player = GfActivePlayer();
        // A solo level is raised only with at least one star and a zero-based level of 18 or less.
        // GetLevel() 18 gives 19 and is raised to script level 20; GetLevel() 19 gives 20 and
        // stops.
        if (!player || GfSoloStars() == 0 || player->GetLevel() + 1 > 19)
            return 0;
        controller->RaiseLevelOrTier();
    }
    else if (mode == kPlayModeCoach)
    {
        // Coach play raises only after a won run and below tier 3. Any other mode raises nothing.
        if (!GfCoachRunWon() || GameState::Instance()->GetCoachTier() == 3)
            return 0;
        controller->RaiseLevelOrTier();
    }
    return 0;
}

int GfReturnToLobby(CFActionListEntry*)
{
    // Refreshed first, because this is the id the returning-to-lobby condition compares.
    UpdateLobbyPageId();
    GameEventController* controller = GetGameEventController();
    // The controller's own music chooser is used when it has one; otherwise the global one is
    // used.
    MusicChooser* music =
        controller && controller->GetMusicChooser() ? controller->GetMusicChooser() : GetMusicChooser();
    if (music)
        music->StopFaded();
    // Play input stays enabled in the IQ test; the rest of this action still runs there.
    if (GfPlayMode() != kPlayModeIqTest && controller)
        controller->DisablePlayInput();
    return 0;
}

int GfPauseGame(CFActionListEntry*)
{
    GfPostPauseRequest(1);
    return 0;
}

int GfDisablePause(CFActionListEntry*)
{
    // Sends a block flag of 1; nothing in this file sends 0.
    PauseMenuBlocked blocked;
    blocked.blocked = 1;
    PostIfChannel(GameChannel, blocked);
    return 0;
}

} // namespace

int32_t GetGameResultCode()
{
    const int32_t mode = GfPlayMode();
    if (mode == kPlayModeSolo)
        return GfSoloStars();
    if (mode == kPlayModeCoach)
    {
        if (!GfCoachRunWon())
            return 4;
        const int32_t tier = GameState::Instance()->GetCoachTier();
        // A won run at tier 2 gives 4 + 2 = 6. A won run at a tier outside 1..3 gives 4, the same
        // as a loss.
        return tier >= 1 && tier <= 3 ? 4 + tier : 4;
    }
    return 0;
}

void RegisterGameFlowScripts()
{
    struct Named
    {
        const char* name;
        ActionHandlerFn handler;
    };
    // Each name is the text script data uses to find the record, paired with the handler placed on
    // it.
    static const Named kHandlers[] = {
        {"Korvo_does_profile_need_saving", GfProfileNeedsSaving},
        {"korvo_game_level_is", GfGameLevelIs},
        {"korvo_game_result_is", GfGameResultIs},
        {"Korvo_is_returning_to_lobby", GfIsReturningToLobby},
        {"Korvo_IsLevelUnlocked", GfIsLevelUnlocked},
        {"Korvo_is_in_iq_test", GfIsInIqTest},
        {"Korvo_profile_name_has_been_entered", GfProfileNameEntered},
        {"korvo_set_category", GfSetCategory},
        {"korvo_set_mini_game_level", GfSetMiniGameLevel},
        {"korvo_start_mini_game", GfStartMiniGame},
        {"korvo_restart_mini_game", GfRestartMiniGame},
        {"korvo_replay_level_from_results", GfReplayLevelFromResults},
        {"korvo_play_next_mini_game_level", GfPlayNextMiniGameLevel},
        {"korvo_raise_game_level_if_appropriate", GfRaiseGameLevelIfAppropriate},
        {"korvo_return_to_lobby", GfReturnToLobby},
        {"korvo_pause_game", GfPauseGame},
        {"korvo_disable_pause", GfDisablePause},
    };
    // Handlers are set one by one in table order.
    for (const Named& n : kHandlers)
        SetGameScriptHandler(n.name, n.handler);
}
