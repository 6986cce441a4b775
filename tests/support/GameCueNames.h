// The game's cue table, as the content tests check the built sounds against it.
#pragma once

#include "game/core/GameCueNames.h"
