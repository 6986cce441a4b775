// The Face Facts game.
#include "game/minigames/facefacts/FaceFactsGame.h"

#include <cmath>
#include <new>
#include <utility>

#include "game/core/GameState.h"
#include "game/minigames/facefacts/FacePart.h"
#include "game/minigames/shared/BoardEntry.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/play/AnswerObjectTable.h"
#include "game/core/GameMaths.h"
#include "game/core/GameRandom.h"
#include "game/play/QuestionText.h"
#include "game/play/RoundState.h"

namespace
{
constexpr int32_t kFaceFactsNoTextId = -1;
constexpr int32_t kFaceFactsSceneValue = 10;
// Passed to ComicBookScene as its position count; it matches the 12 cells of the largest grid, 4
// rows by 3 columns.
constexpr int32_t kFaceFactsPositions = 12;
// These are game-specific round states, used by UpdateGameState and UpdateNextQuestion. Show
// covers a face dropping in, waiting and flying out. Start lasts one frame before the intro.
// NextFace waits for the old face to leave.
constexpr int32_t kFaceFactsStateShow = 9;
constexpr int32_t kFaceFactsStateStart = 10;
constexpr int32_t kFaceFactsStateNextFace = 11;
// Part number of the background, the last of the 17 part models. Parts 0..15 are four variants
// each of head, eyes, nose and mouth, numbered kind x 4 + variant.
constexpr int32_t kFaceFactsBackground = 16;
constexpr float kFaceFactsTextScale = 0.1f;
constexpr float kFaceFactsTextSwing = 0.05f;
constexpr float kFaceFactsAnswerScale = 0.045f;
constexpr float kFaceFactsWobble = 2.5f; // degrees
// Seconds a face stays shown, indexed by difficulty index 0..4 (clamped in BuildFace); human faces
// get one second more.
const float kFaceFactsShowSeconds[5] = {3.0f, 2.5f, 1.5f, 1.0f, 1.0f};

// Each entry is rows, columns, keepRows, layout. Configurations come in pairs of the same size,
// and the odd one of each pair has keepRows 0, which lets GenerateQuestion swap cells between
// rows.
const FaceFactsGrid kFaceFactsGrids[8] = {{2, 2, 1, 7}, {2, 2, 0, 7}, {3, 2, 1, 8},  {3, 2, 0, 8},
                                          {3, 3, 1, 9}, {3, 3, 0, 9}, {4, 3, 1, 10}, {4, 3, 0, 10}};
// Asked part kinds (0 head, 1 eyes, 2 nose, 3 mouth) by rows 2, 3, 4.
const int32_t kFaceFactsAsked[3][4] = {{1, 3, -1, -1}, {1, 2, 3, -1}, {0, 1, 2, 3}};

// Model stems are indexed by part / 4; the robot head stem pairs with the human hair stem.
const char* const kFaceFactsRobotKinds[4] = {"ROBOTHEAD", "ROBOTEYES", "ROBOTNOSE", "ROBOTMOUTH"};
const char* const kFaceFactsHumanKinds[4] = {"HUMANHAIR", "HUMANEYES", "HUMANNOSE", "HUMANMOUTH"};
const char* const kFaceFactsRobotPictures[4] = {"RobotAnswerHead", "RobotAnswerEyes", "RobotAnswerNose",
                                                "RobotAnswerMouth"};
const char* const kFaceFactsHumanPictures[4] = {"HumanAnswerHair", "HumanAnswerEyes", "HumanAnswerNose",
                                                "HumanAnswerMouth"};

// The round state view may be null, and every caller checks for that.
RoundState* FaceFactsRound()
{
    return RoundState::View(RoundState::Instance());
}

// Pads to two digits: ("HUMANEYES", 3) gives "HUMANEYES03", while numbers of 10 and above get no
// padding.
std::string FaceFactsNumbered(const char* stem, int32_t n)
{
    return std::string(stem) + (n < 10 ? "0" : "") + std::to_string(n);
}
} // namespace

