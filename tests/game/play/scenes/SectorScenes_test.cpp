// The sector scenes over a fake sector: construction, motions, boxes and sticks, and their steps over
// a level of ten questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "SceneProbe.h"
#include "game/play/scenes/BrickScene.h"
#include "game/play/scenes/CanadaScene.h"
#include "game/play/scenes/ComicBookScene.h"
#include "game/play/scenes/FarmScene.h"
#include "game/play/scenes/IslandsScene.h"
#include "game/play/scenes/MedievalScene.h"
#include "game/play/scenes/ModernGalleryScene.h"
#include "game/play/scenes/MuseumScene.h"
#include "game/play/scenes/OldGalleryScene.h"
#include "game/play/scenes/PenguinsScene.h"

namespace
{
// Passed to every scene as its game cue; a case expecting this value shows the scene reports that
// argument.
constexpr int32_t kScenesGameCue = 21;
constexpr int32_t kScenesPositions = 4;

// Names slots 0 to 3 after one exhibit prop, so the museum gets its game props without a sector.
class ScenesMuseum : public MuseumScene
{
  public:
    ScenesMuseum() : MuseumScene(4, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions) {}
    void CreateGameProps() override
    {
        for (int32_t i = 0; i < 4; ++i)
            SetProp(i, "MUS_EXHIBIT");
    }
};

class ScenesMedieval : public MedievalScene
{
  public:
    // The arrival style of 6 is checked against AnswerChoices in the medieval test, and the using
    // line makes UpdateGameState callable there.
    ScenesMedieval() : MedievalScene(11, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesGameCue, kScenesPositions) {}
    int32_t GetArrivalStyle() override { return 6; }
    using MedievalScene::UpdateGameState;
};

class ScenesFarm : public FarmScene
{
  public:
    ScenesFarm() : FarmScene(3, -1, nullptr, nullptr, kScenesGameCue, kScenesGameCue) {}
};

// One scene's expected layout, as read back after Open.
struct ScenesCase
{
    const char* name;
    std::function<SectorScene*()> make;
    // The scene's prop slot count.
    int32_t slots;
    int32_t cue;
    // Motions on the board, which need not equal the slot count: the penguins have 39 slots but 6
    // motions.
    int32_t motions;
    // The scene's kept motions as rows; an empty list means the scene keeps none.
    std::vector<MotionRow> kept;
    // The name of the prop made for the question box.
    std::string questionBox;
    std::vector<std::string> sticks;      // per item position
    std::vector<std::string> answerBoxes; // per item position
};

// One name for each of the four item positions.
std::vector<std::string> FourOf(const char* name)
{
    return {name, name, name, name};
}

std::vector<ScenesCase> ScenesCases()
{
    return {
        {"ModernGalleryScene", [] { return new ModernGalleryScene(15, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions); },
         11, 14, 11, {{0, 2, 0}, {1, 0, 0}, {2, 3, 0}, {3, 0, 38}, {4, 0, 37}, {5, 0, 37}, {6, 0, 38}},
         "MGtext_banner", FourOf("Stick01"), FourOf("ANSWERBOX01")},
        {"ComicBookScene", [] { return new ComicBookScene(7, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions); }, 20, 3,
         20, {{12, 1, 9}, {13, 1, 7}, {14, 1, 9}, {15, 0, 0}, {16, 0, 0}, {17, 1, 15}, {18, 1, 14}, {19, 0, 0}, {10, 0, 0}},
         "CB_questionBox01", FourOf("Alien01"), FourOf("Answerbox00")},
        {"BrickScene", [] { return new BrickScene(21, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions); }, 22, 12, 22,
         {{12, 0, 0}, {13, 0, 0}, {14, 0, 0}, {15, 0, 0}, {16, 0, 0}, {17, 0, 0}, {18, 0, 15}, {19, 0, 14}, {20, 0, 15},
          {21, 0, 28}},
         "BRICK_QBOX", {"Character00", "Character01", "Character02", "Character03"}, FourOf("BRICK_ABOX")},
        {"OldGalleryScene", [] { return new OldGalleryScene(5, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions); }, 14,
         15, 14, {{0, 2, 0}, {1, 3, 0}, {2, 2, 0}, {3, 3, 0}, {4, 0, 32}, {5, 0, 32}, {6, 3, 0}, {7, 0, 37}, {8, 2, 0},
          {9, 0, 39}},
         "OGQuestionBox00", {"OGStick01", "OGStick02", "OGStick03", "OGStick04"},
         {"OGAnswerbox01", "OGAnswerbox02", "OGAnswerbox03", "OGAnswerbox04"}},
        {"PenguinsScene",
         [] { return new PenguinsScene(12, 7, nullptr, nullptr, 0, kScenesGameCue, kScenesGameCue, kScenesPositions); }, 39, kScenesGameCue,
         6, {}, "PENPirates_QBox01", FourOf("Stick01"), FourOf("PENPirates_ABox01")},
        {"CanadaScene", [] { return new CanadaScene(9, 7, nullptr, nullptr, 0, kScenesGameCue, kScenesGameCue, kScenesPositions); }, 39,
         kScenesGameCue, 6, {}, "CAN_QuestionBox01",
         {"CAN_CanadaStick01", "CAN_CanadaStick02", "CAN_CanadaStick02", "CAN_CanadaStick03"},
         FourOf("CAN_AnswerBox01")},
        {"MuseumScene", [] { return new ScenesMuseum; }, 11, 16, 11,
         {{0, 0, 37}, {1, 0, 38}, {2, 0, 38}, {3, 0, 37}, {4, 3, 0}, {5, 2, 0}, {6, 1, 0}}, "MUSqbox01",
         FourOf("MUSstick01"), FourOf("MUSanswerBox01")},
        {"MedievalScene", [] { return new ScenesMedieval; }, 18, kScenesGameCue, 18, {}, "MME_QuBo01", FourOf("Stick01"),
         FourOf("ANSWERBOX01")},
        {"IslandsScene", [] { return new IslandsScene(10, 7, nullptr, nullptr, 0, kScenesGameCue, kScenesGameCue, kScenesPositions); },
         18, kScenesGameCue, 6, {}, "M_ISLQuBox", FourOf("Stick01"), FourOf("M_ISLAnswerBox01")},
        {"FarmScene", [] { return new ScenesFarm; }, 26, kScenesGameCue, 26,
         {{19, 0, 0}, {20, 0, 19}, {21, 0, 0}, {22, 0, 19}, {23, 0, 0}, {24, 0, 0}, {4, 0, 0}, {25, 0, 0}},
         "QuestionBox01", FourOf("Stick01"), FourOf("FARM_ANSWER_LONG")},
    };
}

// True when the factory has made at least count props with this name, so extra props do not fail a
// case.
bool MadeCount(const FakeAnswerPropFactory& factory, const std::string& name, int32_t count)
{
    return std::count_if(factory.made.begin(), factory.made.end(),
                         [&](FakeAnswerProp* p) { return p->GetName() == name; }) >= count;
}
} // namespace

