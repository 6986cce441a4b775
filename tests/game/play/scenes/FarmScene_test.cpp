// The farm scene: its props and motions, its steps over a level, and its question.
#include <gtest/gtest.h>

#include "SceneProbe.h"
#include "game/play/QuestionText.h"
#include "game/play/RoundState.h"
#include "game/play/scenes/FarmScene.h"

namespace
{
// A FarmScene with a fixed three-word question and an intro the test drives by hand, so its steps
// can be checked without the round machine; kCue fills both of the last two constructor arguments.
class ProbeFarm : public FarmScene
{
  public:
    ProbeFarm() : FarmScene(3, -1, nullptr, nullptr, kCue, kCue) {}
    static constexpr int32_t kCue = 5;

    // Stands in for the scene's own question source and counts its calls, so a test can check that
    // each question is prepared exactly once.
    void PrepareQuestion() override
    {
        ++prepared;
        // Clearing first keeps the list at three words when the scene asks for a question again,
        // as it does three times in the round-machine test.
        m_words.Clear();
        m_words.PushBack(u"COW");
        m_words.PushBack(u"PIG");
        m_words.PushBack(u"HEN");
        m_rightItems = {1};
        m_questionTextId = 0;
    }
    // One intro frame of the current step, then, when asked, the question begins.
    void Intro(int32_t frames, bool begin)
    {
        // Several frames at the same step show whether a step starts its cue once or once per
        // frame.
        for (int32_t i = 0; i < frames; ++i)
            AnimateSceneForQuestion(1.0f / 60.0f);
        // Counting the step on is what begins the next question; with begin false the test can
        // read the states while still inside a step.
        if (begin)
            SetSceneStep(GetSceneStep() + 1);
    }
    int32_t prepared = 0;
};
} // namespace

class FarmSceneTest : public SceneProbeTest
{
  protected:
    // Every test here opens a ProbeFarm or a RunningFarm, so this downcast holds.
    ProbeFarm* Farm() { return static_cast<ProbeFarm*>(scene); }
};

TEST_F(FarmSceneTest, NamesItsTwentySixSlotsAndKeepsTheWindmillTurbineAndPowerMotions)
{
    Open(new ProbeFarm);
    EXPECT_EQ(scene->GetPropSlotCount(), 26);
    EXPECT_EQ(scene->GetItemPositionCount(), 4u);
    // The rows come in the scene's own order, not slot order: slot 4 comes after slot 24.
    EXPECT_EQ(KeptRows(), (std::vector<MotionRow>{{19, 0, 0}, {20, 0, 19}, {21, 0, 0}, {22, 0, 19},
                                                  {23, 0, 0}, {24, 0, 0}, {4, 0, 0}, {25, 0, 0}}));
    // The board holds a motion for each of the 26 slots, while the scene keeps only the eight rows
    // above.
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    ASSERT_EQ(board->GetPropMotionCount(), 26);
    EXPECT_EQ(Rows(0, 4), (std::vector<MotionRow>{{0, 1, 0}, {1, 1, 1}, {2, 1, 2}, {3, 1, 1}}));
    // Board entries 13 to 17 carry slots 14 to 18, so a board index and its slot number are not
    // the same here.
    EXPECT_EQ(Rows(13, 18), (std::vector<MotionRow>{{14, 0, 7}, {15, 0, 9}, {16, 0, 9}, {17, 0, 7}, {18, 0, 9}}));
}