FaceFactsGrid FaceFactsConfiguration(int32_t k)
{
    // Out-of-range k is clamped, so -3 gives configuration 0 and 9 gives 7.
    return kFaceFactsGrids[k < 0 ? 0 : k > 7 ? 7 : k];
}

// Higher grades move the draw toward larger grids by folding the high end of a range onto a cap.
// At grade 2 a draw of 0 to 5 keeps 0 and 1 and turns 2 to 5 into 2, so configuration 2 is the
// likeliest. At grade 3 a draw of 3 becomes 2, and 4 to 7 become 3.
int32_t DrawFaceFactsConfiguration(int32_t grade)
{
    switch (grade < 0 ? 0 : grade)
    {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
    {
        const int32_t r = int32_t(RandomBelow(6));
        return r < 2 ? r : 2;
    }
    case 3:
    {
        const int32_t r = int32_t(RandomBelow(8));
        return r <= 2 ? r : r == 3 ? 2 : 3;
    }
    case 4:
    {
        // Draws above 3 fold onto 4 here, and at grade 5 draws above 5 fold onto 5.
        const int32_t r = RandomInRange(2, 6);
        return r <= 3 ? r : 4;
    }
    case 5:
    {
        const int32_t r = RandomInRange(3, 7);
        return r <= 5 ? r : 5;
    }
    case 6:
        return RandomInRange(4, 6);
    case 7:
        return RandomInRange(5, 7);
    // Grades 8 and above share this case.
    default:
        return RandomInRange(6, 7);
    }
}

std::string FaceFactsPartModel(int32_t faceKind, int32_t part)
{
    // part / 4 picks the kind stem and part % 4 + 1 the model number, so part 9 of a human face
    // gives "HUMANNOSE02".
    if (part < 0 || part > kFaceFactsBackground)
        return std::string();
    if (part == kFaceFactsBackground)
        return faceKind == 0 ? "ROBOT_BACKGROUND" : "HUMAN_BACKGROUND";
    const char* const* stems = faceKind == 0 ? kFaceFactsRobotKinds : kFaceFactsHumanKinds;
    return FaceFactsNumbered(stems[part / 4], part % 4 + 1);
}

std::string FaceFactsPictureModel(int32_t faceKind, int32_t part)
{
    // The background (16) has no answer picture, so only parts 0..15 name one, numbered the same
    // way as the part models.
    if (part < 0 || part >= kFaceFactsBackground)
        return std::string();
    const char* const* stems = faceKind == 0 ? kFaceFactsRobotPictures : kFaceFactsHumanPictures;
    return FaceFactsNumbered(stems[part / 4], part % 4 + 1);
}

FaceFactsGame::FaceFactsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : ComicBookScene(kGameId, -1, owner, sceneContext, kFaceFactsSceneValue, kFaceFactsNoTextId,
                     kFaceFactsPositions)
{
}

FaceFactsGame::~FaceFactsGame()
{
    // Table entries that still point at the pictures are cleared before m_answerPictures is
    // released, and the overlays go before either array.
    ClearOverlays();
    ForgetPictures();
    m_answerPictures.Release();
    m_expectedCells.FreeStorage();
}

void FaceFactsGame::ForgetPictures()
{
    // Compares every table slot with every picture and empties the matching slots; with no table
    // there is nothing to clear.
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    if (!table)
        return;
    for (int32_t i = 0; i < kMaxItemPositions; ++i)
        for (uint32_t p = 0; p < m_answerPictures.Size(); ++p)
            if (table->GetAnswerBox(i) == m_answerPictures.At(p))
                table->SetAnswerBox(nullptr, i);
}

void FaceFactsGame::ReleaseGameData()
{
    // Same order as the destructor, except that the pictures are deleted here.
    ClearOverlays();
    ForgetPictures();
    m_answerPictures.DeleteAll();
    m_expectedCells.FreeStorage();
}

