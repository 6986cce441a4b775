// The layout bounds the roaming prop motions share.
#pragma once

constexpr float kRoamHiddenX = -100.0f; // far off screen
constexpr float kRoamLow = -0.6f;       // hidden below the ground line
constexpr float kRoamHigh = 0.0f;
constexpr float kRoamRiseSpeed = 0.0075f; // per frame of 1/60 s
