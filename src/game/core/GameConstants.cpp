/*
 * Defines the layout-derived game constants at start-up through the layout conversions.
 */
#include "game/core/GameConstants.h"

#include "game/core/LayoutUnits.h"

const float kMemoryMoveFar = LayoutToWorld(2.0f);
const float kMemoryMoveNear = LayoutToWorld(0.0f);
const float kAnswerItemSize = LayoutScale(2.5f);
