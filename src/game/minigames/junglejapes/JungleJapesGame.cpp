// Jungle Japes.
#include "game/minigames/junglejapes/JungleJapesGame.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <new>

#include "game/core/GameState.h"
#include "game/core/ShuffleArray.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/PropMotion.h"
#include "game/play/QuestionText.h"
#include "game/play/ResultMarker.h"
#include "kernel/qmMatrix34.h"

namespace
{
constexpr int32_t kJapesSceneValue = 10;
constexpr int32_t kJapesThemeId = 9;
constexpr int32_t kJapesNoTextId = -1;
constexpr int32_t kJapesPropSlots = 32;
constexpr int32_t kJapesLayout = 11;
constexpr float kJapesPlaceValue = 12.0f;
constexpr int32_t kJapesSwapGrade = 5;
constexpr float kJapesQuestionScale = 0.085f;
constexpr float kJapesQuestionLayout = 0.05f;
constexpr int32_t kJapesNoSound = -1;

// Scenery motions after the sky and the background: prop index and its sway style.
const int32_t kJapesSwaying[][2] = {{18, 6}, {19, 9}, {20, 7}, {21, 8}, {22, 7}, {23, 8}, {24, 6},
                                    {25, 8}, {26, 6}, {1, 7},  {2, 8},  {3, 7},  {4, 9},  {5, 6},
                                    {6, 8},  {7, 7},  {8, 9},  {9, 7},  {10, 9}, {11, 7}, {12, 9},
                                    {13, 7}, {14, 9}, {15, 7}, {16, 9}, {17, 7}};
// Frog, parrot, explorer, tiger: prop index and roaming kind.
const int32_t kJapesCreatures[4][2] = {{28, 40}, {29, 41}, {27, 42}, {30, 43}};
const char* const kJapesProps[] = {
    "FLOWER01",  "FLOWER02",  "FLOWER03",  "FLOWER04",  "FLOWER06",  "FLOWER07",  "FLOWER08",
    "FLOWER09",  "FOLIAGE01", "FOLIAGE02", "FOLIAGE03", "FOLIAGE04", "FOLIAGE05", "FOLIAGE06",
    "FOLIAGE07", "FOLIAGE08", "FOLIAGE09", "PLANT01",   "PLANT02",   "PLANT03",   "PLANT04",
    "PLANT05",   "PLANT06",   "PLANT07",   "PLANT08",   "PLANT09",   "EXPLORER"};
const char* const kJapesQuestionNodes[4] = {"Mask_01", "Mask_02", "Mask_03", "Mask_04"};

// Formats the prefix followed by a number padded to at least two digits, so ("MASK", 3) gives
// "MASK03". The 32-byte buffer cuts off anything longer.
std::string JapesNumbered(const char* prefix, int32_t k)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d", prefix, int(k));
    return name;
}
} // namespace

// Grade 2 gives 4 masks, 5 gives 6 and 9 gives 8. The result never exceeds kMasks or drops below
// kSequenceLength, which GenerateQuestion relies on when it fills its order array and takes the
// last four entries.
int32_t JungleJapesGame::MaskCountForGrade(int32_t grade)
{
    return grade <= 3 ? 4 : grade <= 6 ? 6 : 8;
}

JungleJapesGame::JungleJapesGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : MiniGame(kGameId, -1, owner, sceneContext, kJapesSceneValue, kJapesThemeId, kJapesNoTextId,
               kJapesPropSlots, kMasks)
{
}

// ReleaseGameData runs before the arrays' own Release and FreeStorage calls. That way the masks
// are detached from the question box, and the answer table entries are cleared, before the arrays
// let go.
JungleJapesGame::~JungleJapesGame()
{
    ReleaseGameData();
    m_questionMasks.Release();
    m_maskBoxes.Release();
    m_maskPlaces.FreeStorage();
}

