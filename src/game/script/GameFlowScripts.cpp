// The game flow's script actions and conditions: they read and set the game state and the active
// player's level, post flow events through the game event controller and pause requests to the
// framework's pause menu.
#include "game/script/GameFlowScripts.h"

#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "game/CoachResultCheck.h"
#include "game/GameEventController.h"
#include "game/GameEventIds.h"
#include "game/GameState.h"
#include "game/LevelResultCheck.h"
#include "game/LevelStars.h"
#include "game/MusicChooser.h"
#include "game/ProfileSaveRecord.h"
#include "game/play/GamePlayer.h"
#include "game/script/GameScriptHelpers.h"
#include "game/script/ScriptEntryValues.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/services/qkLog.h"

namespace
{

constexpr uint32_t kScriptLogChannel = 1;
constexpr int32_t kPlaySolo = 0;
constexpr int32_t kPlayCoach = 2;
constexpr int32_t kPlayIqTest = 4;
constexpr int32_t kLastLevelNumber = 20; // scripts count levels from 1

constexpr uint32_t kLevelKey = 0x63C4C623u;         // "m_level"
constexpr uint32_t kResultToCheckKey = 0xD47BCFA2u; // "m_result_to_check"
constexpr uint32_t kMenuPageIdKey = 0x048A048Bu;    // "m_menu_page_id"
constexpr uint32_t kTargetNodeKey = 0xAF3B835Au;    // "m_targetnode"
constexpr uint32_t kCategoryKey = 0x3C077774u;      // "m_category"

int32_t PlayMode()
{
    return GameState::Instance()->GetPlayMode();
}

GamePlayer* ActivePlayer()
{
    return GameState::Instance()->GetActivePlayer();
}

void PostFlowEvent(const SequenceId& id)
{
    if (GameEventController* controller = GetGameEventController())
        controller->Post(id);
}

void PostPauseRequest(int32_t open)
{
    PauseMenuRequest request;
    request.open = open;
    request.user = nullptr;
    request.pageId = kPausePageId;
    request.flags = 0;
    PostIfChannel(GameChannel, request);
}

int32_t SoloStars()
{
    const LevelResultCheck& rules = GetLevelResultCheck();
    return GetStarsForScore(rules.GetPoints() + rules.GetBonus(), rules.GetTarget());
}

bool CoachRunWon()
{
    return GetCoachResultCheck().GetPoints() > 999;
}

// Conditions.

int ProfileNeedsSaving(CFActionListEntry*)
{
    return 1;
}

int GameLevelIs(CFActionListEntry* e)
{
    GamePlayer* player = ActivePlayer();
    return player && player->GetLevel() + 1 == ScriptEntryInt(e, kLevelKey, kLastLevelNumber) ? 1 : 0;
}

int GameResultIs(CFActionListEntry* e)
{
    return GetGameResultCode() == ScriptEntryInt(e, kResultToCheckKey, 0) ? 1 : 0;
}

int IsReturningToLobby(CFActionListEntry* e)
{
    return GetLobbyPageId() == ScriptEntryInt(e, kMenuPageIdKey, 2) ? 1 : 0;
}

int IsLevelUnlocked(CFActionListEntry* e)
{
    return ScriptEntryNode(e, kTargetNodeKey) ? 1 : 0;
}

int IsInIqTest(CFActionListEntry*)
{
    return PlayMode() == kPlayIqTest ? 1 : 0;
}

int ProfileNameEntered(CFActionListEntry*)
{
    const ProfileSaveRecord* profile = GameState::Instance()->GetProfileSaveRecord();
    return profile && profile->IsNameSet() ? 1 : 0;
}

// Actions.

int SetCategory(CFActionListEntry* e)
{
    static const char* const kCategoryNames[] = {"Language", "Numeracy", "Visual", "Memory", "Logic", "All"};
    const int32_t category = ScriptEntryInt(e, kCategoryKey, 0);
    qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "Korvo_set_category CALLED %d", category);
    GameState* state = GameState::Instance();
    state->SetCurrentGameId(3);
    if (category >= 0 && category <= 5)
    {
        state->SetCategory(category);
        qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "Setting category to %s\n", kCategoryNames[category]);
    }
    else
        state->SetCategory(0);
    switch (category)
    {
    case 0:
        state->SetCurrentGameId(3);
        qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "setting game to alphabet action!!\n");
        break;
    case 1:
        state->SetCurrentGameId(9);
        qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "setting game to sums!!\n");
        break;
    case 2:
        state->SetCurrentGameId(29);
        qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "setting game to jungle japes!!\n");
        break;
    case 3:
        state->SetCurrentGameId(17);
        qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "setting game to face facts!!\n");
        break;
    case 4:
        // A Language game under Logic: every way into play sets its own game before playing.
        state->SetCurrentGameId(23);
        qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "setting game to word deductions!\n!");
        break;
    case 5:
        break;
    default:
        state->SetCurrentGameId(3);
        qkLogPrint(QK_LOG_PLAIN, 0, kScriptLogChannel, "defaulting to alphabet action!!\n");
        break;
    }
    return 0;
}