class SectorScenesTest : public SceneProbeTest
{
};

TEST_F(SectorScenesTest, EachSceneHasItsSlotsCueMotionsBoxesAndSticks)
{
    for (const ScenesCase& c : ScenesCases())
    {
        SCOPED_TRACE(c.name);
        // Clearing the factory's list makes the counts belong to this scene alone.
        factory.made.clear();
        Open(c.make());
        EXPECT_STREQ(scene->GetSceneName(), c.name);
        EXPECT_EQ(scene->GetPropSlotCount(), c.slots);
        EXPECT_EQ(scene->GetSceneCue(), c.cue);
        EXPECT_EQ(AnswerSlotBoard::Instance()->GetPropMotionCount(), c.motions);
        EXPECT_EQ(KeptRows(), c.kept);
        EXPECT_TRUE(MadeCount(factory, c.questionBox, 1)) << c.questionBox;
        for (const std::string& s : c.sticks)
            EXPECT_TRUE(MadeCount(factory, s, int32_t(std::count(c.sticks.begin(), c.sticks.end(), s)))) << s;
        for (const std::string& b : c.answerBoxes)
            EXPECT_TRUE(MadeCount(factory, b, int32_t(std::count(c.answerBoxes.begin(), c.answerBoxes.end(), b)))) << b;
        // Each case is torn down by hand, since the fixture's TearDown only handles the scene left
        // open at the end.
        scene->Shutdown();
        delete scene;
        scene = nullptr;
        AnswerSlotBoard::Instance()->DeleteAllPropMotions();
    }
}

