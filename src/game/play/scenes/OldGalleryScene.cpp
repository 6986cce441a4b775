// The old gallery scene.
#include "game/play/scenes/OldGalleryScene.h"

#include <cstdio>

#include "game/play/AnswerChoices.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameRandom.h"

namespace
{
// Fourteen names, one per slot. The scenery names run backwards, with D at slot 10 and A at 13.
const char* const kOldGallerySlotNames[OldGalleryScene::kPropSlots] = {
    "OGStatue_01",    "OGStatue_02",    "OGStatue_03", "OGStatue_04", "OGMouse",     "OGCat",       "OGGuard01",
    "OGGuard02",      "OGCatburglar01", "OGCatburglar02", "OGScenery_D", "OGScenery_C", "OGScenery_B", "OGScenery_A",
};
// Statues 0-3, mouse 4, cat 5, guards 6-7, cat burglars 8-9.
const SceneMotionSpec kOldGalleryKept[] = {{0, 2, 0}, {1, 3, 0}, {2, 2, 0},  {3, 3, 0}, {4, 0, 32},
                                 {5, 0, 32}, {6, 3, 0}, {7, 0, 37}, {8, 2, 0}, {9, 0, 39}};
const SceneMotionSpec kOldGalleryNotKept[] = {{10, 0, 0}, {11, 1, 0}, {12, 0, 0}, {13, 1, 0}};
// Styles set on the mouse and cat motions. 32 is also the style both start with in
// kOldGalleryKept.
constexpr int32_t kStyleWalkLeft = 32;
constexpr int32_t kStyleRunLeft = 31;
constexpr char16_t kFirstOperatorGlyph = 0x4008;
} // namespace

OldGalleryScene::OldGalleryScene(int32_t gameId, int32_t propOwnerId, MusicChooser* cueTarget,
                                 ScreenViewInterface* sceneView, int32_t value5, const int32_t& value7,
                                 int32_t itemPositionCount)
    : SectorScene("OldGalleryScene", gameId, propOwnerId, cueTarget, sceneView, value5, kSceneCue, value7,
                  kPropSlots, itemPositionCount)
{
}

void OldGalleryScene::CreateSceneProps()
{
    SetProps(0, kOldGallerySlotNames, kPropSlots);
    AddMotions(kOldGalleryKept, 10, true);
    AddMotions(kOldGalleryNotKept, 4, false);
}

// Folds any step into 0..5 as a true modulo 6: 6 gives 0, 13 gives 1 and −7 gives 5. Plain % would
// give negative results for negative steps.
int32_t OldGalleryScene::CycleStep(int32_t step)
{
    if (step < 0)
        return 5 - (-(step + 1)) % 6; // -1 is 5, -6 is 0
    if (step > 5)
        return (step - 6) % 6;
    return step;
}

void OldGalleryScene::AnimateSceneForQuestion(float)
{
    const int32_t step = CycleStep(GetSceneStep());
    // The folded step is written back, so the stored step never leaves 0..5.
    SetSceneStep(step);
    OpenStep(step);
    // The statues alternate every question: even steps show 0 and 3, odd steps show 1 and 2.
    Moves(step % 2 == 0 ? "in 0 3, out 1 2" : "out 0 3, in 1 2");
    PropMotion* mouse = GetSceneMotion(4);
    PropMotion* cat = GetSceneMotion(5);
    // Step 0: the mouse walks in while guard 7 and burglar 9 leave. Step 1: the cat takes the
    // mouse's place. Steps 2 and 3: guard 6, then burglar 8. Step 4: mouse and cat run in. Step 5:
    // 7 and 9 come back and the pair walks out.
    switch (step)
    {
    case 0:
        In(4);
        // Either motion may be null, so each style change is guarded.
        if (mouse)
            mouse->SetStyle(kStyleWalkLeft);
        Moves("out 7 9");
        break;
    case 1:
        Out(4);
        In(5);
        if (cat)
            cat->SetStyle(kStyleWalkLeft);
        break;
    case 2: Moves("out 5, in 6"); break;
    case 3: Moves("out 6, in 8"); break;
    case 4:
        Moves("out 8, in 4 5");
        if (mouse)
            mouse->SetStyle(kStyleRunLeft);
        if (cat)
            cat->SetStyle(kStyleRunLeft);
        break;
    case 5:
        Moves("in 7 9");
        // Burglar 9's motion is restyled by the board right after it is sent in, and only when a
        // board exists.
        if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
            board->RestylePropMotion(GetSceneMotion(9));
        Moves("out 5 4");
        if (mouse)
            mouse->SetStyle(kStyleWalkLeft);
        if (cat)
            cat->SetStyle(kStyleWalkLeft);
        break;
    default: break;
    }
    CloseStep();
}

void OldGalleryScene::SetPlacementOffsets()
{
    // Offsets are applied only when a choices object exists.
    if (AnswerChoices* choices = AnswerChoices::Instance())
    {
        choices->PlaceStands(0, -0.01f);
        choices->PlaceTags(0, 0.2f);
        choices->StartItemsAnimation(0, 0.1f);
    }
}

char16_t OldGalleryScene::RandomOperatorGlyph()
{
    // Adds RandomBelow(3) to the first operator code, picking from the three consecutive codes
    // that IsOperatorGlyph accepts.
    return char16_t(kFirstOperatorGlyph + RandomBelow(3));
}

bool OldGalleryScene::IsOperatorGlyph(char16_t code)
{
    // Accepts exactly kFirstOperatorGlyph and the two codes after it.
    return code >= kFirstOperatorGlyph && code <= kFirstOperatorGlyph + 2;
}

AnswerBox* OldGalleryScene::CreateAnswerBox(int32_t position)
{
    char name[24];
    // The number is position + 1 after a literal "0": position 0 gives "OGAnswerbox01", but
    // position 9 gives "OGAnswerbox010". The 24-byte buffer holds the 12-character prefix plus any
    // int.
    std::snprintf(name, sizeof name, "OGAnswerbox0%d", int(position + 1));
    return MakeCornerBox(-1, name);
}

AnswerBox* OldGalleryScene::CreateStick(int32_t position)
{
    char name[24];
    // Named the same way as the answer boxes: position 0 gives "OGStick01".
    std::snprintf(name, sizeof name, "OGStick0%d", int(position + 1));
    return MakeStick(-1, name);
}

AnswerBox* OldGalleryScene::CreateQuestionBox()
{
    return MakeQuestionBox(-1, "OGQuestionBox00");
}