int SetMiniGameLevel(CFActionListEntry* e)
{
    if (GamePlayer* player = ActivePlayer())
        player->SetLevel(ScriptEntryInt(e, kLevelKey, 1) - 1);
    return 0;
}

int StartMiniGame(CFActionListEntry*)
{
    PostFlowEvent(GameEvent_StartMiniGame);
    return 0;
}

int RestartMiniGame(CFActionListEntry*)
{
    PostFlowEvent(GameEvent_RestartMiniGame);
    PostPauseRequest(0);
    return 0;
}

int ReplayLevelFromResults(CFActionListEntry*)
{
    PostFlowEvent(GameEvent_ReplayLevel);
    PostPauseRequest(0);
    return 0;
}

int PlayNextMiniGameLevel(CFActionListEntry*)
{
    if (GameEventController* controller = GetGameEventController())
        controller->RequestRaise();
    return 0;
}

int RaiseGameLevelIfAppropriate(CFActionListEntry*)
{
    GameEventController* controller = GetGameEventController();
    if (!controller)
        return 0;
    const int32_t mode = PlayMode();
    if (mode == kPlaySolo)
    {
        GamePlayer* player = ActivePlayer();
        if (!player || SoloStars() == 0 || player->GetLevel() + 1 > 19)
            return 0;
        controller->RaiseLevelOrTier();
    }
    else if (mode == kPlayCoach)
    {
        if (!CoachRunWon() || GameState::Instance()->GetCoachTier() == 3)
            return 0;
        controller->RaiseLevelOrTier();
    }
    return 0;
}

int ReturnToLobby(CFActionListEntry*)
{
    UpdateLobbyPageId();
    GameEventController* controller = GetGameEventController();
    MusicChooser* music = controller && controller->GetMusicChooser() ? controller->GetMusicChooser()
                                                                      : GetMusicChooser();
    if (music)
        music->StopFaded();
    if (PlayMode() != kPlayIqTest && controller)
        controller->DisablePlayInput();
    return 0;
}

int PauseGame(CFActionListEntry*)
{
    PostPauseRequest(1);
    return 0;
}

int DisablePause(CFActionListEntry*)
{
    PauseMenuBlocked blocked;
    blocked.blocked = 1;
    PostIfChannel(GameChannel, blocked);
    return 0;
}

} // namespace

int32_t GetGameResultCode()
{
    const int32_t mode = PlayMode();
    if (mode == kPlaySolo)
        return SoloStars();
    if (mode == kPlayCoach)
    {
        if (!CoachRunWon())
            return 4;
        const int32_t tier = GameState::Instance()->GetCoachTier();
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
    static const Named kHandlers[] = {
        {"Korvo_does_profile_need_saving", ProfileNeedsSaving},
        {"korvo_game_level_is", GameLevelIs},
        {"korvo_game_result_is", GameResultIs},
        {"Korvo_is_returning_to_lobby", IsReturningToLobby},
        {"Korvo_IsLevelUnlocked", IsLevelUnlocked},
        {"Korvo_is_in_iq_test", IsInIqTest},
        {"Korvo_profile_name_has_been_entered", ProfileNameEntered},
        {"korvo_set_category", SetCategory},
        {"korvo_set_mini_game_level", SetMiniGameLevel},
        {"korvo_start_mini_game", StartMiniGame},
        {"korvo_restart_mini_game", RestartMiniGame},
        {"korvo_replay_level_from_results", ReplayLevelFromResults},
        {"korvo_play_next_mini_game_level", PlayNextMiniGameLevel},
        {"korvo_raise_game_level_if_appropriate", RaiseGameLevelIfAppropriate},
        {"korvo_return_to_lobby", ReturnToLobby},
        {"korvo_pause_game", PauseGame},
        {"korvo_disable_pause", DisablePause},
    };
    for (const Named& n : kHandlers)
        SetGameScriptHandler(n.name, n.handler);
}
