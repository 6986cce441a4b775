// The results page: the advice text, arrow and counting tables, the counting action stepped at 60 frames
// a second (taking the game's result again on each run), the arrow's move and the certificate's texts.
#include "ScriptActionWorld.h"

#include <climits>
#include <cstdint>
#include <limits>
#include <string>

#include "game/core/GameState.h"
#include "game/progress/ProfileSaveRecord.h"
#include "game/script/CertificateScripts.h"
#include "game/script/ResultScripts.h"
#include "support/LogCapture.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::OVERLAY_POSITION_X;

// There are five bands of the last result: 0 to 100, 101 to 120, 121 to 140, 141 to 160, and
// above. Taken unsigned, -1 is 4294967295, so it falls in the top band together with 161.
TEST(ResultTables, AdviceByTheLastResultTakenUnsigned)
{
    struct Case
    {
        int32_t result;
        uint32_t id;
    };
    const Case cases[] = {{0, 0x6C14ED7Au},   {100, 0x6C14ED7Au}, {101, 0x15DDD553u}, {120, 0x15DDD553u},
                          {121, 0xCD8CFDD9u}, {140, 0xCD8CFDD9u}, {141, 0x3CD61F27u}, {160, 0x3CD61F27u},
                          {161, 0xEE40090Bu}, {-1, 0xEE40090Bu}};
    for (const Case& c : cases)
        EXPECT_EQ(ResultAdviceTextId(c.result), c.id) << c.result;
}

