// The board props' way in at the start of a round, for games whose props-entering step does more than
// bring the props in (a parade to start, a face to build, an iceberg to hold in).
#pragma once

#include <cstdint>

class PropMotion;
struct RoundState;

// On the step's first frame (the round's entered flag, which it clears) every board prop but the first
// count of kept comes in.
void EnterBoardPropsExcept(RoundState& round, PropMotion* const* kept, int32_t count);
// True once all but at most away of the board's props stand in place; true without a board.
bool BoardPropsInPlaceBut(uint32_t away);