void FaceFactsGame::CreateSceneProps()
{
    ClearOverlays();
    ClearExtraProps();
    ComicBookScene::CreateSceneProps();
    // Difficulty 0 always gives a robot face (0); above it, a human face (1) comes with chance one
    // half.
    m_faceKind = GameState::Instance()->GetDifficulty() > 0 && RandomChance(0.5f) ? 1 : 0;
    // The first 17 extra props are the part models in part order, so extra prop n is part n's
    // model. BuildFace keeps these and adds its own models after them.
    for (int32_t part = 0; part < kFaceFactsPartModels; ++part)
        ExtraProps().PushBack(CreateModelProp(FaceFactsPartModel(m_faceKind, part).c_str()));
    // Old pictures leave the table before they are deleted. The 16 new ones are stored at their
    // part numbers, which GenerateQuestion uses as picture indices.
    ForgetPictures();
    m_answerPictures.DeleteAll();
    for (int32_t part = 0; part < kFaceFactsBackground; ++part)
        m_answerPictures.PushBack(new (std::nothrow) CornerBoxProp(
            -1, FaceFactsPictureModel(m_faceKind, part).c_str(), GetSceneView(), false, GetPropFactory()));
}

AnswerBox* FaceFactsGame::CreateStick(int32_t)
{
    return CreateStickProp();
}

AnswerBox* FaceFactsGame::CreateQuestionBox()
{
    return CreateNamedQuestionBox("EMPTYQUESTIONBOX01");
}

FacePart* FaceFactsGame::GetPart(int32_t i)
{
    // Overlays are cast to FacePart; BuildFace is the code here that fills them, and it adds only
    // FaceParts.
    if (i < 0 || uint32_t(i) >= Overlays().Size())
        return nullptr;
    return static_cast<FacePart*>(Overlays().At(uint32_t(i)));
}

int32_t FaceFactsGame::GetCellPartNumber(int32_t cell) const
{
    // Only cells of the current grid answer; m_cellNumber is filled by GenerateQuestion.
    return cell >= 0 && cell < m_rows * m_columns && cell < kFaceFactsMaxCells ? m_cellNumber[cell] : -1;
}

void FaceFactsGame::BuildFace()
{
    GameState* state = GameState::Instance();
    int32_t d = state->GetDifficultyIndex();
    d = d < 0 ? 0 : d > 4 ? 4 : d;
    // For example, difficulty index 2 on a human face gives 1.5 + 1 = 2.5 seconds. The parts hold
    // a pointer to m_showTime, so they read this value on every update.
    m_showTime = kFaceFactsShowSeconds[d] + (m_faceKind == 1 ? 1.0f : 0.0f);

    const int32_t g = state->GetRandomGrade();
    m_configuration = DrawFaceFactsConfiguration(g < 0 ? 0 : g);
    const FaceFactsGrid grid = FaceFactsConfiguration(m_configuration);
    m_rows = grid.rows;
    m_columns = grid.columns;
    // Human faces always keep rows, so their cells are shuffled only within rows.
    m_keepRows = m_faceKind == 1 ? 1 : grid.keepRows;

    // One variant of each kind: head 0..3, eyes 4..7, nose 8..11, mouth 12..15.
    m_chosenParts[0] = int32_t(RandomBelow(4));
    m_chosenParts[1] = 4 + int32_t(RandomBelow(4));
    m_chosenParts[2] = 8 + int32_t(RandomBelow(4));
    m_chosenParts[3] = 12 + int32_t(RandomBelow(4));

    // The previous face's parts and their models go.
    ClearOverlays();
    OwningArray<PropInterface>& models = ExtraProps();
    // Deletes, from the end, the models the previous BuildFace added. With 21 extra props, indices
    // 20 down to 17 go, and the 17 part models from CreateSceneProps stay.
    for (uint32_t i = models.Size(); i-- > uint32_t(kFaceFactsPartModels);)
    {
        DeleteOwnedElement(&models.At(i));
        models.EraseAt(i);
    }
    // Kinds 0..3 take the chosen parts and kind 4 the background, so the overlays run head, eyes,
    // nose (when built), mouth, background.
    for (int32_t kind = 0; kind < 5; ++kind)
    {
        if (kind == 2 && m_rows == 2)
            continue; // the smallest grids have no nose
        const int32_t part = kind == 4 ? kFaceFactsBackground : m_chosenParts[kind];
        // The part's index is the extra-prop index its model gets on the next push, which
        // FacePart::Draw uses to find the model. A failed allocation skips the model too, keeping
        // the two in step.
        FacePart* actor = new (std::nothrow) FacePart(this, int32_t(models.Size()), &m_showTime);
        if (!actor)
            continue;
        // At time 0 the drop places the part at its top, out of view, instead of its constructed
        // position.
        actor->Update(0.0f);
        models.PushBack(CreateModelProp(FaceFactsPartModel(m_faceKind, part).c_str()));
        Overlays().PushBack(actor);
    }
    // The background is the last overlay; if no part was made this is -1, and GetPart returns null
    // for it.
    m_backgroundIndex = int32_t(Overlays().Size()) - 1;
}

