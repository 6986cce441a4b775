// The play-mode controller over recording handlers: which handler hears which call, the pending
// commands, the running and input gates, and its life from Init to Shutdown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/GameState.h"
#include "game/flow/PlayModeController.h"
#include "game/flow/PlayModeHandlerInterface.h"
#include "game/play/GameEventQueue.h"

namespace
{
using PmcLog = std::vector<std::string>;

// Each note is tagged with the handler's mode, so the log shows which handler heard which call.
class PmcHandler final : public PlayModeHandlerInterface
{
  public:
    PmcHandler(int32_t mode, PmcLog* log) : m_tag(std::to_string(mode) + " "), m_log(log) {}
    // The destructor notes deletion so the order in which the controller deletes its handlers is
    // visible.
    ~PmcHandler() override { Note("deleted"); }
    void Init() override { Note("init"); }
    void Shutdown() override { Note("shutdown"); }
    void Start() override { Note("start"); }
    void Stop() override { Note("stop"); }
    void ResetRound() override { Note("reset round"); }
    void StopRound() override { Note("stop round"); }
    void HandleInput() override { Note("input"); }
    void Update(float) override { Note("update"); }
    void Draw() override { Note("draw"); }

  private:
    void Note(const char* what) { m_log->push_back(m_tag + what); }
    std::string m_tag;
    PmcLog* m_log;
};

class PmcController final : public PlayModeController
{
  public:
    explicit PmcController(PmcLog* log) : m_log(log) {}
    // The modes CreateHandler was asked for, in the order asked.
    std::vector<int32_t> asked;

  protected:
    PlayModeHandlerInterface* CreateHandler(int32_t mode) override
    {
        asked.push_back(mode);
        return new PmcHandler(mode, m_log);
    }
    // Each hook logs without a tag, telling the controller's own steps apart from the handlers'
    // notes.
    void OnInit() override { m_log->push_back("on init"); }
    void OnShutdown() override { m_log->push_back("on shutdown"); }
    void OnStart() override { m_log->push_back("on start"); }
    void OnStop() override { m_log->push_back("on stop"); }
    void OnUpdate() override { m_log->push_back("on update"); }

  private:
    PmcLog* m_log;
};

class PlayModeControllerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Profile index 2 is set so the Init test can see Init put it back to 0.
        GameState::Instance()->SetPlayMode(0);
        GameState::Instance()->SetProfileIndex(2);
    }
    void TearDown() override
    {
        controller.Shutdown();
        GameState::Instance()->SetPlayMode(6);
        GameState::Instance()->SetProfileIndex(0);
    }
    // Leaves an initialised controller with the init notes cleared from the log.
    void InitAndClear()
    {
        controller.Init(&queue, nullptr);
        log.clear();
    }

    PmcLog log;
    GameEventQueue queue;
    PmcController controller{&log};
};
} // namespace

TEST_F(PlayModeControllerTest, InitMakesTheFourHandlersThenOnInit)
{
    auto* music = reinterpret_cast<MusicChooser*>(&log); // only held
    controller.Init(&queue, music);
    // Handlers are made only for modes 0, 2, 4 and 6, in that order, and each is initialised
    // before OnInit.
    EXPECT_EQ(controller.asked, (std::vector<int32_t>{0, 2, 4, 6}));
    EXPECT_EQ(log, (PmcLog{"0 init", "2 init", "4 init", "6 init", "on init"}));
    EXPECT_EQ(controller.GetSubModeContext(), &queue);
    EXPECT_EQ(controller.GetGameContext(), music);
    EXPECT_EQ(GameState::Instance()->GetProfileIndex(), 0);
    // The loop runs from -1 to kHandlerCount inclusive, so both ends outside the table are checked
    // as well as the odd modes.
    for (int32_t mode = -1; mode <= PlayModeController::kHandlerCount; ++mode)
        EXPECT_EQ(controller.GetHandler(mode) != nullptr, mode >= 0 && mode <= 6 && mode % 2 == 0) << mode;
    EXPECT_TRUE(controller.IsInputEnabled());

    log.clear();
    controller.Shutdown();
    // Shutdown calls every handler in mode order, then deletes them in reverse, and only then runs
    // OnShutdown.
    EXPECT_EQ(log, (PmcLog{"0 shutdown", "2 shutdown", "4 shutdown", "6 shutdown", "6 deleted", "4 deleted",
                           "2 deleted", "0 deleted", "on shutdown"}));
    EXPECT_EQ(controller.GetHandler(0), nullptr);
}

