// The Zoo Capers game.
#include "game/core/PlayModes.h"
#include "game/minigames/zoocapers/ZooCapersGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/minigames/shared/BoardEntry.h"
#include "game/minigames/zoocapers/ParadeAnimal.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/GamePlayer.h"
#include "game/core/GameRandom.h"
#include "game/data/GameTextTables.h"
#include "game/data/NumberText.h"
#include "game/play/QuestionText.h"
#include "game/play/RoundState.h"
#include "game/core/WStringList.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kZooNoTextId = -1;
constexpr int32_t kZooSceneValue = 10;
constexpr int32_t kZooPositions = 4;
// Matches the elephant's place in kZooKindInfo; DrawZooParade never lets two elephants walk side
// by side.
constexpr int32_t kZooElephant = 2;
constexpr float kZooTextScale = 0.1f;
constexpr float kZooTextSwing = 0.05f;
constexpr float kZooAnswerScale = 0.1f;
constexpr int32_t kZooStateParade = 9;
constexpr int32_t kZooStateCount = 10;
// A question is drawn again when it was asked already; this many draws means something is wrong.
constexpr int32_t kZooMaxDraws = 10000;

constexpr int32_t kZooPositionText = 469;
constexpr int32_t kZooFirstPlaceText = 470;
constexpr int32_t kZooLastPlaceText = 479;
constexpr int32_t kZooBeforeText = 480;
constexpr int32_t kZooAfterText = 481;
constexpr int32_t kZooCountText = 489;

// Indexed by kind: model name, text ids of the singular and plural names, and the sound of its
// picture answer.
struct ZooKindInfo
{
    const char* model;
    int32_t nameText, pluralText, sound;
};
const ZooKindInfo kZooKindInfo[kZooKinds] = {
    {"ZCBALL01", 484, 492, 89},  {"ZCMONKEY01", 482, 490, 92}, {"ZCELEPHANT01", 485, 493, 90},
    {"ZCSNAKE01", 488, 496, 94}, {"ZCLION01", 486, 494, 91},   {"ZCALLIGATOR01", 483, 491, 88},
    {"ZCPANDA01", 487, 495, 93},
};

// Animals and kinds (from..to) by difficulty index.
const int32_t kZooParadeRows[5][4] = {{3, 3, 3, 3}, {4, 4, 3, 4}, {4, 5, 3, 5}, {6, 7, 4, 5}, {6, 7, 4, 5}};

// Board entries: scene prop, direction, motion style; the lava (third) is the scene's own.
const int32_t kZooBoardEntries[][3] = {{0, 1, 0},  {2, 0, 0},  {1, 0, 20}, {3, 1, 1},  {4, 0, 0},
                                       {5, 0, 0},  {6, 0, 9},  {7, 0, 9},  {8, 0, 0},  {9, 0, 0},
                                       {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0}, {14, 0, 0}};
// Index of the lava in kZooBoardEntries; its motion is the only one kept in SceneMotions.
constexpr int32_t kZooLavaEntry = 2;
const char* const kZooSceneNames[10] = {"ZCSKY01",  "ZCLAVA01", "ZCVOLCANO01", "ZCCLOUD01", "ZCHILL02",
                                        "ZCHILL01", "ZCTREE01", "ZCTREE02",    "ZCBUSH01",  "ZCBUSH02"};
const char* const kZooGrassNames[5] = {"ZCGRASS01", "ZCGRASS02", "ZCGRASS03", "ZCGRASS04", "ZCGRASS05"};

RoundState* ZooRound()
{
    return RoundState::View(RoundState::Instance());
}

std::u16string ZooText(int32_t id)
{
    GameTextTables* tables = GameTextTables::Instance();
    // Empty text when no text tables exist.
    return tables ? tables->GetText(uint32_t(id)) : std::u16string();
}

// A picture answer that keeps the animal's name for the question log; the name is never drawn.
class ZooPictureItem : public AnswerItem
{
  public:
    ZooPictureItem(AnswerBox* prop, int32_t sound, const std::u16string& name) : AnswerItem(prop, sound)
    {
        // The name goes into the item's text only, which the question log reads.
        m_text = name;
    }
};
} // namespace

