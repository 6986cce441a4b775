// The board props' way in.
#include "game/minigames/shared/BoardEntry.h"

#include "game/play/AnswerSlotBoard.h"
#include "game/play/RoundState.h"

// The entered flag is the once-only guard: the first frame of the step clears it and brings the
// props in, and every later frame of the step returns at the test above.
void EnterBoardPropsExcept(RoundState& round, PropMotion* const* kept, int32_t count)
{
    if (!round.entered)
        return;
    // The flag is cleared before the board is looked up, so even without a board the later frames
    // of the step skip this.
    round.entered = 0;
    if (AnswerSlotBoard* board = AnswerSlotBoard::Instance())
        board->EnterPropsExcept(kept, count);
}

bool BoardPropsInPlaceBut(uint32_t away)
{
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    // With 16 props and away 15, this is true as soon as any one prop stands in place.
    return !board || uint32_t(board->GetPropMotionCount()) <= uint32_t(board->CountPropsInPlace()) + away;
}