void FaceFactsGame::GenerateQuestion()
{
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    choices->SetMode(kAnswerModeAnyOrder);
    choices->SetFoundStyle(kFoundStyleDepart);

    // Clamped so rows x columns stays within the 12 cells.
    const int32_t rows = m_rows < 2 ? 2 : m_rows > 4 ? 4 : m_rows;
    const int32_t columns = m_columns < 2 ? 2 : m_columns > 3 ? 3 : m_columns;
    // Each row's first cell holds the chosen part of the asked kind; the other cells get different
    // variants of that same kind.
    const int32_t* asked = kFaceFactsAsked[rows - 2];
    int32_t grid[kFaceFactsMaxCells];
    for (int32_t r = 0; r < rows; ++r)
    {
        grid[r * columns] = m_chosenParts[asked[r]];
        // base makes 4 * r + base the first part of the row's kind. With 4 rows, row r is kind r.
        // With 3 rows, base 4 gives eyes, nose, mouth. With 2 rows, row 0 gets 4 (eyes) and row 1
        // gets 4 + 8 = 12 (mouth), matching kFaceFactsAsked.
        const int32_t base = rows == 4 ? 0 : rows == 2 && r == 1 ? 8 : 4;
        for (int32_t c = 1; c < columns; ++c)
        {
            // Redraws until the cell differs from every earlier cell in the row, including the
            // right answer in column 0.
            bool repeated = true;
            while (repeated)
            {
                grid[r * columns + c] = RandomInRange(0, 3) + 4 * r + base;
                repeated = false;
                for (int32_t e = 0; e < c; ++e)
                    repeated = repeated || grid[r * columns + e] == grid[r * columns + c];
            }
        }
        // m_cellPart maps a cell to the overlay index of its face part. With 4 rows, overlays 0..3
        // are head to mouth, so row r. With 3 rows, the head is overlay 0 and the asked rows start
        // at 1. With 2 rows, the nose is not built, so eyes and mouth are overlays 1 and 2, again
        // r + 1.
        for (int32_t c = 0; c < columns; ++c)
            m_cellPart[r * columns + c] = rows == 4 ? r : r + 1;
    }
    // Five rounds of random swaps within each row; grid and m_cellPart move together so each cell
    // keeps its part.
    for (int32_t n = 0; n < 5; ++n)
        for (int32_t r = 0; r < rows; ++r)
        {
            const int32_t a = r * columns + int32_t(RandomBelow(uint32_t(columns)));
            const int32_t b = r * columns + int32_t(RandomBelow(uint32_t(columns)));
            std::swap(grid[a], grid[b]);
            std::swap(m_cellPart[a], m_cellPart[b]);
        }
    // With keepRows 0, five more swaps between any two cells can move parts across rows.
    if (m_keepRows == 0)
        for (int32_t n = 0; n < 5; ++n)
        {
            const int32_t ar = int32_t(RandomBelow(uint32_t(rows)));
            const int32_t ac = int32_t(RandomBelow(uint32_t(columns)));
            const int32_t br = int32_t(RandomBelow(uint32_t(rows)));
            const int32_t bc = int32_t(RandomBelow(uint32_t(columns)));
            std::swap(grid[ar * columns + ac], grid[br * columns + bc]);
            std::swap(m_cellPart[ar * columns + ac], m_cellPart[br * columns + bc]);
        }
    m_expectedCells.Clear();
    // Each row draws only from its own kind and is distinct within itself, so exactly one cell
    // holds each chosen part; that cell's index is the expected answer.
    for (int32_t k = 0; k < rows; ++k)
    {
        int32_t cell = 0;
        for (int32_t i = 0; i < rows * columns; ++i)
            if (grid[i] == m_chosenParts[asked[k]])
                cell = i;
        m_expectedCells.PushBack(cell);
    }

    // All pictures are hidden, then table slot i gets the picture for the part in cell i, the
    // picture index being the part number.
    for (uint32_t p = 0; p < m_answerPictures.Size(); ++p)
        if (m_answerPictures.At(p))
            m_answerPictures.At(p)->Hide();
    AnswerObjectTable* table = AnswerObjectTable::Instance();
    for (int32_t i = 0; i < rows * columns; ++i)
    {
        m_cellNumber[i] = grid[i];
        if (table && uint32_t(grid[i]) < m_answerPictures.Size())
            table->SetAnswerBox(m_answerPictures.At(uint32_t(grid[i])), i);
    }

    // Items carry empty text, one per cell, and the expected cells may be found in any order.
    choices->SetLayout(FaceFactsConfiguration(m_configuration).layout);
    SetQuestionText(std::u16string(), kFaceFactsTextScale, kFaceFactsTextSwing);
    for (int32_t i = 0; i < rows * columns; ++i)
        choices->AddTextItem(std::u16string(), kFaceFactsAnswerScale);
    choices->SetUp(false, m_expectedCells.Data(), int32_t(m_expectedCells.Size()));
    choices->StartItemsAnimation(0, 0.0f);
    choices->PlaceStands(0, 0.0f);
    choices->PlaceTags(0, -0.5f);
}