// Motions are registered only when the slot board exists. Without one, the creature pointers keep
// their earlier values, which are null after ReleaseGameData.
void JungleJapesGame::CreateSceneProps()
{
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
    {
        board->AddPropMotion(31, 1, 0);
        board->AddPropMotion(0, 0, 0);
        for (const auto& entry : kJapesSwaying)
            board->AddPropMotion(entry[0], 0, entry[1]);
        // Each creature motion is kept in m_creatures, where AnimateSceneForQuestion picks whose
        // turn it is, and is also pushed onto the scene motions.
        for (int32_t i = 0; i < 4; ++i)
        {
            m_creatures[i] = board->AddPropMotion(kJapesCreatures[i][0], 0, kJapesCreatures[i][1]);
            SceneMotions().PushBack(m_creatures[i]);
        }
    }
    SetProp(0, "JJ_BACKGROUND");
    SetProp(31, "JJ_SKY");
    // Fills prop slots 1 to 27 in table order, so "EXPLORER" lands in slot 27, the explorer's slot
    // in kJapesCreatures. Adding or removing a name shifts every later slot.
    for (int32_t i = 0; i < int32_t(sizeof kJapesProps / sizeof kJapesProps[0]); ++i)
        SetProp(i + 1, kJapesProps[i]);
    SetProp(28, "FROG");
    SetProp(29, "PARROT");
    SetProp(30, "TIGER");

    // Masks from an earlier call are detached and deleted first, so calling this again does not
    // leave duplicates.
    DetachQuestionMasks();
    m_questionMasks.DeleteAll();
    for (int32_t k = 1; k <= kMasks; ++k)
    {
        PropInterface* mask = CreateModelProp(JapesNumbered("QUESTIONMASK_", k).c_str());
        // A mask that could not be made is still pushed as null. This keeps entry k-1 matched to
        // mask number k, and later readers skip the null entries.
        if (mask)
        {
            Matrix44 identity;
            qmMatrix44Identity(identity);
            mask->SetWorldMatrix(identity);
        }
        m_questionMasks.PushBack(mask);
    }

    // Only the child positions "JJ_Position01" onward are kept from the "JJ" model, which is
    // deleted right after. If the model cannot be made, no places are recorded.
    m_maskPlaces.Clear();
    PropInterface* places = CreateModelProp("JJ");
    for (int32_t k = 1; places && k <= kMasks; ++k)
    {
        Vec3 at = {0.0f, 0.0f, 0.0f};
        places->GetChildPositionByName(&at, JapesNumbered("JJ_Position", k).c_str());
        m_maskPlaces.PushBack(at);
    }
    delete places;
}

// Hides every question mask, and first detaches it from the question box when there is one. Null
// entries are skipped.
void JungleJapesGame::DetachQuestionMasks()
{
    AnswerBox* box = GetQuestionBox();
    for (uint32_t i = 0; i < m_questionMasks.Size(); ++i)
        if (PropInterface* mask = m_questionMasks.At(i))
        {
            if (box)
                box->Detach(mask);
            mask->Hide();
        }
}

// Clears only the table entries that still hold this game's boxes, so an entry replaced since then
// survives. The clearing happens before the delete, so the table never keeps a deleted box.
void JungleJapesGame::ForgetMaskBoxes()
{
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    for (uint32_t i = 0; i < m_maskBoxes.Size(); ++i)
        if (table && table->GetAnswerBox(int32_t(i)) == m_maskBoxes.At(i))
            table->SetAnswerBox(nullptr, int32_t(i));
    m_maskBoxes.DeleteAll();
}

void JungleJapesGame::ReleaseGameData()
{
    DetachQuestionMasks();
    m_questionMasks.DeleteAll();
    ForgetMaskBoxes();
    m_maskPlaces.Clear();
    // The motions belong to the board, so they are only forgotten here, not deleted.
    for (PropMotion*& creature : m_creatures)
        creature = nullptr;
}

AnswerBox* JungleJapesGame::CreateQuestionBox()
{
    return new (std::nothrow) QuestionBoxProp(-1, "JJ_QBox", GetSceneView(), GetPropFactory());
}

AnswerBox* JungleJapesGame::CreateStick(int32_t)
{
    return new (std::nothrow) StickProp(-1, "MASKSTICK", GetSceneView(), GetPropFactory());
}

