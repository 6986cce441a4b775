// The IQ test taken headless on a recording world and fake games: thirty pages turned, answered by
// choice and on the calculator, scored into the profile, the keys of the overview, jumps, time-up, the
// calculator's state reports, and the review.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/core/GameEventIds.h"
#include "IqTestFixture.h"

namespace
{
// Builds the overview key's node name with a two-digit question number, so Key(3) gives
// "FE_030_Butt_03_Button" and Key(30) gives "FE_030_Butt_30_Button".
std::string Key(int32_t n)
{
    return std::string("FE_030_Butt_") + (n < 10 ? "0" : "") + std::to_string(n) + "_Button";
}
} // namespace

// All thirty right scores the top of the table (180), and recording it adds one certificate and
// sets both the last and the best IQ; an exam with nothing answered scores the bottom (40).
TEST_F(IqTestFixture, AllRightGives180NoneGives40)
{
    TakeExam(30, true);
    EXPECT_EQ(level->ComputeIqResult(), 180);
    level->RecordResult();
    EXPECT_EQ(profile.GetCertificateCount(), 1);
    EXPECT_EQ(profile.GetCertificate(0).score, 180);
    EXPECT_EQ(profile.GetLastIQ(), 180);
    EXPECT_EQ(profile.GetBestIQ(), 180);
    // The first level is destroyed before the second is built; the fixture's profile, queue, world
    // and session carry over, so the second exam runs on the same profile.
    level.reset();

    level = std::make_unique<IqTestLevel>(nullptr, nullptr, &queue, &world);
    level->SetSession(&session);
    TakeExam(0, false);
    EXPECT_EQ(level->ComputeIqResult(), 40);
    EXPECT_FALSE(level->AnyAnswered());
    // The key number counts the unanswered questions: 30 here, 0 when all are answered, 28 with
    // two answered and 29 with one.
    EXPECT_EQ(world.UiText("FE_030_Key_Number"), "30");
}

// With 21 right the score is entry 21 of the table, 137; the other nine are answered wrong, so no
// question is left unanswered and the key number is 0.
TEST_F(IqTestFixture, TwentyOneRightGive137AndTheRestWrong)
{
    TakeExam(21, true);
    EXPECT_TRUE(level->AnyAnswered());
    EXPECT_EQ(level->ComputeIqResult(), 137);
    EXPECT_EQ(world.UiText("FE_030_Key_Number"), "0");
    EXPECT_EQ(GameState::Instance()->GetPlayMode(), 4);
    // SetUp set difficulty 1, and generating the questions at grade 4 must put it back afterwards.
    EXPECT_EQ(GameState::Instance()->GetDifficulty(), 1) << "the profile's grade after thirty generations";
}

TEST_F(IqTestFixture, PagesTurnWithTheirListsAndSoundAndTheEndsDoNothingButRefresh)
{
    // The exam opens on index 0 with the paper shown once; there is nothing before it, so Previous
    // is greyed and hidden while Next shows.
    level->StartIqTest();
    EXPECT_EQ(world.paperShows, 1);
    EXPECT_EQ(level->GetCurrentIndex(), 0);
    EXPECT_TRUE(world.Greyed("FE_030_Previous_Button"));
    EXPECT_FALSE(world.IsUiNodeVisible("FE_030_Previous_Button"));
    EXPECT_TRUE(world.IsUiNodeVisible("FE_030_Next_Button"));
    EXPECT_TRUE(world.levelVisible["M_ex_PaperNextCorner"]);

    // StepPage(1) turns back and StepPage(0) turns forward; turning back from the first page
    // starts no level list and plays no sound.
    level->StepPage(1);
    EXPECT_EQ(level->GetCurrentIndex(), 0) << "previous on question 1";
    EXPECT_TRUE(world.levelLists.empty());
    EXPECT_TRUE(world.sounds.empty());

    level->StepPage(0);
    EXPECT_EQ(level->GetCurrentIndex(), 1);
    EXPECT_EQ(world.levelLists, std::vector<std::string>{"AL_Exam_Next"});
    EXPECT_EQ(world.sounds, std::vector<int32_t>{86});
    // The buttons are hidden while the page turns and come back only after TurnFinished posts
    // page-turn-finished and a frame handles it.
    EXPECT_FALSE(world.IsUiNodeVisible("FE_030_Next_Button")) << "hidden while the page turns";
    TurnFinished();
    EXPECT_TRUE(world.IsUiNodeVisible("FE_030_Previous_Button"));
    EXPECT_FALSE(world.Greyed("FE_030_Previous_Button"));

    level->StepPage(1);
    EXPECT_EQ(level->GetCurrentIndex(), 0);
    EXPECT_EQ(world.levelLists.back(), "AL_Exam_Previous");

    // SetCurrentQuestion takes a 1-based number, so 30 means index 29; a jump forward plays the
    // same list as Next.
    level->SetCurrentQuestion(30);
    EXPECT_EQ(level->GetCurrentIndex(), 29);
    EXPECT_EQ(world.levelLists.back(), "AL_Exam_Next");
    TurnFinished();
    EXPECT_FALSE(world.IsUiNodeVisible("FE_030_Next_Button")) << "none after question 30";
    EXPECT_TRUE(world.Greyed("FE_030_Next_Button"));
    EXPECT_FALSE(world.levelVisible["M_ex_PaperNextCorner"]);
    // The turns counted so far show that Next on the last page starts no turn and only plays the
    // overview list.
    const size_t turns = world.levelLists.size();
    level->StepPage(0);
    EXPECT_EQ(level->GetCurrentIndex(), 29);
    EXPECT_EQ(world.lists.back(), "AL_Show_Overview");
    EXPECT_EQ(world.levelLists.size(), turns);
}

