// One page of the exam paper: the answer sheet of the question's style with its title and question text,
// answer buttons or the number box fed by the calculator, the highlights of the player's choice, and in
// review the tick or cross with the green and red marks. Made anew each time a question is shown.
#pragma once

#include <cstdint>
#include <vector>

#include "game/core/SequenceId.h"

class ExamCalculator;
class ExamQuestion;
class ExamWorld;
class GameEventQueue;

class ExamPage
{
  public:
    // calculator: none in review. None of the pointers is owned.
    ExamPage(int32_t index, ExamQuestion* question, const SequenceId& answerChanged, GameEventQueue* queue,
             ExamWorld* world, bool review, ExamCalculator* calculator);
    ~ExamPage();
    ExamPage(const ExamPage&) = delete;
    ExamPage& operator=(const ExamPage&) = delete;

    void Show();
    // Everything the page made goes.
    void Close();
    // A number page outside review stores the calculator's value and returns it; otherwise nothing.
    std::vector<int32_t> Commit();
    bool TakesNumber() const;
    void SelectAnswer(int32_t index);
    void ClearAnswer();
    // v -1 removes the typed number.
    void ShowTypedNumber(int32_t value);
    // The events of the previous frame.
    void Update();
    // The answer buttons' input step; a page in review takes none.
    void HandleInput();

    int32_t GetIndex() const { return m_index; }
    ExamQuestion* GetQuestion() const { return m_question; }

  private:
    void ShowAnswerButtons();
    void ShowHighlights();
    // Every highlight set hidden and put off screen.
    void HideHighlights();
    // The box of the answer chosen first, and only that one, shows in the style's highlight set.
    void ShowChosenBox();
    void ShowNumberAnswer();
    void ShowTickOrCross();
    void ShowRightChoices();
    void ShowWrongChoices();
    void ShowRightNumber();

    int32_t m_index;
    ExamQuestion* m_question;
    SequenceId m_answerChanged;
    GameEventQueue* m_queue;
    ExamWorld* m_world;
    bool m_review;
    ExamCalculator* m_calculator;
    bool m_shown = false;
    bool m_hasTypedNumber = false;
};

// The sheet model of an answer style; "Numeric" for style 0 and any unknown style.
const char* ExamSheetModel(int32_t style);
// The highlight node set of a choice style; null for style 0.
const char* ExamHighlightSet(int32_t style);
// The mark node of an answer index ("Mark_A".."Mark_G"); null outside 0..6.
const char* ExamMarkNode(int32_t index);
