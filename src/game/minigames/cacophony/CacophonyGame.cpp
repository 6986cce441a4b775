// The Cacophony game.
#include "game/core/PlayModes.h"
#include "game/minigames/cacophony/CacophonyGame.h"

#include <new>

#include "game/core/GameState.h"
#include "game/minigames/cacophony/TuneNote.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/core/GameRandom.h"
#include "game/data/GameTextTables.h"
#include "game/core/LayoutUnits.h"
#include "game/data/NumberText.h"
#include "game/play/QuestionText.h"
#include "game/play/RoundState.h"
#include "game/core/WStringList.h"

namespace
{
// Each constant below passes unchanged to the scene, the question text or the state machine;
// kCacophonyStateTune and kCacophonyStateStart are this game's own states, handled in
// UpdateGameState.
constexpr int32_t kCacophonyNoTextId = -1;
constexpr int32_t kCacophonySceneValue = 10;
constexpr int32_t kCacophonyPositions = 8;
constexpr int32_t kCacophonyStateTune = 9;
constexpr int32_t kCacophonyStateStart = 10;
constexpr float kCacophonyIntroPause = 1.0f;
constexpr float kCacophonyTextScale = 0.1f;
constexpr float kCacophonyCheerScale = 0.085f;
constexpr float kCacophonyTextSwing = 0.05f;

// Text ids for GameTextTables: the prompt while the tune plays, the play-back prompt that takes
// the tune length, then the cheers chosen by CacophonyCheerTexts.
constexpr int32_t kCacophonyListenText = 462;
constexpr int32_t kCacophonyPlayBackText = 463;
constexpr int32_t kCacophonyOnePickText = 464;
constexpr int32_t kCacophonyTwoPicksText = 465;
constexpr int32_t kCacophonyMorePicksText = 466;
constexpr int32_t kCacophonyNextToLastText = 467;

struct CacophonyInstrument
{
    const char* model;
    int32_t sound;
};
// Model name and sound id per instrument; a tune uses three consecutive entries starting at
// m_firstInstrument, so neighbouring rows are what the player hears together.
const CacophonyInstrument kCacophonyCatalogue[kCacophonyInstruments] = {
    {"MUSTRIANGLE01", 44}, {"MUSPIANO01", 43},   {"MUSMARACAS01", 42},   {"MUSDRUM", 39},
    {"MUSGUITAR01", 40},   {"MUSTRUMPET01", 45}, {"MUSHARMONICA01", 41}, {"MUSCYMBALS01", 38},
};
const char* const kCacophonyBand[4] = {"MUSDrummer", "MUSGuitarist", "MUSViolinist", "MUSSaxophonist"};

RoundState* CacophonyRound()
{
    // Null when no round is running; UpdateGameState checks this, UpdateNextQuestion does not.
    return RoundState::View(RoundState::Instance());
}

std::u16string CacophonyText(int32_t id)
{
    GameTextTables* tables = GameTextTables::Instance();
    // An empty string stands in for the text when no tables exist, so callers never need a null
    // check.
    return tables ? tables->GetText(uint32_t(id)) : std::u16string();
}

float CacophonyMoveTowards(float value, float target, float step)
{
    if (value < target - step)
        return value + step;
    if (value > target + step)
        return value - step;
    return target;
}
} // namespace

int32_t CacophonyInstrumentSound(int32_t instrument)
{
    // Unsigned-safe bounds check: negative ids and ids of 8 or more answer -1.
    return instrument >= 0 && instrument < kCacophonyInstruments ? kCacophonyCatalogue[instrument].sound : -1;
}

int32_t CacophonyCheerTexts(int32_t picks, int32_t instrumentCount, int32_t ids[2])
{
    // No cheer before the first right pick; ids is left untouched.
    if (picks <= 0)
        return 0;
    int32_t n = 0;
    // With three instruments in play: 1 pick gives one text, 2 picks give two texts (the pick
    // count and the next-to-last text), 3 or more give only the general text.
    ids[n++] = picks == 1   ? kCacophonyOnePickText
               : picks == 2 ? kCacophonyTwoPicksText
                            : kCacophonyMorePicksText;
    // After the second pick whatever the tune's length: the wording says so.
    if (picks == instrumentCount - 1)
        ids[n++] = kCacophonyNextToLastText;
    return n;
}

CacophonyGame::CacophonyGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : MuseumScene(kGameId, -1, owner, sceneContext, kCacophonySceneValue, kCacophonyNoTextId,
                  kCacophonyPositions)
{
}