// A key for the page already on show (question 1 while on index 0) still plays the turn-back list,
// and neither the chosen answers nor the question on the page change.
TEST_F(IqTestFixture, AJumpToThePageOnShowTurnsBackAndKeepsItsAnswers)
{
    level->StartIqTest();
    level->SelectAnswer(2);
    const std::vector<int32_t> chosen = level->GetQuestion(0)->GetPlayerAnswers();
    level->SetCurrentQuestion(1);
    EXPECT_EQ(level->GetCurrentIndex(), 0);
    EXPECT_EQ(world.levelLists, std::vector<std::string>{"AL_Exam_Previous"});
    EXPECT_EQ(level->GetQuestion(0)->GetPlayerAnswers(), chosen);
    EXPECT_EQ(level->GetPage()->GetQuestion(), level->GetQuestion(0));
    level->SetCurrentQuestion(0);
    level->SetCurrentQuestion(31);
    // Key 0 and key 31 start no turn, so only the one earlier list is recorded.
    EXPECT_EQ(world.levelLists.size(), 1u) << "keys outside 1..30 do nothing";
}

// Each key takes one quarter of its texture row: x 0 to 0.25 is unanswered, 0.25 to 0.5 answered,
// and in review 0.5 to 0.75 right and 0.75 to 1 wrong.
TEST_F(IqTestFixture, TheKeysShowAnsweredAndInReviewRightOrWrong)
{
    level->StartIqTest();
    level->StepPage(0);
    level->StepPage(0);
    // Questions 1 and 2 answered, 1 right and 2 wrong; question 3 on show, unanswered.
    ASSERT_NE(level->GetQuestion(0)->GetStyle(), kExamStyleNumber);
    level->GetQuestion(0)->SetPlayerAnswers(level->GetQuestion(0)->GetExpectedAnswers());
    // One more than the expected value makes question 2 wrong.
    level->GetQuestion(1)->SetPlayerAnswers({level->GetQuestion(1)->GetExpectedAnswers().front() + 1});
    level->UpdateKeyNumbers();
    EXPECT_EQ(world.rects[Key(1)], (ExamRect{0.25f, 0, 0.5f, 0.25f}));
    EXPECT_EQ(world.rects[Key(2)], (ExamRect{0.25f, 0, 0.5f, 0.25f}));
    EXPECT_EQ(world.rects[Key(3)], (ExamRect{0, 0, 0.25f, 0.25f}));
    EXPECT_EQ(world.rects[Key(30)], (ExamRect{0, 0, 0.25f, 0.25f}));
    EXPECT_EQ(world.UiText("FE_030_Key_Number"), "28");

    // Review locks the exam, goes back to index 0 and marks page 1 with a tick because its answer
    // is right.
    level->StartReview();
    EXPECT_TRUE(level->IsLocked());
    EXPECT_EQ(level->GetCurrentIndex(), 0);
    EXPECT_EQ(world.rects[Key(1)], (ExamRect{0.5f, 0, 0.75f, 0.25f}));
    EXPECT_EQ(world.rects[Key(2)], (ExamRect{0.75f, 0, 1.0f, 0.25f}));
    EXPECT_EQ(world.rects[Key(3)], (ExamRect{0, 0, 0.25f, 0.25f})) << "unanswered stays grey";
    EXPECT_EQ(world.marks, std::vector<std::string>{"Tick@Mark"});
}

