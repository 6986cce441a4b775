// The game flow's script actions and conditions run through their records: the category and its first
// game, the result code and the raise by play mode, score and tier, the lobby page with the music and
// the play input, the flow events and the pause requests they post, and the conditions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ScriptEntryRun.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/FrameworkModuleHooks.h"
#include "game/flow/GameEventController.h"
#include "game/core/GameEventIds.h"
#include "game/core/GameState.h"
#include "game/play/GameStateStart.h"
#include "game/audio/MusicChooser.h"
#include "game/play/PlayModeControl.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/play/GameEventQueue.h"
#include "game/play/GamePlayer.h"
#include "game/play/GameScriptHelpers.h"
#include "support/LogCapture.h"

namespace
{

// Drives the game flow's script actions and conditions by name through ScriptTables::Run and
// ScriptTables::Ask, with parameters keyed by the hash constants here, and checks what they change
// in the GameState singleton, its active player, the installed GameEventController, the event
// queue and two recording subclasses. The fixture listens on the game and menu channels and turns
// each pause request, pause block and page move into a text line in log, which Take drains so each
// step sees only its own posts. SetUp wires the queue, profile and controller into the state and
// pins the lobby page and front-end return page to known values. TearDown undoes each setting and
// resets category, tier, game id and lobby page, because GameState is one process-wide instance
// that later tests also see.
constexpr uint32_t kLevelKey = 0x63C4C623u;
constexpr uint32_t kResultToCheckKey = 0xD47BCFA2u;
constexpr uint32_t kMenuPageIdKey = 0x048A048Bu;
constexpr uint32_t kTargetNodeKey = 0xAF3B835Au;
constexpr uint32_t kCategoryKey = 0x3C077774u;

// Counts fades and keeps each requested cue in call order, so a test can check that an action
// faded the music exactly once or asked for one given cue; tests zero fades and clear requests
// before each case.
class RecordingMusic : public MusicChooser
{
  public:
    void StopFaded() override { ++fades; }
    void Request(int32_t cue) override { requests.push_back(cue); }
    int32_t fades = 0;
    std::vector<int32_t> requests;
};

// Only SetPlayInput records anything; the other overrides do nothing so flow actions can call them
// freely. inputs holds each on/off value in call order, and an empty vector means play input was
// never touched.
class RecordingControl : public PlayModeControl
{
  public:
    void Stop() override {}
    void ResetRound() override {}
    void StopRound() override {}
    void ProcessPending() override {}
    void SetPending(int32_t) override {}
    void SetPlayInput(bool on) override { inputs.push_back(on); }
    std::vector<bool> inputs;
};

class GameFlowScriptTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Channels are created first because the listener is added to GameChannel and MenuChannel
        // further down.
        CreateFrameworkEventChannels();
        posts = CreateEventListener(0, 4);
        // Each subscription passes this as self; the lambda casts it back and appends a line, so
        // open 0, no user, page 19 and flags 0 read "pause 0 none 19 0", the line the flow test
        // expects.
        posts->Subscribe<PauseMenuRequest>(
            [](const FrameworkEvent* e, void* self)
            {
                // user is reduced to the word "user" or "none" by whether it is set, so the log
                // line never depends on its value.
                const auto* r = static_cast<const PauseMenuRequest*>(e);
                static_cast<GameFlowScriptTest*>(self)->log.push_back(
                    "pause " + std::to_string(r->open) + (r->user ? " user " : " none ") +
                    std::to_string(r->pageId) + " " + std::to_string(r->flags));
            },
            this);
        posts->Subscribe<PauseMenuBlocked>(
            [](const FrameworkEvent* e, void* self)
            {
                static_cast<GameFlowScriptTest*>(self)->log.push_back(
                    "blocked " + std::to_string(static_cast<const PauseMenuBlocked*>(e)->blocked));
            },
            this);
        posts->Subscribe<MoveToPage>(
            [](const FrameworkEvent* e, void* self)
            {
                static_cast<GameFlowScriptTest*>(self)->log.push_back(
                    "move " + std::to_string(static_cast<const MoveToPage*>(e)->pageId));
            },
            this);
        GameChannel->AddListener(posts, 0);
        MenuChannel->AddListener(posts, 0);
        // Single-player play is started here so Player() has an active player for the score and
        // level helpers.
        GameState* state = GameState::Instance();
        StartGameState(*state, &queue);
        state->StartSinglePlayer();
        state->SetProfileSaveRecord(&profile);
        // The controller is given this fixture's queue and RecordingMusic, so its posts land in
        // queue and its music calls are counted; SetGameEventController makes it the one the
        // scripts reach.
        controller = new GameEventController(&queue, &music);
        controller->SetPlayModeControl(&control);
        SetGameEventController(controller);
        // The lobby page as the run starts it, whatever earlier tests left: 2.
        state->SetPlayMode(1);
        // UpdateLobbyPageId derives the page from the current play mode, so mode 1 is set first
        // and mode 6 only afterwards, leaving the page at 2 while the mode is 6.
        UpdateLobbyPageId();
        state->SetPlayMode(6);
        // Cleared so a return page noted by an earlier test does not carry into this one.
        ClearFrontEndReturnPage();
    }
    void TearDown() override
    {
        // The controller is unset before it is deleted, so no script can reach a deleted
        // controller in between.
        SetGameEventController(nullptr);
        delete controller;
        GameState* state = GameState::Instance();
        // Passing nullptr detaches the fixture's queue, which is destroyed along with the fixture.
        StartGameState(*state, nullptr);
        state->SetProfileSaveRecord(nullptr);
        state->SetPlayMode(6);
        state->SetCategory(0);
        state->SetCoachTier(1);
        state->SetCurrentGameId(3);
        // The lobby page back at its start (play mode 6 notes 56, any other 2).
        state->SetPlayMode(1);
        UpdateLobbyPageId();
        state->SetPlayMode(6);
        ClearFrontEndReturnPage();
        // Listeners come off both channels before the listener is destroyed, and the channels go
        // last.
        GameChannel->RemoveListener(posts);
        MenuChannel->RemoveListener(posts);
        DestroyEventListener(posts);
        DestroyFrameworkEventChannels();
    }

    GamePlayerBase* Player() { return GameState::Instance()->GetActivePlayer(); }
    // Resets the score before adding, so each case starts from zero instead of adding to the
    // previous case's points and bonus.
    void Score(int32_t points, int32_t bonus, int32_t target)
    {
        Player()->ResetScore();
        Player()->AddPoints(points);
        Player()->AddBonus(bonus);
        Player()->SetTarget(target);
    }
    // Swapping with an empty vector hands back every logged line and leaves log empty for the next
    // step.
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

    ScriptTables tables;
    GameEventQueue queue;
    RecordingMusic music;
    RecordingControl control;
    GameEventController* controller = nullptr;
    ProfileSaveRecord profile;
    EventListener* posts = nullptr;
    std::vector<std::string> log;
};

} // namespace