CacophonyGame::~CacophonyGame()
{
    // Clears the notes (and their models) and the tune's storage; ReleaseGameData does the same so
    // the game can be emptied without being deleted.
    ClearOverlays();
    m_tune.FreeStorage();
}

void CacophonyGame::ReleaseGameData()
{
    ClearOverlays();
    m_tune.FreeStorage();
}

void CacophonyGame::CreateGameProps()
{
    // The four band members are the scene's props, set from the first slot.
    SetProps(0, kCacophonyBand, 4);
}

AnswerBox* CacophonyGame::CreateAnswerBox(int32_t)
{
    return CreateNamedAnswerBox("MUSCacophony_ABox");
}

AnswerBox* CacophonyGame::CreateStick(int32_t)
{
    return CreateStickProp();
}

TuneNote* CacophonyGame::GetNote(int32_t i)
{
    // Out-of-range indices give null, which lets UpdateGameState ask for the second note safely.
    if (i < 0 || uint32_t(i) >= Overlays().Size())
        return nullptr;
    // BuildTune puts only TuneNotes into the overlays, which is what this cast relies on.
    return static_cast<TuneNote*>(Overlays().At(uint32_t(i)));
}

void CacophonyGame::BuildTune()
{
    m_instrumentCount = kCacophonyInPlay;
    const int32_t g = GameState::Instance()->GetRandomGrade();
    // Length grows by one every three grades: grade 0 gives 3 notes, grade 5 gives 4, grade 9
    // gives 6; negative grades count as 0.
    m_tuneLength = 3 + (g < 0 ? 0 : g) / 3;
    // If RandomBelow(n) gives 0..n-1, this picks 0..5, so first plus two more instruments stays
    // inside the eight-entry catalogue.
    m_firstInstrument = int32_t(RandomBelow(uint32_t(kCacophonyInstruments + 1 - kCacophonyInPlay)));

    m_tune.Clear();
    // Redraws the whole tune until at least two different instruments appear, so a tune is never
    // one instrument repeated.
    for (;;)
    {
        m_tune.Clear();
        bool used[kCacophonyInPlay] = {};
        int32_t different = 0;
        for (int32_t i = 0; i < m_tuneLength; ++i)
        {
            const int32_t note = int32_t(RandomBelow(kCacophonyInPlay));
            different += used[note] ? 0 : 1;
            used[note] = true;
            m_tune.PushBack(note);
        }
        if (different >= 2)
            break;
    }

    ClearOverlays();
    // Slots are centred on 0: four notes at spacing s sit at -1.5s, -0.5s, 0.5s and 1.5s.
    const float spacing = LayoutToWorld(0.2f);
    for (int32_t i = 0; i < m_tuneLength; ++i)
    {
        const CacophonyInstrument& instrument =
            kCacophonyCatalogue[m_firstInstrument + m_tune.At(uint32_t(i))];
        PropInterface* model = CreateModelProp(instrument.model);
        const float slotX = spacing * float(i) - spacing * float(m_tuneLength - 1) / 2.0f;
        // Each note starts kNoteSpacing seconds after the one before and alternates lanes by
        // index; the overlays then own note and model.
        KeepStickActor(Overlays(),
                       new (std::nothrow) TuneNote(i, float(i) * kNoteSpacing, instrument.sound, slotX, model,
                                                   GetSceneView(), GetPropFactory(), m_soundPlayer),
                       model);
    }
}

void CacophonyGame::UpdateGameState(float dt)
{
    RoundState* round = CacophonyRound();
    if (!round)
        return;
    // Called on every state step, so the answer clock does not run while props enter or the tune
    // plays.
    ResetQuestionClock();
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    switch (round->state)
    {
    case kScenePropsEntering:
        // The first frame of the state shows the listen prompt and starts a one-second pause;
        // later frames count it down.
        if (round->entered)
        {
            round->entered = 0;
            if (board)
                board->EnterAllProps();
            SetQuestionText(CacophonyText(kCacophonyListenText), kCacophonyTextScale, kCacophonyTextSwing);
            if (QuestionText* text = QuestionText::Instance())
                text->SetDisplayState(kQuestionDropping);
            m_introCountdown = kCacophonyIntroPause;
            break;
        }
        m_introCountdown = CacophonyMoveTowards(m_introCountdown, 0.0f, dt);
        // The tune is built only after the pause ends and every prop is in place (or there is no
        // board to wait for).
        if ((!board || board->AllPropsInPlace()) && m_introCountdown == 0.0f)
        {
            BuildTune();
            SetState(kCacophonyStateTune);
        }
        break;
    case kCacophonyStateTune:
    {
        round->entered = 0;
        // Index m_instrumentCount - 2 is the second note; once it has sunk the listen prompt rises
        // out of view.
        TuneNote* second = GetNote(m_instrumentCount - 2);
        QuestionText* text = QuestionText::Instance();
        if (second && second->GetState() == kNoteGone && text && text->IsShown())
            text->SetDisplayState(kQuestionRising);
        // Leaves the tune state once UpdateStickActors reports the notes as gone.
        if (UpdateStickActors(Overlays(), dt, kNoteGone))
            SetState(kCacophonyStateStart);
        break;
    }
    case kCacophonyStateStart:
        // The start state lasts one update and hands over to the scene's intro, which leads into
        // GenerateQuestion.
        SetState(kSceneIntro);
        break;
    default:
        break;
    }
}