int32_t DrawZooParade(int32_t difficultyIndex, int32_t parade[kZooMaxParade])
{
    // Clamped so it always indexes one of the five parade rows.
    const int32_t d = difficultyIndex < 0 ? 0 : difficultyIndex > 4 ? 4 : difficultyIndex;
    const int32_t* row = kZooParadeRows[d];
    const int32_t n = RandomInRange(row[0], row[1]);
    const int32_t drawnKinds = RandomInRange(row[2], row[3]);
    // The wanted kinds are capped at the parade's length so the draw can succeed: at difficulty 2,
    // n = 4 with 5 kinds drawn asks for all four animals to differ.
    const int32_t k = drawnKinds < n ? drawnKinds : n;
    // Draws whole parades until one has at least k distinct kinds and no two adjacent elephants;
    // unused slots stay kZooNoAnimal, so GetParadeLength stops at n.
    for (;;)
    {
        for (int32_t i = 0; i < kZooMaxParade; ++i)
            parade[i] = kZooNoAnimal;
        bool seen[kZooKinds] = {};
        int32_t kinds = 0;
        bool elephants = false;
        for (int32_t i = 0; i < n; ++i)
        {
            parade[i] = int32_t(RandomBelow(kZooKinds));
            if (!seen[parade[i]])
                ++kinds;
            seen[parade[i]] = true;
            if (i > 0 && parade[i] == kZooElephant && parade[i - 1] == kZooElephant)
                elephants = true;
        }
        if (kinds >= k && !elephants)
            return n;
    }
}

ZooCapersGame::ZooCapersGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : MiniGame(kGameId, -1, owner, sceneContext, kZooSceneValue, kThemeId, kZooNoTextId, kSceneProps,
               kZooPositions)
{
    // An empty parade, so GetParadeLength is 0 before the first draw.
    for (int32_t& kind : m_parade)
        kind = kZooNoAnimal;
}

ZooCapersGame::~ZooCapersGame()
{
    DeleteParade();
}

void ZooCapersGame::DeleteParade()
{
    // The overlays hold the parade animals.
    ClearOverlays();
    ClearExtraProps();
}

void ZooCapersGame::CreateSceneProps()
{
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    for (uint32_t i = 0; i < sizeof kZooBoardEntries / sizeof kZooBoardEntries[0]; ++i)
    {
        const int32_t* e = kZooBoardEntries[i];
        // A motion is added for every entry, null when no board exists; only the lava's goes into
        // SceneMotions, so it can be held back and entered with the parade.
        PropMotion* motion = board ? board->AddPropMotion(e[0], e[1], e[2]) : nullptr;
        if (int32_t(i) == kZooLavaEntry)
            SceneMotions().PushBack(motion);
    }
    for (int32_t i = 0; i < 10; ++i)
        SetProp(i, kZooSceneNames[i]);
    // Grass takes prop slots 10..14, after the ten scene props.
    for (int32_t i = 0; i < 5; ++i)
        SetPropOrdered(10 + i, kZooGrassNames[i]);
}

AnswerBox* ZooCapersGame::CreateAnswerBox(int32_t)
{
    // Null when memory runs out.
    return new (std::nothrow) CornerBoxProp(-1, "ZCANSWERBOX01", GetSceneView(), false, GetPropFactory());
}

AnswerBox* ZooCapersGame::CreateQuestionBox()
{
    return new (std::nothrow) QuestionBoxProp(-1, "ZCQUESTIONBOX01", GetSceneView(), GetPropFactory());
}

void ZooCapersGame::ShowParadeText()
{
    SetQuestionText(ZooText(kParadeTextId), kZooTextScale, kZooTextSwing);
    if (QuestionText* text = QuestionText::Instance())
        text->SetDisplayState(kQuestionDropping);
}

void ZooCapersGame::ResetAskedFlags()
{
    // One flag per possible question; a set flag makes that question fail, so nothing is asked
    // twice about one parade.
    for (int32_t i = 0; i < kZooMaxParade; ++i)
        m_askedPosition[i] = 0;
    for (int32_t i = 0; i < kZooKinds; ++i)
        m_askedBefore[i] = m_askedAfter[i] = m_askedCount[i] = 0;
}