int32_t FaceFactsGame::Update(float dt)
{
    const int32_t finished = ComicBookScene::Update(dt);
    // Every part gets the same turn of 2.5 x sin(t) degrees, so the face swings up to 2.5 degrees
    // each way. FacePart::Update zeroes the turn, so this value holds only until a part's next
    // update.
    m_wobbleTime += dt;
    const float turn = kFaceFactsWobble * float(std::sin(double(m_wobbleTime)));
    for (int32_t i = 0; i < GetPartCount(); ++i)
        GetPart(i)->SetTurn(turn);
    return finished;
}

void FaceFactsGame::UpdateParts(float dt)
{
    for (int32_t i = 0; i < GetPartCount(); ++i)
        GetPart(i)->Update(dt);
}

bool FaceFactsGame::AllPartsGone()
{
    // With no parts this returns true.
    for (int32_t i = 0; i < GetPartCount(); ++i)
        if (GetPart(i)->GetState() != kFacePartGone)
            return false;
    return true;
}

void FaceFactsGame::SyncLeftParts()
{
    // Parts resting on the left copy part 0's clock so they move in step with it; with no parts
    // nothing happens.
    FacePart* first = GetPart(0);
    if (!first)
        return;
    for (int32_t i = 0; i < GetPartCount(); ++i)
        if (GetPart(i)->GetState() == kFacePartOnLeft)
            GetPart(i)->TakeTimes(*first);
}

void FaceFactsGame::BringBackPickedParts()
{
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    bool any = false;
    // Each cell whose item is departing has its part dropped back on the left. Only gone parts are
    // sent back, so later frames don't restart a part already dropping.
    for (int32_t cell = 0; cell < choices->GetItemCount() && cell < kFaceFactsMaxCells; ++cell)
    {
        if (choices->GetItemState(cell) != kAnswerItemDeparting)
            continue;
        any = true;
        FacePart* part = GetPart(m_cellPart[cell]);
        if (part && part->GetState() == kFacePartGone)
            part->SendBack(kFacePartDroppingLeft);
    }
    // The background comes back with the first departing item, and is not sent again once it is no
    // longer gone.
    FacePart* background = GetPart(m_backgroundIndex);
    if (any && background && background->GetState() == kFacePartGone)
        background->SendBack(kFacePartDroppingLeft);
}

