// The game's fixed tables and values: the text palette, the exam pages' answer buttons, the unset 2D
// vector, the node-name suffixes and the layout values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/minigames/iqtest/ExamAnswerButtons.h"
#include "game/core/GameConstants.h"
#include "game/core/SymbolColour.h"

// SymbolColour maps an index to RGBA bytes. Indices 1 to 8 give distinct colours. Index 0, index 9
// and the two indices outside the table, -1 and 1000, all come back opaque white rather than
// zeroed.
TEST(GameConstants, PaletteByIndex)
{
    const struct
    {
        int32_t index;
        uint8_t r, g, b, a;
    } cases[] = {{0, 255, 255, 255, 255}, {1, 0, 0, 0, 255},        {2, 255, 0, 0, 255},
                 {3, 0, 229, 0, 255},     {4, 84, 84, 255, 255},    {5, 255, 191, 0, 255},
                 {6, 0, 255, 255, 255},   {7, 255, 0, 255, 255},    {8, 255, 255, 0, 255},
                 {9, 255, 255, 255, 255}, {-1, 255, 255, 255, 255}, {1000, 255, 255, 255, 255}};
    for (const auto& c : cases)
    {
        const SymbolColourBytes colour = SymbolColour(c.index);
        EXPECT_EQ(colour.r, c.r) << c.index;
        EXPECT_EQ(colour.g, c.g) << c.index;
        EXPECT_EQ(colour.b, c.b) << c.index;
        EXPECT_EQ(colour.a, c.a) << c.index;
    }
}

// Kinds 0, 1, 2 and 6 and the out-of-range -1 share the exam_A01 prop with four buttons. Kinds 3
// and 4 each have their own prop. Kind 5 alone has three buttons, on a prop whose name is lower
// case, exam_a02.
TEST(GameConstants, ExamAnswerButtonsByQuestionKind)
{
    const struct
    {
        int32_t kind;
        const char* prop;
        int32_t count;
    } cases[] = {{0, "exam_A01", 4}, {1, "exam_A01", 4}, {2, "exam_A01", 4}, {3, "exam_A04", 4},
                 {4, "exam_A03", 4}, {5, "exam_a02", 3}, {6, "exam_A01", 4}, {-1, "exam_A01", 4}};
    // Button i carries node name answers[i], so kind 5's three buttons end at Answer_C.
    const char* const answers[] = {"Answer_A", "Answer_B", "Answer_C", "Answer_D"};
    for (const auto& c : cases)
    {
        const ExamAnswerButtonTable& table = ExamAnswerButtonsForKind(c.kind);
        // This is an ASSERT rather than an EXPECT because a wrong count would make the inner loop
        // index entries the table may not hold.
        ASSERT_EQ(table.count, c.count) << c.kind;
        for (int32_t i = 0; i < table.count; ++i)
        {
            const NamedStringRecord& e = table.entries[i];
            EXPECT_EQ(e.GetId(), -1);
            EXPECT_EQ(e.GetPropName(), c.prop) << c.kind;
            EXPECT_EQ(e.GetNodeName(), answers[i]) << c.kind;
            // Each record names three states, Idle, Active and Pressed, and slots 3 and 4 answer
            // empty strings rather than failing.
            EXPECT_EQ(e.GetStateName(0), "Idle");
            EXPECT_EQ(e.GetStateName(1), "Active");
            EXPECT_EQ(e.GetStateName(2), "Pressed");
            EXPECT_EQ(e.GetStateName(3), "");
            EXPECT_EQ(e.GetStateName(4), "");
        }
    }
}

TEST(GameConstants, ADefaultVectorIsUnsetNotZero)
{
    const Vector2f v;
    uint32_t bits[2];
    // The components are read as raw bits so the default must hold one exact marker value, which
    // the next lines also read as 2147483648.0f through UnsetVector2f; a zero vector is not that
    // marker.
    std::memcpy(&bits[0], &v.x, 4);
    std::memcpy(&bits[1], &v.y, 4);
    EXPECT_EQ(bits[0], 0x4F000000u);
    EXPECT_EQ(bits[1], 0x4F000000u);
    EXPECT_EQ(UnsetVector2f.x, 2147483648.0f);
    EXPECT_TRUE(IsUnsetVector2f(v));
    EXPECT_FALSE(IsUnsetVector2f(Vector2f{0.0f, 0.0f}));
}

TEST(GameConstants, SuffixesAndLayoutValues)
{
    // kButtonNodeSuffix is a plain C string appended to a node number, so "07" becomes "07_Btn".
    EXPECT_EQ(std::string("07") + kButtonNodeSuffix, "07_Btn");
    EXPECT_STREQ(kTextNodeSuffix, "_Text");
    EXPECT_STREQ(kIconNodeSuffix, "_Icon");
    const struct
    {
        const char* name;
        float value, expected;
    } cases[] = {{"memory far", kMemoryMoveFar, 902.77f},  {"memory near", kMemoryMoveNear, 0.0f},
                 {"row half", kNumberRowHalfWidth, 11.4f}, {"answer item", kAnswerItemSize, 11.284626f},
                 {"timer step", kTimerStepWidth, 68.0f},   {"quarter", kTimerStepQuarter, 4.0f},
                 {"exam scale", kExamPageScale, 0.0036f}};
    // EXPECT_FLOAT_EQ allows a few units in the last place, so literals with no exact float form,
    // such as 902.77f and 0.0036f, still compare equal.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.value, c.expected) << c.name;
}