// Parameters 0 to 5 select a category and all but 5 set its first game; 6 and -1 fall back to
// category 0 and game 3 and log only the defaulting line, never a "Setting category" line.
TEST_F(GameFlowScriptTest, SetCategoryStoresTheCategoryAndItsFirstGameAndSaysSo)
{
    struct Case
    {
        int32_t param, category, game;
        const char* categoryLine; // "" for none
        const char* gameLine;     // "" for none
    };
    const Case cases[] = {
        {0, 0, 3, "Setting category to Language", "setting game to alphabet action!!"},
        {1, 1, 9, "Setting category to Numeracy", "setting game to sums!!"},
        {2, 2, 29, "Setting category to Visual", "setting game to jungle japes!!"},
        {3, 3, 17, "Setting category to Memory", "setting game to face facts!!"},
        {4, 4, 23, "Setting category to Logic", "setting game to word deductions!\n!"},
        {5, 5, 3, "Setting category to All", ""},
        {6, 0, 3, "", "defaulting to alphabet action!!"},
        {-1, 0, 3, "", "defaulting to alphabet action!!"},
    };
    for (const Case& c : cases)
    {
        // Game id 27 matches no expected game, so every expected game id has to be written by the
        // action itself.
        GameState::Instance()->SetCategory(2);
        GameState::Instance()->SetCurrentGameId(27);
        std::string caught;
        {
            // The capture only records while it is alive, so the text is read inside this block
            // before it ends.
            LogCapture capture;
            ScriptTables::Run("korvo_set_category", {{kCategoryKey, c.param}});
            caught = LogCapture::Text();
        }
        EXPECT_EQ(GameState::Instance()->GetCategory(), c.category) << c.param;
        EXPECT_EQ(GameState::Instance()->GetCurrentGameId(), c.game) << c.param;
        // Every run logs the call line with its raw parameter, including the out-of-range 6 and
        // -1.
        EXPECT_NE(caught.find("Korvo_set_category CALLED " + std::to_string(c.param)), std::string::npos)
            << caught;
        // An empty expected line is skipped here; the two checks below then require that no such
        // line was logged at all.
        for (const char* line : {c.categoryLine, c.gameLine})
            if (*line)
                EXPECT_NE(caught.find(line), std::string::npos) << line << "\n" << caught;
        if (!*c.categoryLine)
            EXPECT_EQ(caught.find("Setting category"), std::string::npos) << caught;
        if (!*c.gameLine)
            EXPECT_EQ(caught.find("game to"), std::string::npos) << caught;
    }
}