// The scene step wraps at 4, and steps 0 to 3 follow the order of m_creatures: frog, parrot,
// explorer, tiger. For example, at step 2 the explorer enters and the other three leave. The step
// is only read and wrapped here, never advanced.
void JungleJapesGame::AnimateSceneForQuestion(float)
{
    // The creatures take turns, one a question.
    if (GetSceneStep() >= 4)
        SetSceneStep(0);
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    if (!board)
        return;
    const int32_t turn = GetSceneStep();
    for (int32_t i = 0; i < 4; ++i)
        if (i != turn)
            board->LeaveProp(m_creatures[i]);
    board->EnterProp(m_creatures[turn]);
}

void JungleJapesGame::GenerateQuestion()
{
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    choices->SetLayout(kJapesLayout);
    // Slot positions go to the choices before any items are added.
    choices->SetSlotPositions(m_maskPlaces, kJapesPlaceValue);

    // The grade is clamped to 0..10 before it picks the mask count.
    int32_t g = GameState::Instance()->GetRandomGrade();
    g = g < 0 ? 0 : g > 10 ? 10 : g;
    m_grade = g;
    m_maskCount = MaskCountForGrade(g);

    // The masks in play shuffled; the last four are asked.
    int32_t order[kMasks];
    for (int32_t k = 0; k < m_maskCount; ++k)
        order[k] = k;
    ShuffleArray(order, m_maskCount, 2 * m_maskCount);
    m_sequence.clear();
    // With 6 masks in play, entries 2 to 5 of the shuffled order become the sequence: four
    // distinct 0-based mask numbers below 6.
    for (int32_t k = m_maskCount - kSequenceLength; k < m_maskCount; ++k)
        m_sequence.push_back(order[k]);

    choices->SetMode(kAnswerModePopUp);
    choices->SetFoundStyle(kFoundStyleShake);
    if (ResultMarker* marker = ResultMarker::Instance())
        marker->SetPlacement(-1, 0.0f);

    ForgetMaskBoxes();
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    // Each mask number gets two boxes with the same name. One is shown and added to the choices as
    // a model item. The other is kept in m_maskBoxes and registered in the answer table at index
    // k.
    for (int32_t k = 0; k < m_maskCount; ++k)
    {
        const std::string name = JapesNumbered("MASK", k + 1);
        AnswerBox* mask =
            new (std::nothrow) CornerBoxProp(-1, name.c_str(), GetSceneView(), false, GetPropFactory());
        if (mask)
        {
            mask->Show();
            choices->AddModelItem(mask, kJapesNoSound, true);
        }
        AnswerBox* box =
            new (std::nothrow) CornerBoxProp(-1, name.c_str(), GetSceneView(), false, GetPropFactory());
        m_maskBoxes.PushBack(box);
        if (table)
            table->SetAnswerBox(box, k);
    }
    // The expected answers are set only when every mask was added; if an allocation failed, the
    // sequence is not handed to the choices.
    if (choices->GetItemCount() == m_maskCount)
        choices->SetUp(true, m_sequence.data(), int32_t(m_sequence.size()));
    // Set after the expected answers, which switch swapping off.
    if (g >= kJapesSwapGrade)
        choices->EnableSwap();

    DetachQuestionMasks();
    SetQuestionTextById(kTextId, kJapesQuestionScale, kJapesQuestionLayout);
    if (QuestionText* text = QuestionText::Instance())
        text->SetSpeed(1.0f);
    AnswerBox* box = GetQuestionBox();
    // Sequence entries are 0-based, so mask number 3 uses the prop "QUESTIONMASK_04". The i-th
    // asked mask goes to the i-th node, so the row on the box follows the answer order.
    for (int32_t i = 0; i < kSequenceLength && i < int32_t(m_sequence.size()); ++i)
        if (PropInterface* mask = m_questionMasks.At(uint32_t(m_sequence[size_t(i)])))
        {
            if (box)
                box->AttachToNamedNode(mask, kJapesQuestionNodes[i]);
            mask->Show();
        }
}

GameComponent* CreateJungleJapesGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) JungleJapesGame(owner, sceneContext);
}