TEST_F(FarmSceneTest, EachStepStartsItsCueOncePerQuestionAndLogsOnce)
{
    Open(new ProbeFarm);
    // With every kept motion at state 0, the state strings show only what each step brings in.
    AllAway();
    LogCapture capture;
    // Clearing the text keeps earlier lines out of the once-only searches below.
    LogCapture::Text().clear();

    Farm()->Intro(3, false);
    EXPECT_EQ(States(), "11000010") << "windmill, sails and house enter";
    EXPECT_EQ(scene->GetSoundCueCount(), 1u) << "cue 27 once, not once a frame";
    EXPECT_EQ(scene->GetSceneMotion(0)->GetDelay(), scene->GetSceneMotion(1)->GetDelay());
    EXPECT_EQ(scene->GetSceneMotion(0)->GetPosition(), scene->GetSceneMotion(1)->GetPosition());
    Farm()->Intro(0, true);

    Farm()->Intro(3, false);
    EXPECT_EQ(States(), "33110010");
    EXPECT_EQ(scene->GetSoundCueCount(), 1u) << "27 stopped, one 26 playing";
    EXPECT_EQ(scene->GetSceneMotion(2)->GetDelay(), scene->GetSceneMotion(3)->GetDelay());
    Farm()->Intro(0, true);

    for (int32_t q = 2; q < 10; ++q)
        Farm()->Intro(3, true);
    EXPECT_EQ(States(), "33111131");

    const std::string log = LogCapture::Text();
    // Each line is searched for twice; the second search starts one past the first hit, so a step
    // logged on every frame fails.
    for (const char* line : {"FarmScene: step 0, cue 27\n", "FarmScene: step 1, cue 26\n", "FarmScene: step 2\n",
                             "FarmScene: step 9\n"})
    {
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "once: " << line;
    }
}

TEST_F(FarmSceneTest, ALevelSetUpAgainStartsAtStepZeroWithItsCue)
{
    Open(new ProbeFarm);
    Farm()->Intro(2, true);
    // These calls come in the order a level start uses, so the step goes back to 0 and the playing
    // cues are cleared.
    scene->Shutdown();
    scene->Activate();
    scene->Reset();
    EXPECT_EQ(scene->GetSceneStep(), 0);
    EXPECT_EQ(scene->GetSoundCueCount(), 0u);
    Farm()->Intro(2, false);
    EXPECT_EQ(scene->GetSoundCueCount(), 1u);
}

TEST_F(FarmSceneTest, TheQuestionPutsTheWordsUpAsTextItemsWithTheRightOnesSet)
{
    Open(new ProbeFarm);
    AnswerChoices* choices = AnswerChoices::Instance();
    ASSERT_NE(choices, nullptr);
    scene->GenerateQuestion();
    EXPECT_EQ(Farm()->prepared, 1);
    // The three words from PrepareQuestion become the three items.
    EXPECT_EQ(choices->GetItemCount(), 3);
    EXPECT_EQ(choices->GetMode(), 1);
    EXPECT_EQ(choices->GetFoundStyle(), 3);
}

namespace
{
class RunningFarm : public ProbeFarm
{
  public:
    // Three intro frames per question make the base's own intro run each step on three frames.
    int32_t GetIntroFrames() const override { return 3; }
};
} // namespace

// The base's own intro runs the step on each of its frames; the step still starts its cue once, and each
// question's step is logged before its question is answered.
TEST_F(FarmSceneTest, ThreeQuestionsThroughTheRoundMachineRunStepsZeroOneTwoOnceEach)
{
    Open(new RunningFarm);
    LogCapture capture;
    LogCapture::Text().clear();
    RoundState* round = Round();
    round->questionCount = 3;
    std::vector<uint32_t> cues;
    std::vector<std::vector<int32_t>> logged;
    // Whole frames run until three answering states have been seen; the 3000-frame cap makes a
    // stuck machine fail at the ASSERT instead of hanging.
    for (int32_t frame = 0; frame < 3000 && cues.size() < 3; ++frame)
    {
        scene->HandleInput();
        scene->Update(1.0f / 60.0f);
        scene->Draw();
        // At each answer the cue count and the steps logged so far are recorded, then a wrong
        // result moves the round on to the next question.
        if (round->state == kSceneAnswering)
        {
            cues.push_back(scene->GetSoundCueCount());
            logged.push_back(LoggedSteps(LogCapture::Text(), "FarmScene"));
            round->result = kRoundResultWrong;
            scene->SetState(kSceneNextQuestion);
        }
    }
    ASSERT_EQ(cues.size(), 3u);
    EXPECT_EQ(cues, (std::vector<uint32_t>{1, 1, 1}));
    // Each list is one step longer than the one before, so each step is logged before its own
    // question is answered.
    EXPECT_EQ(logged[0], (std::vector<int32_t>{0}));
    EXPECT_EQ(logged[1], (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(logged[2], (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(Farm()->prepared, 3);
}