TEST_F(SectorScenesTest, TheGalleryAndMuseumRunStepsZeroToFiveThenAgainOverTenQuestions)
{
    for (int32_t which = 0; which < 2; ++which)
    {
        // A new capture for each scene keeps the two logs apart.
        LogCapture capture;
        LogCapture::Text().clear();
        std::string name;
        if (which == 0)
        {
            auto* s = new Probe<ModernGalleryScene>(15, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions);
            Open(s);
            for (int32_t q = 0; q < 10; ++q)
                s->Intro(3, true);
            name = "ModernGalleryScene";
        }
        else
        {
            struct Museum : Probe<ScenesMuseum>
            {
            };
            auto* s = new Museum;
            Open(s);
            for (int32_t q = 0; q < 10; ++q)
                s->Intro(3, true);
            name = "MuseumScene";
        }
        SCOPED_TRACE(name);
        // Ten questions log steps 0 to 5, then 0 to 3, so both scenes count their steps in a cycle
        // of six.
        EXPECT_EQ(LoggedSteps(LogCapture::Text(), name), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 0, 1, 2, 3}));
        scene->Shutdown();
        delete scene;
        scene = nullptr;
        AnswerSlotBoard::Instance()->DeleteAllPropMotions();
    }
}

TEST_F(SectorScenesTest, TheGallerysFirstStepsBringInTheThirdStatueAndSecondVisitorThenSwapThem)
{
    auto* s = new Probe<ModernGalleryScene>(15, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions);
    Open(s);
    AllAway();
    s->Intro(2, true);
    // Step 0 brings in motions 2 and 4.
    EXPECT_EQ(States(), "0010100");
    s->Intro(2, true);
    EXPECT_EQ(States(), "1031300") << "step 1: out 2, 4; in 0, 3";
}

TEST_F(SectorScenesTest, TheComicBookInGameSeventeenNeverMovesTheWomanAndStepTwoStartsNoCue)
{
    auto* s = new Probe<ComicBookScene>(17, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions);
    Open(s);
    AllAway();
    LogCapture capture;
    LogCapture::Text().clear();
    std::vector<uint32_t> cues;
    std::vector<std::string> states;
    for (int32_t q = 0; q < 10; ++q)
    {
        s->Intro(3, true);
        cues.push_back(scene->GetSoundCueCount());
        states.push_back(States());
        // Motion 4 stays at state 0 through all ten questions in game 17.
        EXPECT_EQ(scene->GetSceneMotion(4)->GetState(), 0) << "question " << q;
    }
    // Step 1 starts cue 48 once for its three frames; step 2 none; step 3 cue 47; step 4 stops them.
    EXPECT_EQ(cues, (std::vector<uint32_t>{0, 1, 1, 2, 0, 0, 0, 0, 0, 0}));
    // Steps 7 to 9 leave every state as step 6 left it.
    EXPECT_EQ(states[7], states[6]) << "steps 7 and later move nothing";
    EXPECT_EQ(states[9], states[6]);
    const std::string log = LogCapture::Text();
    EXPECT_NE(log.find("ComicBookScene: step 1, cue 48\n"), std::string::npos);
    EXPECT_NE(log.find("ComicBookScene: step 2\n"), std::string::npos);
    EXPECT_NE(log.find("ComicBookScene: step 3, cue 47\n"), std::string::npos);
}

TEST_F(SectorScenesTest, TheComicBookInOtherGamesBringsTheWomanWithHerCue)
{
    auto* s = new Probe<ComicBookScene>(7, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions);
    Open(s);
    AllAway();
    s->Intro(3, true);
    s->Intro(3, true);
    // In game 7 the second question leaves one cue playing.
    EXPECT_EQ(scene->GetSoundCueCount(), 1u);
    s->Intro(3, true);
    // The third question brings motion 4 in and starts a second cue.
    EXPECT_EQ(scene->GetSceneMotion(4)->GetState(), 1);
    EXPECT_EQ(scene->GetSoundCueCount(), 2u);
    // The first step's draws: one of the floating rocks and the base enters.
    const int32_t rocks = scene->GetSceneMotion(7)->GetState(), base = scene->GetSceneMotion(8)->GetState();
    // Exactly one of motions 7 and 8 enters, whichever is drawn.
    EXPECT_EQ(rocks + base, 1);
}

