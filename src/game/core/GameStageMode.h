// The stage mode: the front-end or level mode whose sound context the game's cues play through. None
// until a mode makes itself the stage; a mode that goes clears it first.
#pragma once

class CFMode;
class CFSoundContext;

void SetGameStageMode(CFMode* mode);
CFMode* GetGameStageMode();
// The stage mode's sound context, or null without a stage mode or context.
CFSoundContext* GetGameStageSoundContext();