TEST_F(IqTestFixture, ANumberPageTypedFortyTwoCountsAndTheCountFalls)
{
    level->StartIqTest();
    int32_t page = 0;
    // A number page always exists here, because the shuffle keeps three of each kind; it is never
    // page 0.
    while (level->GetQuestion(page)->GetStyle() != kExamStyleNumber)
        ++page;
    level->SetCurrentQuestion(page + 1);
    TurnFinished();
    // Each digit is pressed and stepped on its own frame, and the total shows the digits typed so
    // far; OK then stores 42 as the answer.
    Keys("42");
    EXPECT_EQ(world.UiText("FE_030_Calculator_Total"), "42");
    Ok();
    EXPECT_EQ(level->GetQuestion(page)->GetPlayerAnswers(), std::vector<int32_t>{42});
    level->UpdateKeyNumbers();
    EXPECT_EQ(world.UiText("FE_030_Key_Number"), "29");

    // C clears the question's answer through the answer-cleared event.
    level->PressKeypadKey(kKeypadClearRow);
    // Two frames are stepped so the posted clear is swapped in and handled before the answer, the
    // key count and the total are checked.
    Step();
    Step();
    EXPECT_FALSE(level->GetQuestion(page)->IsAnswered());
    EXPECT_EQ(world.UiText("FE_030_Key_Number"), "30");
    EXPECT_EQ(world.UiText("FE_030_Calculator_Total"), "");
}

// The correct number is typed but never confirmed with OK; recording the result commits it, so one
// question is right and the score is table entry 1, 44.
TEST_F(IqTestFixture, AnUnconfirmedNumberIsCommittedWhenTheResultIsRecorded)
{
    level->StartIqTest();
    int32_t page = 0;
    while (level->GetQuestion(page)->GetStyle() != kExamStyleNumber)
        ++page;
    level->SetCurrentQuestion(page + 1);
    const int32_t right = level->GetQuestion(page)->GetExpectedAnswers().front();
    Keys(std::to_string(right));
    EXPECT_FALSE(level->GetQuestion(page)->IsAnswered()) << "not confirmed";
    level->RecordResult();
    EXPECT_TRUE(level->IsCorrect(page));
    EXPECT_EQ(profile.GetCertificate(0).score, 44) << "one right";
}

// The calculator asks the UI for a transition, moves to the changing state, and waits for the UI
// to report a settled state before it asks for anything else.
TEST_F(IqTestFixture, TheCalculatorFollowsTheReportsOfTheUi)
{
    level->StartIqTest();
    ExamCalculator* calc = level->GetCalculator();
    ASSERT_NE(calc, nullptr);
    // Page 1 is a choice page: the calculator went off towards inactive.
    EXPECT_EQ(world.lists, std::vector<std::string>{"AL_Calc_Off_To_Inactive"});
    EXPECT_EQ(calc->GetState(), kCalculatorChanging);
    int32_t page = 0;
    while (level->GetQuestion(page)->GetStyle() != kExamStyleNumber)
        ++page;
    level->SetCurrentQuestion(page + 1);
    // While the calculator is changing, the number page's request to activate starts no new list.
    EXPECT_EQ(world.lists.size(), 1u) << "changing: the request waits";
    level->OnKeypadState(kCalculatorInactive);
    // The inactive report makes the calculator repeat the request it still holds, inactive to
    // active.
    EXPECT_EQ(world.lists.back(), "AL_Calc_Inactive_To_Active") << "the report repeats the request";
    level->OnKeypadState(kCalculatorActive);
    EXPECT_EQ(calc->GetState(), kCalculatorActive);
    level->SetCurrentQuestion(1);
    EXPECT_EQ(world.lists.back(), "AL_Calc_Active_To_Inactive");
    level->OnKeypadState(kCalculatorActive);
    // An active report on a choice page asks for inactive again. That gives four lists: off to
    // inactive, inactive to active, and active to inactive twice.
    EXPECT_EQ(world.lists.back(), "AL_Calc_Active_To_Inactive") << "active on a choice page goes inactive";
    EXPECT_EQ(world.lists.size(), 4u);
    // The state -1 is stored as reported and starts no list.
    level->OnKeypadState(-1);
    EXPECT_EQ(calc->GetState(), -1);
    EXPECT_EQ(world.lists.size(), 4u);
}