TEST_F(SectorScenesTest, TheOldGalleryMapsANegativeStepIntoTheCycle)
{
    const struct
    {
        int32_t step, mapped;
    } cases[] = {{-1, 5}, {-6, 0}, {-7, 5}, {6, 0}, {13, 1}, {3, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(OldGalleryScene::CycleStep(c.step), c.mapped) << c.step;

    auto* s = new Probe<OldGalleryScene>(5, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions);
    Open(s);
    AllAway();
    LogCapture capture;
    LogCapture::Text().clear();
    // A step of -1 is set straight, and the intro then maps it to 5.
    s->SetStep(-1);
    s->Intro(2, false);
    EXPECT_EQ(scene->GetSceneStep(), 5);
    EXPECT_EQ(LoggedSteps(LogCapture::Text(), "OldGalleryScene"), (std::vector<int32_t>{5}));
    EXPECT_EQ(States(), "0110000101") << "odd: statues 1, 2 in; 7 and 9 in; mouse and cat out";
    EXPECT_EQ(scene->GetSceneMotion(4)->GetStyle(), 32);
    s->SetStep(4);
    s->Intro(1, false);
    // At step 4 motions 4 and 5 take style 31 in place of 32.
    EXPECT_EQ(scene->GetSceneMotion(4)->GetStyle(), 31);
    EXPECT_EQ(scene->GetSceneMotion(5)->GetStyle(), 31);
}

TEST_F(SectorScenesTest, TheOldGallerysOperatorGlyphsAreTheThreeSymbols)
{
    // Thirty random draws give a fair chance of reaching every glyph the draw can return.
    for (int32_t i = 0; i < 30; ++i)
        EXPECT_TRUE(OldGalleryScene::IsOperatorGlyph(OldGalleryScene::RandomOperatorGlyph()));
    // Two values that the operator check rejects.
    EXPECT_FALSE(OldGalleryScene::IsOperatorGlyph(0x4007));
    EXPECT_FALSE(OldGalleryScene::IsOperatorGlyph(0x400B));
}

TEST_F(SectorScenesTest, TheBrickStreetMovesOnlyOnItsSteps)
{
    auto* s = new Probe<BrickScene>(21, -1, nullptr, nullptr, 0, kScenesGameCue, kScenesPositions);
    Open(s);
    AllAway();
    std::vector<std::string> states;
    for (int32_t q = 0; q < 8; ++q)
    {
        s->Intro(2, true);
        states.push_back(States());
    }
    // Each string is read after the question's two frames.
    EXPECT_EQ(states[0], "0000110000");
    EXPECT_EQ(states[1], "0011111110");
    EXPECT_EQ(states[2], "1111113331");
    // Questions 3 to 5 leave the street as question 2 left it.
    EXPECT_EQ(states[5], states[2]);
    EXPECT_EQ(states[6], "1111111113");
}

TEST_F(SectorScenesTest, TheMedievalVillageEntersEverythingWithTheDamselOnTheHouseThenStartsTheRound)
{
    auto* s = new ScenesMedieval;
    Open(s);
    EXPECT_EQ(AnswerChoices::Instance()->GetArrivalStyle(), 6);
    // Open leaves the round in the props-entering state.
    EXPECT_EQ(Round()->state, kScenePropsEntering);
    // A single update starts every board motion at once, with the damsel given the house's delay
    // and position so the two move together.
    s->UpdateGameState(1.0f / 60.0f);
    EXPECT_EQ(s->GetDamselMotion()->GetDelay(), s->GetHouseMotion()->GetDelay());
    EXPECT_EQ(s->GetDamselMotion()->GetPosition(), s->GetHouseMotion()->GetPosition());
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    for (int32_t i = 0; i < board->GetPropMotionCount(); ++i)
        EXPECT_EQ(board->GetPropMotion(i)->GetState(), 1) << i;
    int32_t frames = 0;
    // Each frame moves the board before updating the state; the 600-frame cap makes an entry that
    // never finishes fail the checks below instead of hanging.
    while (Round()->state == kScenePropsEntering && frames < 600)
    {
        board->Update(1.0f / 60.0f);
        s->UpdateGameState(1.0f / 60.0f);
        ++frames;
    }
    // Once every prop is in place the round moves on to the intro.
    EXPECT_EQ(Round()->state, kSceneIntro);
    EXPECT_TRUE(board->AllPropsInPlace());
}
