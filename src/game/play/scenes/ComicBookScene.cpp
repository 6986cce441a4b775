// The comic-book scene.
#include "game/play/scenes/ComicBookScene.h"

#include "game/core/GameRandom.h"

namespace
{
const char* const kComicSlotNames[ComicBookScene::kPropSlots] = {
    "SPACE01",  "ROCKS00",  "ROCKS01", "ROCKS02", "ROCKS03",      "ROCKS04",  "ROCKS05",
    "ROCKS06",  "ROCKS07",  "ROCKS08", "BASE01",  "PLANET01",     "UFO01",    "UFO02",
    "UFO03",    "ROCKETSHIP01", "WOMAN01", "ASTEROID00", "ASTEROID01", "FLOATINGROCKS00",
};
// Slot 10 is missing here and comes last in the kept list.
const SceneMotionSpec kComicNotKept[] = {{0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0},
                                    {6, 0, 0}, {7, 0, 0}, {8, 0, 0}, {9, 0, 0}, {11, 0, 0}};
// UFOs 0-2, rocket 3, woman 4, asteroids 5-6, floating rocks 7, base 8.
const SceneMotionSpec kComicKept[] = {{12, 1, 9}, {13, 1, 7},  {14, 1, 9}, {15, 0, 0}, {16, 0, 0},
                                 {17, 1, 15}, {18, 1, 14}, {19, 0, 0}, {10, 0, 0}};
// Cue numbers passed to StepCue as the UFOs, the woman and the rocket come in.
constexpr int32_t kUfoCue = 48;
constexpr int32_t kWomanCue = 46;
constexpr int32_t kRocketCue = 47;
} // namespace

ComicBookScene::ComicBookScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget,
                               ScreenViewInterface* sceneView, int32_t value5, const int32_t& value7,
                               int32_t itemPositionCount)
    : SectorScene("ComicBookScene", gameId, propOwnerId, cueTarget, sceneView, value5, kSceneCue, value7,
                  kPropSlots, itemPositionCount)
{
}

void ComicBookScene::CreateSceneProps()
{
    SetProps(0, kComicSlotNames, kPropSlots);
    AddMotions(kComicNotKept, 11, false);
    AddMotions(kComicKept, 9, true);
}

void ComicBookScene::AnimateSceneForQuestion(float)
{
    const int32_t step = GetSceneStep();
    const bool first = OpenStep(step);
    switch (step)
    {
    case 0:
        // The two coin tosses run only when OpenStep answers true, so a step 0 that runs again
        // keeps the same picks.
        if (first)
        {
            m_firstUfoFirst = RandomChance(0.5f);
            m_rocketAndWoman = RandomChance(0.5f);
        }
        // Exactly one of floating rocks 7 and base 8 is in.
        Moves(m_firstUfoFirst ? "in 7, out 8" : "out 7, in 8");
        // Asteroids 5 and 6 come in only on the second toss, and no later step takes them out.
        if (m_rocketAndWoman)
            Moves("in 5 6");
        break;
    case 1:
        Moves("in 0 1 2");
        StepCue(kUfoCue);
        break;
    case 2:
        // The woman moves in at step 2 and out at step 5, under the same HasWoman test at both
        // ends.
        if (HasWoman())
        {
            In(4);
            StepCue(kWomanCue);
        }
        break;
    case 3:
        In(3);
        StepCue(kRocketCue);
        break;
    case 4:
        // Once the UFOs leave, the step cues are stopped.
        Moves("out 0 1 2");
        StopStepCues();
        break;
    case 5:
        if (HasWoman())
            Out(4);
        break;
    case 6: Out(3); break;
    default: break;
    }
    CloseStep();
}

AnswerBox* ComicBookScene::CreateAnswerBox(int32_t)
{
    return MakeCornerBox(-1, "Answerbox00");
}

AnswerBox* ComicBookScene::CreateStick(int32_t)
{
    return MakeStick(-1, "Alien01");
}

AnswerBox* ComicBookScene::CreateQuestionBox()
{
    return MakeQuestionBox(-1, "CB_questionBox01");
}

// The same builders as above, with the node named by the caller.
AnswerBox* ComicBookScene::CreateNamedAnswerBox(const char* nodeName)
{
    return MakeCornerBox(-1, nodeName);
}

AnswerBox* ComicBookScene::CreateNamedQuestionBox(const char* nodeName)
{
    return MakeQuestionBox(-1, nodeName);
}