// Solo play (mode 0) gives codes 0 to 3 from points plus bonus against the target, coach play
// (mode 2) gives 4 to 7 from points and tier, and modes 4 and 6 always give 0. For example 550
// plus a bonus of 100 is 650, over the target of 600, so one star; but 999 plus 500 in coach play
// stays code 4, so the bonus does not count there.
TEST_F(GameFlowScriptTest, ResultCodeAndRaiseFollowThePlayModeScoreAndTier)
{
    struct Case
    {
        const char* name;
        int32_t playMode, points, bonus, target, level, tier;
        int32_t code;                  // "korvo_game_result_is"
        int32_t levelAfter, tierAfter; // after "korvo_raise_game_level_if_appropriate"
    };
    // The raise adds one level after any solo star but stops at stored level 19; in coach play a
    // 1000 moves tier 1 to 2 and 2 to 3, while tier 3 stays 3 and tier 4, coded 4, stays 4.
    const Case cases[] = {
        {"solo below the pass mark", 0, 500, 50, 600, 4, 1, 0, 4, 1},
        {"solo one star", 0, 700, 0, 600, 4, 1, 1, 5, 1},
        {"solo one star by the bonus", 0, 550, 100, 600, 4, 1, 1, 5, 1},
        {"solo two stars", 0, 900, 0, 600, 4, 1, 2, 5, 1},
        {"solo three stars", 0, 950, 80, 600, 4, 1, 3, 5, 1},
        {"solo three stars on level 20", 0, 1000, 0, 900, 19, 1, 3, 19, 1},
        {"solo three stars on level 19", 0, 1000, 0, 900, 18, 1, 3, 19, 1},
        {"coach 999 at bronze", 2, 999, 0, 0, 0, 1, 4, 0, 1},
        {"coach 1000 at bronze", 2, 1000, 0, 0, 0, 1, 5, 0, 2},
        {"coach 1000 at silver", 2, 1000, 0, 0, 0, 2, 6, 0, 3},
        {"coach 1000 at gold", 2, 1000, 0, 0, 0, 3, 7, 0, 3},
        {"coach 1000 past gold", 2, 1000, 0, 0, 0, 4, 4, 0, 4},
        {"coach 999 with a bonus", 2, 999, 500, 0, 0, 1, 4, 0, 1},
        {"IQ test", 4, 1000, 0, 600, 4, 1, 0, 4, 1},
        {"unchosen", 6, 1000, 0, 600, 4, 1, 0, 4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameState::Instance()->SetPlayMode(c.playMode);
        GameState::Instance()->SetCoachTier(c.tier);
        Player()->SetLevel(c.level);
        Score(c.points, c.bonus, c.target);
        // The code is read directly and then through the condition: of the asked codes 0 to 7
        // exactly one, the expected code, answers 1.
        EXPECT_EQ(GetGameResultCode(), c.code);
        for (int32_t asked = 0; asked <= 7; ++asked)
            EXPECT_EQ(ScriptTables::Ask("korvo_game_result_is", {{kResultToCheckKey, asked}}),
                      asked == c.code ? 1 : 0)
                << asked;
        // The raise reads the same score as the result, so it runs after the result checks and
        // before the next case resets the score.
        ScriptTables::Run("korvo_raise_game_level_if_appropriate");
        EXPECT_EQ(Player()->GetLevel(), c.levelAfter);
        EXPECT_EQ(GameState::Instance()->GetCoachTier(), c.tierAfter);
    }
}

// Page by play mode: 0 and 6 note 56, 2 notes 55, 4 notes 63 and 1 and 3 note 2; the music fades
// once in every mode, and play input is switched off in every mode but 4.
TEST_F(GameFlowScriptTest, ReturnToLobbyNotesThePageFadesTheMusicAndStopsInputOutsideTheTest)
{
    struct Case
    {
        int32_t playMode, page;
        bool inputOff;
    };
    const Case cases[] = {{0, 56, true},  {6, 56, true}, {2, 55, true},
                          {4, 63, false}, {1, 2, true},  {3, 2, true}};
    // SetUp left the lobby page at 2, which equals the condition's default page, so it answers 1
    // before any return and 0 for 56.
    EXPECT_EQ(ScriptTables::Ask("Korvo_is_returning_to_lobby"), 1) << "the default 2 before any return";
    EXPECT_EQ(ScriptTables::Ask("Korvo_is_returning_to_lobby", {{kMenuPageIdKey, 56}}), 0);
    for (const Case& c : cases)
    {
        GameState::Instance()->SetPlayMode(c.playMode);
        // Counters are reset per case so each expectation counts only this run.
        music.fades = 0;
        control.inputs.clear();
        // Clearing first means the non-null return page below must have been set by this run.
        ClearFrontEndReturnPage();
        ScriptTables::Run("korvo_return_to_lobby");
        EXPECT_EQ(GetLobbyPageId(), c.page) << c.playMode;
        ASSERT_NE(GetFrontEndReturnPage(), nullptr) << c.playMode;
        EXPECT_EQ(GetFrontEndReturnPage()->page, c.page) << c.playMode;
        EXPECT_EQ(music.fades, 1) << c.playMode;
        EXPECT_EQ(control.inputs, c.inputOff ? std::vector<bool>{false} : std::vector<bool>{}) << c.playMode;
        EXPECT_EQ(ScriptTables::Ask("Korvo_is_returning_to_lobby", {{kMenuPageIdKey, c.page}}), 1)
            << c.playMode;
        // The next page up answers 0, so the condition compares with the noted page rather than
        // accepting any page.
        EXPECT_EQ(ScriptTables::Ask("Korvo_is_returning_to_lobby", {{kMenuPageIdKey, c.page + 1}}), 0);
    }
}

TEST_F(GameFlowScriptTest, FlowActionsPostTheirEventsAndResumeAndThePauseActionsAskTheFramework)
{
    // Starting posts only a queue event; restart and replay also post a close request with page
    // 19, which resumes play.
    ScriptTables::Run("korvo_start_mini_game");
    EXPECT_TRUE(queue.Current().Contains(GameEvent_StartMiniGame));
    EXPECT_EQ(Take(), std::vector<std::string>{});

    ScriptTables::Run("korvo_restart_mini_game");
    EXPECT_TRUE(queue.Current().Contains(GameEvent_RestartMiniGame));
    EXPECT_EQ(Take(), std::vector<std::string>{"pause 0 none 19 0"}) << "then the game resumes";

    ScriptTables::Run("korvo_replay_level_from_results");
    EXPECT_TRUE(queue.Current().Contains(GameEvent_ReplayLevel));
    EXPECT_EQ(Take(), std::vector<std::string>{"pause 0 none 19 0"});

    // Pausing posts the same request with open set, and disabling pause posts a block with 1.
    ScriptTables::Run("korvo_pause_game");
    EXPECT_EQ(Take(), std::vector<std::string>{"pause 1 none 19 0"});
    ScriptTables::Run("korvo_disable_pause");
    EXPECT_EQ(Take(), std::vector<std::string>{"blocked 1"});

    // Playing the next level only marks a raise as pending on the controller and posts no
    // framework event; the brain test action posts none either.
    EXPECT_FALSE(controller->IsRaisePending());
    ScriptTables::Run("korvo_play_next_mini_game_level");
    EXPECT_TRUE(controller->IsRaisePending());
    ScriptTables::Run("korvo_get_brain_test");
    EXPECT_EQ(Take(), std::vector<std::string>{});

    // Without a controller the flow actions post nothing and do not crash.
    SetGameEventController(nullptr);
    queue.Swap();
    queue.Swap();
    // With no controller installed these three run without posting, and the start event is checked
    // absent from the queue.
    ScriptTables::Run("korvo_start_mini_game");
    ScriptTables::Run("korvo_raise_game_level_if_appropriate");
    ScriptTables::Run("korvo_return_to_lobby");
    EXPECT_FALSE(queue.Current().Contains(GameEvent_StartMiniGame));
}

TEST_F(GameFlowScriptTest, ConditionsAnswerFromTheStateThePlayerAndTheProfile)
{
    // A freshly made profile record answers 1 here.
    EXPECT_EQ(ScriptTables::Ask("Korvo_does_profile_need_saving"), 1);

    // The level as scripts count it; the default asks for level 20.
    Player()->SetLevel(0);
    ScriptTables::Run("korvo_set_mini_game_level");
    EXPECT_EQ(Player()->GetLevel(), 0) << "the default level 1";
    ScriptTables::Run("korvo_set_mini_game_level", {{kLevelKey, 7}});
    EXPECT_EQ(Player()->GetLevel(), 6);
    EXPECT_EQ(ScriptTables::Ask("korvo_game_level_is", {{kLevelKey, 7}}), 1);
    EXPECT_EQ(ScriptTables::Ask("korvo_game_level_is", {{kLevelKey, 6}}), 0);
    EXPECT_EQ(ScriptTables::Ask("korvo_game_level_is"), 0);
    Player()->SetLevel(19);
    EXPECT_EQ(ScriptTables::Ask("korvo_game_level_is"), 1);

    // Only play mode 4 counts as the IQ test.
    for (int32_t mode : {0, 2, 4, 6})
    {
        GameState::Instance()->SetPlayMode(mode);
        EXPECT_EQ(ScriptTables::Ask("Korvo_is_in_iq_test"), mode == 4 ? 1 : 0) << mode;
    }

    // The answer follows the profile name: empty gives 0, "Ann" gives 1, and no profile record at
    // all gives 0.
    EXPECT_EQ(ScriptTables::Ask("Korvo_profile_name_has_been_entered"), 0);
    profile.SetName(u"Ann");
    EXPECT_EQ(ScriptTables::Ask("Korvo_profile_name_has_been_entered"), 1);
    GameState::Instance()->SetProfileSaveRecord(nullptr);
    EXPECT_EQ(ScriptTables::Ask("Korvo_profile_name_has_been_entered"), 0) << "no profile";

    // No world: no node resolves.
    EXPECT_EQ(ScriptTables::Ask("Korvo_IsLevelUnlocked", {{kTargetNodeKey, 0, "FE_020_Level_01"}}), 0);
    // With no parameters the target node keeps its default, which also resolves to nothing without
    // a world.
    EXPECT_EQ(ScriptTables::Ask("Korvo_IsLevelUnlocked"), 0);
}

// Description page by play mode: 0 and 6 move to 47, 2 to 53 and 4 to 0, with cue 21 requested
// once in every mode.
TEST_F(GameFlowScriptTest, ShowingADescriptionMovesToThePageOfThePlayModeAndAsksForTheTheatreMusic)
{
    struct Case
    {
        int32_t playMode, page;
    };
    for (const Case& c : {Case{0, 47}, Case{6, 47}, Case{2, 53}, Case{4, 0}})
    {
        GameState::Instance()->SetPlayMode(c.playMode);
        music.requests.clear();
        ScriptTables::Run("korvo_show_game_description");
        EXPECT_EQ(Take(), std::vector<std::string>{"move " + std::to_string(c.page)}) << c.playMode;
        EXPECT_EQ(music.requests, std::vector<int32_t>{21}) << c.playMode;
    }
}

// Levels and result codes come from world data: a value outside 1..20 (or 0..7) changes nothing, answers
// false and says so in the log, where the most negative level used to overflow on its way to an index.
TEST_F(GameFlowScriptTest, OutOfRangeLevelsAndResultCodesAreRefusedWithALogLine)
{
    struct Case
    {
        const char* name;
        uint32_t key;
        int32_t value;
        bool action; // run; else asked
        bool taken;
    };
    // Levels 1 and 20 are the accepted ends; 0, 21 and both integer extremes are refused, as are
    // result codes -1 and 8.
    const Case cases[] = {
        {"korvo_set_mini_game_level", kLevelKey, INT32_MIN, true, false},
        {"korvo_set_mini_game_level", kLevelKey, 0, true, false},
        {"korvo_set_mini_game_level", kLevelKey, 21, true, false},
        {"korvo_set_mini_game_level", kLevelKey, INT32_MAX, true, false},
        {"korvo_set_mini_game_level", kLevelKey, 1, true, true},
        {"korvo_set_mini_game_level", kLevelKey, 20, true, true},
        {"korvo_game_level_is", kLevelKey, INT32_MIN, false, false},
        {"korvo_game_level_is", kLevelKey, 0, false, false},
        {"korvo_game_level_is", kLevelKey, 21, false, false},
        {"korvo_game_result_is", kResultToCheckKey, -1, false, false},
        {"korvo_game_result_is", kResultToCheckKey, 8, false, false},
    };
    // Set once to a solo mode so the result condition has an ordinary code to compare against.
    GameState::Instance()->SetPlayMode(0);
    for (const Case& c : cases)
    {
        std::string trace = c.name;
        trace += ' ';
        trace += std::to_string(c.value);
        SCOPED_TRACE(trace);
        // Level 4 before each case: a refused run must leave 4, while an accepted value v stores v
        // - 1, so 20 stores 19.
        Player()->SetLevel(4);
        std::string caught;
        int answer = 0;
        {
            LogCapture capture;
            // Run also returns an int, but only the answer from Ask is checked.
            answer = c.action ? ScriptTables::Run(c.name, {{c.key, c.value}})
                              : ScriptTables::Ask(c.name, {{c.key, c.value}});
            caught = LogCapture::Text();
        }
        if (c.action)
            EXPECT_EQ(Player()->GetLevel(), c.taken ? c.value - 1 : 4);
        else
            EXPECT_EQ(answer, 0);
        // A refusal logs a line starting with the entry name and ": "; an accepted value logs no
        // such line.
        std::string line = c.name;
        line += ": ";
        EXPECT_EQ(caught.find(line) != std::string::npos, !c.taken) << caught;
    }
}
