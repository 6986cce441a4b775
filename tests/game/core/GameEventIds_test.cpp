// The game's event ids: distinct and valid, and the keypad's rows hold the keys in order.
#include <gtest/gtest.h>

#include <set>

#include "game/core/GameEventIds.h"

namespace
{
// These are the fixed events checked below: session flow first, then the answer and exam events,
// then the keypad's twelve keys. An id defined elsewhere is checked only once it is listed here.
const SequenceId* const kEveryGameEvent[] = {
    &GameEvent_LevelReady,
    &GameEvent_StartMiniGame,
    &GameEvent_StageToManCamera,
    &GameEvent_MiniGameRunning,
    &GameEvent_GameEnded,
    &GameEvent_RestartMiniGame,
    &GameEvent_ReturnToStage,
    &GameEvent_ReplayLevel,
    &GameEvent_PageTurnFinished,
    &GameEvent_ExamPageAnswered,
    &GameEvent_AnswerToggled,
    &GameEvent_AnswerComplete,
    &GameEvent_ExamTimeUp,
    &GameEvent_EntryCleared,
    &GameEvent_Key0,
    &GameEvent_Key1,
    &GameEvent_Key2,
    &GameEvent_Key3,
    &GameEvent_Key4,
    &GameEvent_Key5,
    &GameEvent_Key6,
    &GameEvent_Key7,
    &GameEvent_Key8,
    &GameEvent_Key9,
    &GameEvent_KeyClear,
    &GameEvent_KeyOk,
};
} // namespace

TEST(GameEventIds, EveryEventIsValidAndDistinctFromTheOthersAndFromARunTimeId)
{
    std::set<int32_t> values;
    for (const SequenceId* id : kEveryGameEvent)
    {
        EXPECT_TRUE(id->IsValid());
        values.insert(id->GetValue());
    }
    // The set drops equal values, so its size matches the array's only when no two events share a
    // value.
    EXPECT_EQ(values.size(), std::size(kEveryGameEvent));
    // A default-constructed id stands for one made at run time, and its value must fall outside
    // every fixed event's value.
    const SequenceId made;
    EXPECT_EQ(values.count(made.GetValue()), 0u);
}

TEST(GameEventIds, KeypadRowsHoldTheDigitsThenClearThenOk)
{
    // This is the row order the keypad relies on: rows 0 to 9 are the digits in order, row 10 is
    // clear and row 11 is ok.
    const SequenceId* const expected[kKeypadKeyCount] = {
        &GameEvent_Key0, &GameEvent_Key1, &GameEvent_Key2,     &GameEvent_Key3,
        &GameEvent_Key4, &GameEvent_Key5, &GameEvent_Key6,     &GameEvent_Key7,
        &GameEvent_Key8, &GameEvent_Key9, &GameEvent_KeyClear, &GameEvent_KeyOk,
    };
    for (int32_t row = 0; row < kKeypadKeyCount; ++row)
    {
        SCOPED_TRACE(row);
        EXPECT_TRUE(KeypadKeyTable[row].IsValid());
        EXPECT_TRUE(KeypadKeyTable[row].Equals(*expected[row]));
    }
    // The named row constants must point at those same two rows, so code that indexes by
    // kKeypadClearRow or kKeypadOkRow gets the clear and ok keys.
    EXPECT_TRUE(KeypadKeyTable[kKeypadClearRow].Equals(GameEvent_KeyClear));
    EXPECT_TRUE(KeypadKeyTable[kKeypadOkRow].Equals(GameEvent_KeyOk));
}