void FaceFactsGame::UpdateAnswering(float dt)
{
    ComicBookScene::UpdateAnswering(dt);
    SyncLeftParts();
    BringBackPickedParts();
    UpdateParts(dt);
}

void FaceFactsGame::UpdateResult(float dt)
{
    ComicBookScene::UpdateResult(dt);
    BringBackPickedParts();
    UpdateParts(dt);
}

void FaceFactsGame::UpdateReveal(float dt)
{
    ComicBookScene::UpdateReveal(dt);
    // Every part still gone drops back, completing the face on the left.
    for (int32_t i = 0; i < GetPartCount(); ++i)
        if (GetPart(i)->GetState() == kFacePartGone)
            GetPart(i)->SendBack(kFacePartDroppingLeft);
    SyncLeftParts();
    UpdateParts(dt);
}

void FaceFactsGame::UpdateClearing(float dt)
{
    ComicBookScene::UpdateClearing(dt);
    UpdateParts(dt);
}

void FaceFactsGame::UpdateLevelEnd(float dt)
{
    ComicBookScene::UpdateLevelEnd(dt);
    UpdateParts(dt);
}

void FaceFactsGame::UpdateNextQuestion(float dt)
{
    ComicBookScene::UpdateNextQuestion(dt);
    RoundState* round = FaceFactsRound();
    // At intro or level end, every remaining part flies out. At intro the state becomes NextFace,
    // so UpdateGameState waits for the parts before building the next face.
    if (round && (round->state == kSceneIntro || round->state == kSceneLevelEnd))
    {
        for (int32_t i = 0; i < GetPartCount(); ++i)
            if (GetPart(i)->GetState() != kFacePartGone)
                GetPart(i)->SendBack(kFacePartFlyingLeft);
        // The next face is built once this one has gone; the state is set without entering it.
        if (round->state == kSceneIntro)
            round->state = kFaceFactsStateNextFace;
    }
    UpdateParts(dt);
}

void FaceFactsGame::UpdateGameState(float dt)
{
    RoundState* round = FaceFactsRound();
    if (!round)
        return;
    ResetQuestionClock();
    switch (round->state)
    {
    case kScenePropsEntering:
        EnterBoardPropsExcept(*round, SceneMotions().Data(), int32_t(SceneMotions().Size()));
        if (BoardPropsInPlaceBut(SceneMotions().Size()))
        {
            // The face is built only once the board props are in place.
            BuildFace();
            SetState(kFaceFactsStateShow);
        }
        break;
    case kFaceFactsStateShow:
        // entered is zeroed on every frame of the show.
        round->entered = 0;
        // Every part is gone once the face has dropped, been shown and flown out. Then the head
        // drops back on the left unless the grid has 4 rows, where the head is asked; the
        // background drops back in every case.
        if (AllPartsGone())
        {
            SetState(kFaceFactsStateStart);
            FacePart* head = GetPart(0);
            if (m_rows < 4 && head)
                head->SendBack(kFacePartDroppingLeft);
            if (FacePart* background = GetPart(m_backgroundIndex))
                background->SendBack(kFacePartDroppingLeft);
        }
        break;
    case kFaceFactsStateStart:
        // Start lasts a single frame before the intro state.
        SetState(kSceneIntro);
        break;
    case kFaceFactsStateNextFace:
        if (AllPartsGone())
        {
            ClearOverlays();
            BuildFace();
            SetState(kFaceFactsStateShow);
        }
        break;
    default:
        break;
    }
    // Parts move in every state, including those not handled above.
    UpdateParts(dt);
}

GameComponent* CreateFaceFactsGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) FaceFactsGame(owner, sceneContext);
}
