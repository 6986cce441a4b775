// The game's fixed values shared by its scenes and play objects: the unset 2D vector, the node-name
// suffixes of the coach's game menu and the layout values.
#pragma once

#include "game/core/GameMaths.h"

// A float 2D vector; one not yet set holds the unset value in both parts (a symbol text given it as its
// wrap box is not wrapped).
struct Vector2f
{
    float x = kUnsetFloat;
    float y = kUnsetFloat;
};
constexpr Vector2f UnsetVector2f = {};

inline bool IsUnsetVector2f(const Vector2f& v)
{
    return IsUnsetFloat(v.x) && IsUnsetFloat(v.y);
}

// Appended to a two-digit button number to name its nodes.
constexpr const char* kButtonNodeSuffix = "_Btn";
constexpr const char* kTextNodeSuffix = "_Text";
constexpr const char* kIconNodeSuffix = "_Icon";

// The two ends of a memory game's linear move: 2.0 and 0.0 layout units in world units.
extern const float kMemoryMoveFar;  // 902.77
extern const float kMemoryMoveNear; // 0.0
// Half of a number row's width less its margin: (24 - 1.2) x 0.5.
constexpr float kNumberRowHalfWidth = (24.0f - 1.2f) * 0.5f;
// An answer item's size: 2.5 layout scales.
extern const float kAnswerItemSize; // 11.284626
// The timer display's step: 17 quarters.
constexpr float kTimerStepQuarter = 1.0f / 0.25f;
constexpr float kTimerStepWidth = 17.0f * kTimerStepQuarter; // 68.0
// An exam page's layout scale.
constexpr float kExamPageScale = 0.0036f;