void CacophonyGame::GenerateQuestion()
{
    WStringList length;
    length.PushBack(WStringFromNumber(uint32_t(m_tuneLength < 0 ? 0 : m_tuneLength)));
    SetQuestionText(CacophonyText(kCacophonyPlayBackText), &length, kCacophonyTextScale, kCacophonyTextSwing);
    // Restarts the pick count that UpdateAnswering compares with to spot a new right pick.
    m_lastPickCount = 0;
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    choices->SetMode(3);
    choices->SetFoundStyle(kFoundStyleSpin);
    // The items are added in catalogue order, so answer number k is instrument m_firstInstrument +
    // k, the same numbering the tune holds.
    for (int32_t i = 0; i < kCacophonyInPlay; ++i)
    {
        const CacophonyInstrument& instrument = kCacophonyCatalogue[m_firstInstrument + i];
        AnswerBox* picture =
            new (std::nothrow) CornerBoxProp(-1, instrument.model, GetSceneView(), false, GetPropFactory());
        choices->AddModelItem(picture, instrument.sound, true);
    }
    if (m_tune.Size() > 0)
        choices->SetUp(false, m_tune.Data(), int32_t(m_tune.Size()));
    choices->StartItemsAnimation(0, 0.07f);
    choices->PlaceTags(0, 0.14f);
    choices->PlaceStands(0, -0.02f);
}

// The base's answer step, then the question text cheers each right pick on.
void CacophonyGame::UpdateAnswering(float dt)
{
    MiniGame::UpdateAnswering(dt);
    AnswerChoices* choices = AnswerChoices::Instance();
    QuestionText* text = QuestionText::Instance();
    if (!choices || !text)
        return;
    // A change in the found count while the text is shown sends the current text away fast; once
    // it is hidden the cheer for the new count drops in.
    const int32_t p = choices->GetFoundCount();
    if (p != m_lastPickCount && text->IsShown())
        text->SetDisplayState(kQuestionRisingFast);
    if (text->IsHidden() && p > 0)
    {
        int32_t ids[2];
        // With three instruments and two picks this joins two texts into one cheer.
        const int32_t n = CacophonyCheerTexts(p, m_instrumentCount, ids);
        std::u16string cheer;
        for (int32_t i = 0; i < n; ++i)
            cheer += CacophonyText(ids[i]);
        SetQuestionText(cheer, kCacophonyCheerScale, kCacophonyTextSwing);
        text->SetDisplayState(kQuestionDroppingFast);
    }
    m_lastPickCount = p;
}

// Every answered question is followed by a new tune; the game keeps no lives.
void CacophonyGame::UpdateNextQuestion(float)
{
    RoundState* round = CacophonyRound();
    GameState* state = GameState::Instance();
    const int32_t mode = state->GetPlayMode();
    const int32_t result = round->result;
    // In the two untimed modes only a right answer advances the counters, so a wrong answer
    // replays a question without using one up; other modes count every answer.
    if (mode == kPlayModeUntimed || mode == kPlayModeUntimedToo)
    {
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
        ClearQuestion();
        if (result == kRoundResultCorrect)
            AwardCorrectAnswer(1);
    }
    // Any finished answer clears the notes and goes back to props entering, which builds a new
    // tune after the pause.
    if (result == kRoundResultCorrect || result == kRoundResultWrong || result == kRoundResultTimedOut)
    {
        ClearOverlays();
        SetState(kScenePropsEntering);
    }
    if (round->questionIndex >= round->questionCount)
    {
        // Stepped back so questionIndex stays below questionCount while the level ends.
        --round->questionIndex;
        SetState(kSceneLevelEnd);
    }
    // Cleared so the same result is not handled twice on the next update.
    round->result = kRoundResultNone;
}

GameComponent* CreateCacophonyGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) CacophonyGame(owner, sceneContext);
}