TEST_F(PlayModeControllerTest, PendingCommandsStartAndStopOnceAndAreCleared)
{
    struct Case
    {
        bool startedBefore;
        int32_t pending;
        PmcLog calls;
        bool startedAfter;
    };
    // Command 1 starts only when stopped, 2 stops if started and then starts, 3 stops only when
    // started, and any other value does nothing; every command is cleared to 0 once processed.
    const Case cases[] = {
        {false, 1, {"on start", "0 start"}, true},
        {false, 2, {"on start", "0 start"}, true},
        {false, 3, {}, false},
        {false, 7, {}, false},
        {false, 0, {}, false},
        {true, 1, {}, true},
        {true, 2, {"0 stop", "on stop", "on start", "0 start"}, true},
        {true, 3, {"0 stop", "on stop"}, false},
        {true, 7, {}, true},
    };
    InitAndClear();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "started " << c.startedBefore << " pending " << c.pending);
        // Each case first brings the controller to its starting state with command 1 or 3.
        controller.SetPending(c.startedBefore ? 1 : 3);
        controller.ProcessPending();
        log.clear();
        controller.SetPending(c.pending);
        EXPECT_EQ(controller.GetPending(), c.pending);
        controller.ProcessPending();
        EXPECT_EQ(log, c.calls);
        EXPECT_EQ(controller.IsStarted(), c.startedAfter);
        EXPECT_EQ(controller.GetPending(), 0);
    }
}

TEST_F(PlayModeControllerTest, CallsGoToTheHandlerOfThePlayModeOnlyWhileTheRoundRuns)
{
    InitAndClear();
    GameState::Instance()->SetPlayMode(2);
    controller.HandleInput(nullptr);
    controller.Update(0.1f);
    controller.Draw();
    controller.StopRound();
    // Before ResetRound no round runs, so input, update, draw and stop round reach nothing.
    EXPECT_TRUE(log.empty()) << "no round yet";

    controller.ResetRound();
    EXPECT_TRUE(controller.IsRunning());
    controller.HandleInput(nullptr);
    controller.Update(0.1f);
    controller.Draw();
    // The calls go to the handler of play mode 2, and OnUpdate runs after the handler's update.
    EXPECT_EQ(log, (PmcLog{"2 reset round", "2 input", "2 update", "on update", "2 draw"}));

    log.clear();
    controller.SetPlayInput(false);
    controller.HandleInput(nullptr);
    controller.Update(0.1f);
    // With play input off only HandleInput is dropped; update still reaches the handler.
    EXPECT_EQ(log, (PmcLog{"2 update", "on update"})) << "input off: no input, play goes on";
    controller.SetPlayInput(true);

    log.clear();
    controller.StopRound();
    controller.StopRound();
    controller.HandleInput(nullptr);
    controller.Update(0.1f);
    controller.Draw();
    // The first StopRound ends the round; the second and every later call reach nothing.
    EXPECT_EQ(log, PmcLog{"2 stop round"}) << "once, and nothing after";

    // A play mode without a handler: the controller's own steps only.
    log.clear();
    // Play mode 1 has no handler, so only the controller's own OnUpdate runs.
    GameState::Instance()->SetPlayMode(1);
    controller.ResetRound();
    controller.Update(0.1f);
    EXPECT_EQ(log, PmcLog{"on update"});
}

TEST_F(PlayModeControllerTest, BeforeInitNothingHappens)
{
    controller.SetPending(1);
    controller.ProcessPending();
    controller.ResetRound();
    controller.Update(0.1f);
    controller.Draw();
    controller.HandleInput(nullptr);
    // Before Init a pending start does not start the controller and no call reaches a handler or
    // hook.
    EXPECT_FALSE(controller.IsStarted());
    EXPECT_TRUE(log.empty());
}