// At 60 frames a second, 60 * 901 frames run for 901 seconds, past the exam clock; the loop stops
// at the first menu request, page 69, with nothing left on the clock.
TEST_F(IqTestFixture, TimeUpRequestsPage69Once)
{
    level->StartIqTest();
    const std::string before = world.UiText("FE_030_Key_Number");
    for (int32_t i = 0; i < 60 * 901 && world.menuPages.empty(); ++i)
        Step();
    EXPECT_EQ(world.menuPages, std::vector<int32_t>{69});
    EXPECT_EQ(level->GetTimer()->GetRemaining(), 0);
    // Two more seconds of frames must not ask for page 69 a second time.
    for (int32_t i = 0; i < 120; ++i)
        Step();
    EXPECT_EQ(world.menuPages, std::vector<int32_t>{69}) << "once";
}

// Five seconds of frames take the clock below 900; RecordResult stops it, so no further frame
// moves the clock or reaches time-up.
TEST_F(IqTestFixture, TheClockStopsWhenThePaperIsHandedIn)
{
    level->StartIqTest();
    for (int32_t i = 0; i < 60 * 5; ++i)
        Step();
    const int32_t atHandIn = level->GetTimer()->GetRemaining();
    EXPECT_LT(atHandIn, 900);
    level->RecordResult();
    // Past the whole exam's time: the clock stood still and time-up never came over the certificate.
    for (int32_t i = 0; i < 60 * 901; ++i)
        Step();
    EXPECT_EQ(level->GetTimer()->GetRemaining(), atHandIn);
    EXPECT_FALSE(level->GetTimer()->IsRunning());
    EXPECT_TRUE(world.menuPages.empty());
}

// In review a number page takes no number and no calculator list starts; typed digits, OK and a
// choice leave the stored answers unchanged, so the score stays 137.
TEST_F(IqTestFixture, TheReviewIsLockedAndWithoutCalculator)
{
    TakeExam(21, true);
    level->RecordResult();
    level->StartReview();
    int32_t page = 0;
    while (level->GetQuestion(page)->GetStyle() != kExamStyleNumber)
        ++page;
    const size_t lists = world.lists.size();
    level->SetCurrentQuestion(page + 1);
    EXPECT_FALSE(level->GetPage()->TakesNumber());
    EXPECT_EQ(world.lists.size(), lists) << "no calculator in review";
    const std::vector<int32_t> answers = level->GetQuestion(page)->GetPlayerAnswers();
    Keys("9");
    Ok();
    level->SelectAnswer(0);
    EXPECT_EQ(level->GetQuestion(page)->GetPlayerAnswers(), answers);
    EXPECT_EQ(level->ComputeIqResult(), 137);
    EXPECT_TRUE(level->IsInReview());
}

// Ten certificates scored 100 to 109 fill the profile; a 180 takes the place of the lowest, 100,
// so the lowest left is 101.
TEST_F(IqTestFixture, AProfileWithTenCertificatesTakesAHigherScoreAndDropsALowerOne)
{
    for (int32_t i = 0; i < 10; ++i)
        profile.RecordTestResult(100 + i, u"someone", CalendarDate{});
    ASSERT_EQ(profile.GetCertificateCount(), 10);
    TakeExam(30, true);
    level->RecordResult();
    EXPECT_EQ(profile.GetCertificateCount(), 10);
    int32_t highest = 0, lowest = 1000;
    for (int32_t i = 0; i < 10; ++i)
    {
        highest = std::max(highest, profile.GetCertificate(i).score);
        lowest = std::min(lowest, profile.GetCertificate(i).score);
    }
    EXPECT_EQ(highest, 180);
    EXPECT_EQ(lowest, 101) << "the lowest went";
    level.reset();

    level = std::make_unique<IqTestLevel>(nullptr, nullptr, &queue, &world);
    level->SetSession(&session);
    // A 40 is below every certificate kept, so it is dropped at once, but it still becomes the
    // last IQ while the best stays 180.
    TakeExam(0, false);
    level->RecordResult();
    EXPECT_EQ(profile.GetCertificateCount(), 10);
    lowest = 1000;
    for (int32_t i = 0; i < 10; ++i)
        lowest = std::min(lowest, profile.GetCertificate(i).score);
    EXPECT_EQ(lowest, 101) << "the new lowest is dropped at once";
    EXPECT_EQ(profile.GetLastIQ(), 40);
    EXPECT_EQ(profile.GetBestIQ(), 180);
}
