// The farm scene.
#include "game/play/scenes/FarmScene.h"

#include <new>

#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"

namespace
{
// Passed to SectorScene as value5. The farm fixes it, and its item position count, instead of
// taking either from the constructor's arguments as the other scenes do.
constexpr int32_t kFarmValue5 = 9;
constexpr int32_t kFarmItemPositions = 4;
// Cues for StepCue. Step 0 starts the windmill's cue, and step 1 calls StopStepCues before
// starting the turbine's, so the two do not overlap.
constexpr int32_t kWindmillCue = 27;
constexpr int32_t kTurbineCue = 26;

// One node name per slot. The array is sized by kPropSlots, so the SetProp loop in
// CreateSceneProps reads one entry for each of the 26 slots.
const char* const kFarmSlotNames[FarmScene::kPropSlots] = {
    "FARM_SKY01",   "CLOUD01",     "CLOUD02",     "CLOUD03",        "HOUSE01",         "HILLS01",
    "HILLS02",      "HEDGE01",     "HEDGE02",     "FIELD01",        "FIELD02",         "CORN01",
    "BUSH01",       "BUSH02",      "FARM_TREE01", "FARM_TREE02",    "FARM_TREE03",     "FARM_TREE04",
    "FARM_TREE05",  "WINDMILL01",  "WINDMILLSAILS01", "WINDTURBINE01", "WINDTRBSAILS_Rt", "PYLONS01",
    "PHONEMAST01",  "POWERSTATION01",
};

struct MotionSpec
{
    int32_t slot, direction, style;
};

// Covers every slot except 4 and 19 to 25, which kFarmKept adds. Between the two arrays each of
// the 26 slots gets exactly one motion.
const MotionSpec kFarmNotKept[] = {{0, 1, 0},  {1, 1, 1},  {2, 1, 2},  {3, 1, 1},  {5, 0, 0},  {6, 0, 0},
                               {7, 0, 0},  {8, 0, 0},  {9, 0, 0},  {10, 0, 0}, {11, 0, 0}, {12, 0, 0},
                               {13, 0, 0}, {14, 0, 7}, {15, 0, 9}, {16, 0, 9}, {17, 0, 7}, {18, 0, 9}};
// Windmill, its sails, the turbine, its sails, pylons, mast, house, power station.
const MotionSpec kFarmKept[] = {{19, 0, 0}, {20, 0, 19}, {21, 0, 0}, {22, 0, 19},
                            {23, 0, 0}, {24, 0, 0},  {4, 0, 0},  {25, 0, 0}};
} // namespace

FarmScene::FarmScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget, ScreenViewInterface* sceneView,
                     const int32_t& sceneCue, const int32_t& value7)
    : SectorScene("FarmScene", gameId, propOwnerId, cueTarget, sceneView, kFarmValue5, sceneCue, value7, kPropSlots,
                  kFarmItemPositions)
{
}

FarmScene::~FarmScene()
{
    // Clears the same data as ReleaseGameData, so the words and right items are dropped even if
    // ReleaseGameData was never called.
    m_words.Clear();
    m_rightItems.clear();
}

void FarmScene::CreateSceneProps()
{
    // Reset on each build of the props, before any slot is set.
    m_subclassCounter = 0;
    if (AnswerChoices* choices = AnswerChoices::Instance())
    {
        // These settings are applied only when a choices object exists. The props below are set
        // either way.
        choices->SetMode(1);
        choices->SetFoundStyle(3);
        choices->SetLayout(2);
    }
    for (int32_t i = 0; i < kPropSlots; ++i)
        SetProp(i, kFarmSlotNames[i]);
    for (const MotionSpec& m : kFarmNotKept)
        AddMotion(m.slot, m.direction, m.style, false);
    // Kept motions are added after the others. Going by the comment on Sync(0, 1), In, Out and
    // Sync in AnimateSceneForQuestion count these in kFarmKept's order, so 0 is the windmill and 6
    // the house.
    for (const MotionSpec& m : kFarmKept)
        AddMotion(m.slot, m.direction, m.style, true);
}

void FarmScene::GenerateQuestion()
{
    // The game's PrepareQuestion fills m_words, m_rightItems, m_questionTextId and m_shuffleItems,
    // so it has to run before any of them is read below.
    PrepareQuestion();
    SetQuestionTextById(m_questionTextId, 0.1f, 0.4f);
    AnswerChoices* choices = AnswerChoices::Instance();
    // Without a choices object the question text still shows, but no word items are added or
    // placed.
    if (!choices)
        return;
    for (uint32_t i = 0; i < m_words.Size(); ++i)
        choices->AddTextItem(m_words.At(i), 0.09f);
    // The right items go over as a pointer and a count. An empty vector passes a count of 0.
    choices->SetUp(m_shuffleItems, m_rightItems.data(), int32_t(m_rightItems.size()));
    choices->StartItemsAnimation(0, -0.9f);
    choices->PlaceStands(0, -0.04f);
    choices->PlaceTags(0, -1.0f);
}

void FarmScene::ReleaseGameData()
{
    m_words.Clear();
    m_rightItems.clear();
}

AnswerBox* FarmScene::CreateAnswerBox(int32_t)
{
    // Every position gets the same node and owner -1. The nothrow new returns null instead of
    // throwing when allocation fails.
    return new (std::nothrow) CornerBoxProp(-1, "FARM_ANSWER_LONG", GetSceneView(), false, GetPropFactory());
}

void FarmScene::AnimateSceneForQuestion(float)
{
    const int32_t step = GetSceneStep();
    OpenStep(step);
    // Steps 0 and 1 swap the windmill for the turbine. Steps 2 to 5 each change one kept prop:
    // pylons in, mast in, house out, power station in. Any later step changes nothing.
    switch (step)
    {
    case 0:
        In(0);
        In(1);
        Sync(0, 1); // the windmill turns up with its sails
        StepCue(kWindmillCue);
        Out(2);
        Out(3);
        In(6);
        break;
    case 1:
        Out(0);
        Out(1);
        StopStepCues();
        In(2);
        In(3);
        Sync(2, 3);
        StepCue(kTurbineCue);
        break;
    case 2: In(4); break;
    case 3: In(5); break;
    case 4: Out(6); break;
    case 5: In(7); break;
    default: break;
    }
    CloseStep();
}