int32_t ZooCapersGame::CountAskedFlags() const
{
    // Flags are 0 or 1, so the sum is the number of questions asked since the last reset.
    int32_t n = 0;
    for (int32_t i = 0; i < kZooMaxParade; ++i)
        n += m_askedPosition[i];
    for (int32_t i = 0; i < kZooKinds; ++i)
        n += m_askedBefore[i] + m_askedAfter[i] + m_askedCount[i];
    return n;
}

void ZooCapersGame::SetParade(const int32_t* kinds, int32_t n)
{
    // Copies n kinds, pads the rest with kZooNoAnimal and clears the asked flags, as for a fresh
    // parade.
    for (int32_t i = 0; i < kZooMaxParade; ++i)
        m_parade[i] = i < n ? kinds[i] : kZooNoAnimal;
    ResetAskedFlags();
}

int32_t ZooCapersGame::GetParadeLength() const
{
    int32_t n = 0;
    // Counts up to the first empty slot.
    while (n < kZooMaxParade && m_parade[n] != kZooNoAnimal)
        ++n;
    return n;
}

ParadeAnimal* ZooCapersGame::GetAnimal(int32_t i)
{
    if (i < 0 || uint32_t(i) >= Overlays().Size())
        return nullptr;
    // BuildParade adds the animals to the overlays in parade order, so index i is the i-th animal.
    return static_cast<ParadeAnimal*>(Overlays().At(uint32_t(i)));
}

void ZooCapersGame::BuildParade()
{
    DeleteParade();
    const int32_t n = DrawZooParade(GameState::Instance()->GetDifficultyIndex(), m_parade);
    // One mirror choice for the whole parade, so all the animals walk the same way.
    const bool mirrored = RandomChance(0.5f);
    for (int32_t i = 0; i < n; ++i)
    {
        PropInterface* model = CreateModelProp(kZooKindInfo[m_parade[i]].model);
        // Each animal starts one second after the one before it.
        KeepStickActor(Overlays(),
                       new (std::nothrow) ParadeAnimal(i, float(i) * 1.0f, m_parade[i], mirrored, model,
                                                       GetSceneView(), GetPropFactory()),
                       model);
    }
}

void ZooCapersGame::UpdateGameState(float dt)
{
    RoundState* round = ZooRound();
    if (!round)
        return;
    // The question clock is reset on every frame these states run.
    ResetQuestionClock();
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    switch (round->state)
    {
    case kScenePropsEntering:
    {
        EnterBoardPropsExcept(*round, SceneMotions().Data(), int32_t(SceneMotions().Size()));
        // Waits until every board prop except the lava is in place.
        if (!BoardPropsInPlaceBut(SceneMotions().Size()))
            break;
        SetState(kZooStateParade);
        // The lava enters only now, together with the parade.
        if (board && SceneMotions().Size() > 0 && SceneMotions().At(0))
            board->EnterProp(SceneMotions().At(0));
        BuildParade();
        ShowParadeText();
        break;
    }
    case kZooStateParade:
    {
        round->entered = 0;
        ParadeAnimal* first = GetAnimal(0);
        QuestionText* text = QuestionText::Instance();
        // Once the first animal has left, the parade text rises away.
        if (first && first->GetState() == kParadeGone && text && text->IsShown())
            text->SetDisplayState(kQuestionRising);
        // When every animal is gone, the questions are set up.
        if (UpdateStickActors(Overlays(), dt, kParadeGone))
            SetState(kZooStateCount);
        break;
    }
    case kZooStateCount:
        round->result = kRoundResultNone;
        // Two to four questions are asked about each parade.
        m_questionsLeft = RandomInRange(2, 4);
        ResetAskedFlags();
        SetState(kSceneIntro);
        break;
    default:
        break;
    }
}

