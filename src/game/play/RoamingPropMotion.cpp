// The roaming motion kinds. Until they exist a roaming code gets a plain motion that keeps the code.
#include "game/play/AnswerSlotBoard.h"
#include "game/play/PropMotion.h"

#include <new>

PropMotion* MakeRoamingPropMotion(int32_t propIndex, int32_t direction, int32_t style)
{
    return new (std::nothrow) PropMotion(propIndex, direction, style);
}
