// The IQ test over a recording world and a session of fake mini-games: each fake generates a question
// into the shared question text and answer choices and notes the difficulty it was asked at. Number
// games (12, 14, 16) expect 100 + their id; choice games expect answer id mod 3. Games 23 and 25 are
// left out of the session, so their questions come from the fallback game 7.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../SeededGameTest.h"
#include "game/core/GameEventIds.h"
#include "game/flow/GameSession.h"
#include "game/flow/MiniGameFactories.h"
#include "game/core/GameState.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/minigames/iqtest/ExamCalculator.h"
#include "game/minigames/iqtest/ExamPage.h"
#include "game/minigames/iqtest/ExamQuestion.h"
#include "game/minigames/iqtest/ExamTimer.h"
#include "game/minigames/iqtest/IqTestLevel.h"
#include "game/play/AnswerChoices.h"
#include "game/play/GameEventQueue.h"
#include "game/play/MiniGame.h"
#include "game/play/QuestionText.h"
#include "kernel/services/qkSharedRandom.h"
#include "FakeExamWorld.h"

// The function-local static is shared by every fake game in the process, so SetUp clears it before
// each test.
inline std::vector<std::string>& FakeGameLog()
{
    static std::vector<std::string> log;
    return log;
}

inline bool IsFakeNumberGame(int32_t id)
{
    return id == 12 || id == 14 || id == 16;
}

// The fake puts its question into the QuestionText and AnswerChoices singletons, where the level
// reads it when the question is generated.
class FakeQuestionGame final : public MiniGame
{
  public:
    FakeQuestionGame(int32_t id, MusicChooser* music, ScreenViewInterface* view)
        : MiniGame(id, -1, music, view, 10, kNoCue, kNoCue, 0, 0)
    {
    }
    void CreateSceneProps() override {}
    void GenerateQuestion() override
    {
        // Each line reads "generate <id> at <difficulty>", and the question tests count these
        // lines to check the grade each game was asked at.
        FakeGameLog().push_back("generate " + std::to_string(GetGameId()) + " at " +
                                std::to_string(GameState::Instance()->GetDifficulty()));
        AnswerChoices* choices = AnswerChoices::Instance();
        const std::string q = "question of " + std::to_string(GetGameId());
        QuestionText::Instance()->SetText(std::u16string(q.begin(), q.end()), 1.0f, false);
        // A choice game expects its id mod 3, so game 20 expects 2; a number game offers "7" and
        // 100 + id, expects item 1, and so game 14's expected number is 114.
        int32_t expected = GetGameId() % 3;
        if (IsFakeNumberGame(GetGameId()))
        {
            const std::string right = std::to_string(100 + GetGameId());
            choices->AddTextItem(u"7", 1.0f);
            choices->AddTextItem(std::u16string(right.begin(), right.end()), 1.0f);
            expected = 1;
        }
        else
            for (const char16_t* t : {u"A", u"B", u"C", u"D"})
                choices->AddTextItem(t, 1.0f);
        choices->SetUpSingle(false, expected);
    }

  private:
    static constexpr int32_t kNoCue = -1;
};

// The template gives each game id a plain function that fits the factory table.
template <int32_t Id> GameComponent* MakeFakeQuestionGame(MusicChooser* music, ScreenViewInterface* view)
{
    return new FakeQuestionGame(Id, music, view);
}

class IqTestFixture : public SeededGameTest
{
  protected:
    // SetUp installs the fixture's profile at difficulty 1 and seeds the shared random with 1234
    // so the shuffle repeats. Only the nine fake games are registered; games 23 and 25 are not.
    void SetUp() override
    {
        FakeGameLog().clear();
        GameState* state = GameState::Instance();
        savedPlayMode = state->GetPlayMode();
        savedProfile = state->GetProfileSaveRecord();
        state->SetProfileSaveRecord(&profile);
        state->SetDifficulty(1);
        qkSeedSharedRandom(1234);
        MiniGameFactories factories = {};
        factories.games[7] = &MakeFakeQuestionGame<7>;
        factories.games[5] = &MakeFakeQuestionGame<5>;
        factories.games[12] = &MakeFakeQuestionGame<12>;
        factories.games[14] = &MakeFakeQuestionGame<14>;
        factories.games[15] = &MakeFakeQuestionGame<15>;
        factories.games[16] = &MakeFakeQuestionGame<16>;
        factories.games[20] = &MakeFakeQuestionGame<20>;
        factories.games[21] = &MakeFakeQuestionGame<21>;
        factories.games[22] = &MakeFakeQuestionGame<22>;
        session.Build(&queue, nullptr, nullptr, factories);
        level = std::make_unique<IqTestLevel>(nullptr, nullptr, &queue, &world);
        level->SetSession(&session);
    }
    // The level is destroyed before the session is cleared, and the saved play mode and profile
    // pointer are put back.
    void TearDown() override
    {
        level.reset();
        session.Clear();
        GameState* state = GameState::Instance();
        state->SetPlayMode(savedPlayMode);
        state->SetProfileSaveRecord(savedProfile);
    }

    // One frame: what was posted is read by the test and its companions.
    void Step()
    {
        // Events posted during the last frame are swapped in before Update reads them; each frame
        // is 1/60 s, so 60 frames make one second of the exam clock.
        queue.Swap();
        level->Update(1.0f / 60.0f);
    }
    void Keys(const std::string& digits)
    {
        for (char c : digits)
        {
            // A digit is pressed as the keypad row equal to its value, so '4' presses row 4.
            level->PressKeypadKey(c - '0');
            Step();
        }
    }
    void Ok()
    {
        level->PressKeypadKey(kKeypadOkRow);
        Step();
    }
    // The page on show answered right or wrong, as the UI would.
    void Answer(bool right, bool confirm = true)
    {
        // A wrong number is expected + 1; a wrong choice is (expected + 1) mod 3, which differs
        // from any expected value 0 to 2, so expected 2 picks 0.
        ExamQuestion* q = level->GetQuestion(level->GetCurrentIndex());
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(q->IsGenerated());
        const int32_t e = q->GetExpectedAnswers().front();
        if (q->GetStyle() == kExamStyleNumber)
        {
            Keys(std::to_string(right ? e : e + 1));
            // With confirm false the digits stay typed but are not stored as the answer.
            if (confirm)
                Ok();
        }
        else
            level->SelectAnswer(right ? e : (e + 1) % 3);
    }
    void TurnFinished()
    {
        level->PostPageTurnFinished();
        Step();
    }
    // Thirty pages from the start, the first `right` answered right, the rest left unanswered or wrong.
    void TakeExam(int32_t right, bool answerRest)
    {
        // Each page first checks the index, then finishes the turn and answers it before stepping
        // on; after page 30, StepPage(0) opens the overview instead of turning.
        level->StartIqTest();
        for (int32_t page = 0; page < kExamQuestionCount; ++page)
        {
            EXPECT_EQ(level->GetCurrentIndex(), page);
            TurnFinished();
            if (page < right)
                Answer(true);
            else if (answerRest)
                Answer(false);
            level->StepPage(0);
        }
    }

    // The level holds pointers to the queue and the world, so both must outlive it; TearDown
    // resets the level first.
    GameEventQueue queue;
    FakeExamWorld world;
    GameSession session;
    ProfileSaveRecord profile;
    std::unique_ptr<IqTestLevel> level;
    int32_t savedPlayMode = 0;
    ProfileSaveRecord* savedProfile = nullptr;
};