// The base's score step, but the parade's questions are counted: after the last one a new parade.
void ZooCapersGame::UpdateNextQuestion(float)
{
    RoundState* round = ZooRound();
    GameState* state = GameState::Instance();
    const int32_t mode = state->GetPlayMode();
    const int32_t result = round->result;
    const bool answered =
        result == kRoundResultCorrect || result == kRoundResultWrong || result == kRoundResultTimedOut;
    bool outOfLives = false;
    bool next = answered;
    // Wrong and timed-out answers count as answered; in lives play each of them costs the active
    // player a life.
    if (mode == kPlayModeLives)
    {
        GamePlayerBase* player = state->GetActivePlayer();
        state->IncrementQuestionCounter();
        ++round->questionIndex;
        --m_questionsLeft;
        ClearQuestion();
        if (result == kRoundResultCorrect)
            AwardCorrectAnswer(1);
        else if (answered && player)
            player->RemoveLives(1);
        outOfLives = player && player->GetLives() == 0;
    }
    else if (mode == kPlayModeUntimed || mode == kPlayModeUntimedToo)
    {
        --m_questionsLeft;
        ClearQuestion();
        if (result == kRoundResultCorrect)
        {
            state->IncrementQuestionCounter();
            ++round->questionIndex;
            AwardCorrectAnswer(1);
        }
    }
    else
    {
        state->IncrementQuestionCounter();
        ++round->questionIndex;
        --m_questionsLeft;
        ClearQuestion();
        if (result == kRoundResultCorrect)
            AwardCorrectAnswer(1);
    }
    // After an answer, the next question keeps the parade while questions are left; otherwise the
    // parade is removed and the props enter again, which draws a new parade.
    if (next)
    {
        if (m_questionsLeft >= 1)
            SetState(kSceneIntro);
        else
        {
            DeleteParade();
            SetState(kScenePropsEntering);
        }
    }
    // Reaching the round's question count or running out of lives ends the level; the index is
    // stepped back one, so 10 of 10 becomes 9.
    if (round->questionIndex >= round->questionCount || outOfLives)
    {
        --round->questionIndex;
        SetState(kSceneLevelEnd);
    }
    round->result = kRoundResultNone;
}

void ZooCapersGame::AddPictureAnswers(int32_t answer, int32_t avoid)
{
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    bool used[kZooKinds] = {};
    int32_t kinds[4] = {answer, 0, 0, 0};
    used[answer] = true;
    if (avoid >= 0 && avoid < kZooKinds)
        used[avoid] = true;
    // Three wrong kinds, distinct from the answer, the avoided kind and each other. A random start
    // steps forward, wrapping, to the next unused kind: with answer 2 and avoid 4, a start at 2
    // moves to 3, and a later start at 4 moves on to 5.
    for (int32_t i = 1; i < 4; ++i)
    {
        int32_t r = int32_t(RandomBelow(kZooKinds));
        while (used[r])
            r = (r + 1) % kZooKinds;
        used[r] = true;
        kinds[i] = r;
    }
    for (int32_t kind : kinds)
    {
        const ZooKindInfo& info = kZooKindInfo[kind];
        AnswerBox* picture =
            new (std::nothrow) CornerBoxProp(-1, info.model, GetSceneView(), false, GetPropFactory());
        AnswerItem* item = new (std::nothrow) ZooPictureItem(picture, info.sound, ZooText(info.nameText));
        if (item)
            choices->AddItem(item);
        else
            delete picture;
    }
    // The right picture was added first; the shuffle puts it anywhere.
    choices->SetUpSingle(true, 0);
}

void ZooCapersGame::AskZooQuestion(int32_t textId, int32_t argumentTextId)
{
    WStringList argument;
    argument.PushBack(ZooText(argumentTextId));
    SetQuestionText(ZooText(textId), &argument, kZooTextScale, kZooTextSwing);
    // The text ids are kept next to the question's kind, subject and answer.
    m_lastTextId = textId;
    m_lastArgumentTextId = argumentTextId;
}

bool ZooCapersGame::TryPositionQuestion()
{
    const int32_t n = GetParadeLength();
    if (n <= 0)
        return false;
    // A random place; if it was asked already, this try fails and GenerateQuestion draws again.
    const int32_t h = int32_t(RandomBelow(uint32_t(n)));
    if (m_askedPosition[h])
        return false;
    m_askedPosition[h] = 1;
    // The last animal is always asked as the last one, whatever n is; the others use the place
    // texts counting up from kZooFirstPlaceText.
    AskZooQuestion(kZooPositionText, h == n - 1 ? kZooLastPlaceText : kZooFirstPlaceText + h);
    m_lastKind = 0;
    m_lastSubject = h;
    m_lastAnswer = m_parade[h];
    // -1 keeps no kind out of the wrong pictures.
    AddPictureAnswers(m_parade[h], -1);
    return true;
}