// Inside the test the arrow ends on a straight line from min at 20 to max at 180: 100 gives 100 +
// 400 * 80 / 160 = 300. Above 180 it stops at max; below 20, and at -1, it also goes to max.
// Outside the test it stays at min whatever the result.
TEST(ResultTables, ArrowEndsBetweenItsBoundsByTheResult)
{
    struct Case
    {
        int32_t result;
        bool inTest;
        float x;
    };
    const Case cases[] = {{20, true, 100.0f}, {100, true, 300.0f}, {180, true, 500.0f}, {250, true, 500.0f},
                          {19, true, 500.0f}, {-1, true, 500.0f},  {100, false, 100.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(ResultArrowX(100.0f, 500.0f, c.result, c.inTest), c.x) << c.result << " " << c.inTest;
}

// At half time the eased count has covered three quarters (75 of 100) and the linear one half;
// both begin at the start value and finish at the end value.
TEST(ResultTables, CountingEasesOutOrRunsLinearly)
{
    struct Case
    {
        float t;
        bool easeOut;
        int32_t value;
    };
    const Case cases[] = {{0.0f, true, 0},  {0.5f, true, 75},  {1.0f, true, 100},
                          {0.0f, false, 0}, {0.5f, false, 50}, {1.0f, false, 100}};
    for (const Case& c : cases)
        EXPECT_EQ(CountedValue(0, 100, c.t, c.easeOut), c.value) << c.t << " " << c.easeOut;
    // Counting down from 100 to 40, halfway gives 100 - 60 / 2 = 70.
    EXPECT_EQ(CountedValue(100, 40, 0.5f, false), 70) << "counting down";
}

namespace
{
// Points the GameState singleton at a fresh record and at play mode 4 for each test, keeping the
// old ones to put back, since the result actions read the last result from that record.
class ResultActions : public ScriptActionWorld
{
  protected:
    void SetUp() override
    {
        ScriptActionWorld::SetUp();
        RegisterResultScriptHandlers();
        state = GameState::Instance();
        savedRecord = state->GetProfileSaveRecord();
        savedPlayMode = state->GetPlayMode();
        state->SetProfileSaveRecord(&record);
        state->SetPlayMode(4);
    }
    void TearDown() override
    {
        state->SetProfileSaveRecord(savedRecord);
        state->SetPlayMode(savedPlayMode);
        ScriptActionWorld::TearDown();
    }

    // A node with a string overlay, whose text the actions write.
    BehaviourStringOverlay* TextNode(const char* name) { return Give<BehaviourStringOverlay>(AddNode(name)); }

    GameState* state = nullptr;
    ProfileSaveRecord record;
    ProfileSaveRecord* savedRecord = nullptr;
    int32_t savedPlayMode = 6;
};
} // namespace

TEST_F(ResultActions, CountingRunsItsDurationAndTakesTheResultAgainNextTime)
{
    BehaviourStringOverlay* number = TextNode("Score");
    // The action takes its end from this record's last result, 100.
    record.RecordTestResult(100, u"Ada", CalendarDate(2, 12, 2011));
    CFAction* count = Make("korvo_increase_final_result");
    Set<int32_t>(count, "m_end_value", INT32_MIN); // as binding leaves it
    Set<float>(count, "m_duration", 2.0f);
    Set<uint8_t>(count, "m_ease_out", 1);
    SetNode(count, "m_overlay_string", "Score");
    int frames = 0;
    while (!Frame(count, 1.0f / 60.0f) && frames < 1000)
    {
        ++frames;
        // At one second out of two, the eased count shows 75, as in the table test.
        if (frames == 60)
            EXPECT_EQ(Text(number), u"75") << "at one second";
    }
    // The loop counts only frames that were not done, so the finishing frame is frames + 1; about
    // 120 frames of 1/60 s make two seconds.
    EXPECT_NEAR(frames + 1, 120, 1) << "done in the frame that reaches two seconds";
    EXPECT_EQ(Text(number), u"100");
    // The end value stays unset and the time returns to 0, so the next run takes the record's
    // result again and counts from the start.
    EXPECT_EQ(Get<int32_t>(count, "m_end_value"), INT32_MIN);
    EXPECT_FLOAT_EQ(Get<float>(count, "m_current_time"), 0.0f);

    // The next run counts to the newer result, linearly.
    record.RecordTestResult(130, u"Ada", CalendarDate(3, 12, 2011));
    Set<uint8_t>(count, "m_ease_out", 0);
    // Runs the same action again after the newer result of 130; counting linearly, one second out
    // of two shows about 65.
    ResetActionList(count);
    frames = 0;
    while (!Frame(count, 1.0f / 60.0f) && frames < 1000)
        if (++frames == 60) // sixty steps of 1/60 s add up to a hair either side of one second
        {
            const std::u16string shown = Text(number);
            EXPECT_NEAR(std::stoi(std::string(shown.begin(), shown.end())), 65, 1);
        }
    EXPECT_EQ(Text(number), u"130");

    // No time to count: the start shows and the action ends at once.
    CFAction* instant = Make("korvo_increase_final_result");
    Set<int32_t>(instant, "m_start_value", 7);
    Set<int32_t>(instant, "m_end_value", INT32_MIN);
    SetNode(instant, "m_overlay_string", "Score");
    // With no duration set, the first frame finishes and shows the start value, 7.
    EXPECT_EQ(Frame(instant, 1.0f / 60.0f), 1);
    EXPECT_EQ(Text(number), u"7");

    // A prefix of two or more characters leaves the number alone.
    CFAction* prefixed = Make("korvo_increase_final_result");
    Set<int32_t>(prefixed, "m_start_value", 9);
    SetText(prefixed, "m_prefix_string_id", "IQ");
    SetNode(prefixed, "m_overlay_string", "Score");
    Frame(prefixed, 1.0f / 60.0f);
    EXPECT_EQ(Text(number), u"7");
}

TEST_F(ResultActions, AdviceAndArrowFollowTheLastResult)
{
    BehaviourStringOverlay* advice = TextNode("FE_032_Exam_Results_Advice");
    auto* arrow = Give<BehaviourOverlay>(AddNode("Arrow"));
    record.RecordTestResult(121, u"Ada", CalendarDate(2, 12, 2011));
    // 121 falls in the third band of the advice table.
    Frame(Make("korvo_iq_test_set_result_message"), 0.0f);
    EXPECT_EQ(advice->textId, 0xCD8CFDD9u);

    CFAction* move = Make("korvo_iq_test_move_result_arrow");
    Set<float>(move, "m_min_x", 100.0f);
    Set<float>(move, "m_max_x", 500.0f);
    Set<float>(move, "m_duration", 1.0f);
    Set<uint8_t>(move, "m_ease_out", 1);
    SetNode(move, "m_overlay", "Arrow");
    // A zero-length frame is enough to set the arrow's target; the check reads the target, not the
    // current value. 121 gives 100 + 400 * (121 - 20) / 160 = 352.5.
    Frame(move, 0.0f);
    EXPECT_FLOAT_EQ(AlterValueTarget(&arrow->values[OVERLAY_POSITION_X]), 100.0f + 400.0f * 101.0f / 160.0f);
}

TEST_F(ResultActions, CertificateShowsNameDateAndResult)
{
    BehaviourStringOverlay* name = TextNode("FE_031_Certificate_Name");
    BehaviourStringOverlay* date = TextNode("FE_031_Certificate_Date");
    BehaviourStringOverlay* result = TextNode("FE_031_Certificate_Result");
    // The flags are cleared first, so the bits that the fill sets can be seen.
    name->flags = 0;
    record.RecordTestResult(123, u"Ada", CalendarDate(2, 12, 2011));
    // Fills the three texts, found by node name, from the first certificate in the record.
    FillCertificate(sector, record.GetCertificate(0), "FE_031_Certificate_Name", "FE_031_Certificate_Date",
                    "FE_031_Certificate_Result");
    EXPECT_EQ(Text(name), u"Ada");
    EXPECT_EQ(name->flags & 0x2004u, 0x2004u) << "fits (no font measures it wider) and laid out again";
    // CalendarDate takes day, month and year here: 2, 12, 2011 shows as 2nd December 2011.
    EXPECT_EQ(Text(date), u"2nd December 2011");
    EXPECT_EQ(Text(result), u"123");
    EXPECT_FLOAT_EQ(CertificateNameWidth(u"Ada"), 0.0f) << "no font loaded";
}

// The counted ends come from world data: the extremes of the int range count without overflowing.
TEST(ResultTables, CountingHoldsTheWholeIntRange)
{
    // The span from INT32_MAX to INT32_MIN is 2^32 - 1, more than an int32 holds, so the count has
    // to work in a wider type than its ends.
    EXPECT_EQ(CountedValue(INT32_MAX, INT32_MIN, 0.0f, true), INT32_MAX);
    EXPECT_EQ(CountedValue(INT32_MAX, INT32_MIN, 1.0f, true), INT32_MIN + 1) << "the ease's half rounds up";
    EXPECT_EQ(CountedValue(INT32_MIN, INT32_MAX, 1.0f, false), INT32_MAX);
    // Halfway from 0 down to INT32_MIN is INT32_MIN / 2, which is -1073741824.
    EXPECT_EQ(CountedValue(0, INT32_MIN, 0.5f, false), INT32_MIN / 2);
}

// A duration or a position that is not a finite number in range is refused with a log line: the arrow
// does not move, the counting shows its start and ends.
TEST_F(ResultActions, DurationsAndPositionsOutOfRangeAreRefused)
{
    auto* arrow = Give<BehaviourOverlay>(AddNode("Arrow"));
    record.RecordTestResult(121, u"Ada", CalendarDate(2, 12, 2011));
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* key;
        float value;
    };
    // A negative duration, a NaN duration, a NaN start and an end of 1e30; each is set on its own
    // over otherwise valid values.
    const Case cases[] = {{"m_duration", -1.0f}, {"m_duration", kNaN}, {"m_min_x", kNaN}, {"m_max_x", 1e30f}};
    // Taken once, because no refused case may move the arrow's target.
    const float before = AlterValueTarget(&arrow->values[OVERLAY_POSITION_X]);
    for (const Case& c : cases)
    {
        std::string trace = c.key;
        trace += ' ';
        trace += std::to_string(c.value);
        SCOPED_TRACE(trace);
        CFAction* move = Make("korvo_iq_test_move_result_arrow");
        Set<float>(move, "m_min_x", 100.0f);
        Set<float>(move, "m_max_x", 500.0f);
        Set<float>(move, "m_duration", 1.0f);
        Set<float>(move, c.key, c.value);
        SetNode(move, "m_overlay", "Arrow");
        std::string caught;
        {
            LogCapture capture;
            Frame(move, 0.0f);
            caught = LogCapture::Text();
        }
        // The log line starts with the action's name, followed by the refused key.
        std::string line = "korvo_iq_test_move_result_arrow: ";
        line += c.key;
        EXPECT_NE(caught.find(line), std::string::npos) << caught;
        EXPECT_FLOAT_EQ(AlterValueTarget(&arrow->values[OVERLAY_POSITION_X]), before) << "the arrow stays";
    }
    BehaviourStringOverlay* number = TextNode("Score");
    CFAction* count = Make("korvo_increase_final_result");
    Set<int32_t>(count, "m_start_value", 5);
    Set<int32_t>(count, "m_end_value", INT32_MIN);
    // A NaN duration ends the count in its first frame, with the start value, 5, shown.
    Set<float>(count, "m_duration", kNaN);
    SetNode(count, "m_overlay_string", "Score");
    EXPECT_EQ(Frame(count, 1.0f / 60.0f), 1) << "done at once";
    EXPECT_EQ(Text(number), u"5");
}

// Before any test is taken there is no certificate to show: the page's texts are emptied, no result of -1.
TEST_F(ResultActions, NoTestTakenShowsNoCertificate)
{
    BehaviourStringOverlay* date = TextNode("FE_030_04_Certificate_Date");
    BehaviourStringOverlay* result = TextNode("FE_030_04_Certificate_Result");
    // A fresh record's last IQ is -1 until a result is recorded.
    ASSERT_EQ(record.GetLastIQ(), -1);
    Frame(Make("korvo_iq_test_configure_certificate"), 0.0f);
    EXPECT_EQ(Text(date), u"");
    EXPECT_EQ(Text(result), u"");
    // Once a result exists, the same action fills the result text.
    record.RecordTestResult(90, u"Ada", CalendarDate(2, 12, 2011));
    Frame(Make("korvo_iq_test_configure_certificate"), 0.0f);
    EXPECT_EQ(Text(result), u"90");
}
