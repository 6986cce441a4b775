// The clip player's playback: one clip on a play state, sampled into the actor.
#pragma once

#include "actor/qAnimPlayers.h"

// Installs the playback clip players make.
void InstallAnimClipPlayback();