bool ZooCapersGame::TryBeforeAfterQuestion()
{
    const int32_t n = GetParadeLength();
    int32_t counts[kZooKinds] = {};
    for (int32_t i = 0; i < n; ++i)
        ++counts[m_parade[i]];
    int32_t candidates[kZooKinds];
    int32_t m = 0;
    // Only kinds that walked exactly once qualify, so before or after that kind names a single
    // animal.
    for (int32_t k = 0; k < kZooKinds; ++k)
        if (counts[k] == 1)
            candidates[m++] = k;
    if (m == 0 || n < 2)
        return false;
    const int32_t kind = candidates[RandomBelow(uint32_t(m))];
    int32_t p = 0;
    while (m_parade[p] != kind)
        ++p;
    // The first animal has nothing before it and the last has nothing after it, so they get after
    // and before; any other place is a coin toss.
    const bool before = p == 0 ? false : p == n - 1 ? true : RandomChance(0.5f);
    uint8_t& asked = before ? m_askedBefore[kind] : m_askedAfter[kind];
    if (asked)
        return false;
    asked = 1;
    AskZooQuestion(before ? kZooBeforeText : kZooAfterText, kZooKindInfo[kind].nameText);
    m_lastKind = before ? 1 : 2;
    m_lastSubject = kind;
    m_lastAnswer = m_parade[before ? p - 1 : p + 1];
    // The asked kind is kept out of the wrong pictures. The right neighbour cannot be that kind,
    // since it walked only once.
    AddPictureAnswers(m_lastAnswer, kind);
    return true;
}

bool ZooCapersGame::TryCountQuestion()
{
    // Any kind may be asked, including one absent from the parade, whose answer is 0.
    const int32_t kind = int32_t(RandomBelow(kZooKinds));
    if (m_askedCount[kind])
        return false;
    // Marked before the count check, so a kind with too many animals is not drawn again.
    m_askedCount[kind] = 1;
    int32_t c = 0;
    for (int32_t i = 0; i < kZooMaxParade; ++i)
        c += m_parade[i] == kind ? 1 : 0;
    // Only 0..3 are offered: a kind that walked four times has no right answer, so it is not asked.
    if (c > 3)
        return false;
    AskZooQuestion(kZooCountText, kZooKindInfo[kind].pluralText);
    AnswerChoices* choices = AnswerChoices::Instance();
    if (choices)
    {
        // Option v sits at index v, so index c is the right one.
        for (uint32_t v = 0; v < 4; ++v)
            choices->AddTextItem(WStringFromNumber(v), kZooAnswerScale);
        choices->SetUpSingle(false, c);
    }
    m_lastKind = 3;
    m_lastSubject = kind;
    m_lastAnswer = c;
    return true;
}

void ZooCapersGame::GenerateQuestion()
{
    bool made = false;
    // Each draw picks one of the three question types; a draw fails when its question was already
    // asked.
    for (int32_t draw = 0; draw < kZooMaxDraws && !made; ++draw)
    {
        switch (RandomBelow(3))
        {
        case 0:
            made = TryPositionQuestion();
            break;
        case 1:
            made = TryBeforeAfterQuestion();
            break;
        default:
            made = TryCountQuestion();
            break;
        }
    }
    if (!made)
    {
        // Every question about this parade was asked: ask them again rather than stop.
        if (!m_loggedStuck)
            qkLog("ZooCapersGame: no question left about the parade; asking again\n");
        m_loggedStuck = true;
        ResetAskedFlags();
        // With the flags cleared, the first position draw succeeds; the length check keeps an
        // empty parade from looping forever.
        while (!made && GetParadeLength() > 0)
            made = TryPositionQuestion();
    }
    if (AnswerChoices* choices = AnswerChoices::Instance())
    {
        // The choices start at once, with no delays.
        choices->StartItemsAnimation(0, 0.0f);
        choices->PlaceTags(0, 0.0f);
        choices->PlaceStands(0, 0.0f);
    }
}

GameComponent* CreateZooCapersGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) ZooCapersGame(owner, sceneContext);
}
