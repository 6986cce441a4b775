// The roaming motion kinds of style codes 40..43.
#include "game/play/AnswerSlotBoard.h"
#include "game/play/PropMotion.h"
#include "game/play/scenes/ArcJumpMotion.h"
#include "game/play/scenes/PopUpMotion.h"
#include "game/play/scenes/SlideAcrossMotion.h"
#include "game/play/scenes/WalkAcrossMotion.h"

#include <new>

// Builds the motion for style codes 40 to 43, and a plain PropMotion for any other code. Every
// kind gets the same three arguments. Because allocation is nothrow, the result is null when
// memory runs out, so callers must check it.
PropMotion* MakeRoamingPropMotion(int32_t propIndex, int32_t direction, int32_t style)
{
    switch (style)
    {
    case 40: return new (std::nothrow) ArcJumpMotion(propIndex, direction, style);
    case 41: return new (std::nothrow) SlideAcrossMotion(propIndex, direction, style);
    case 42: return new (std::nothrow) PopUpMotion(propIndex, direction, style);
    case 43: return new (std::nothrow) WalkAcrossMotion(propIndex, direction, style);
    default: return new (std::nothrow) PropMotion(propIndex, direction, style);
    }
}
