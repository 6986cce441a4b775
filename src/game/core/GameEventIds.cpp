// The game's event ids. Each takes the next number at start-up; only their identity matters.
#include "game/core/GameEventIds.h"

const SequenceId GameEvent_LevelReady;
const SequenceId GameEvent_StartMiniGame;
const SequenceId GameEvent_StageToManCamera;
const SequenceId GameEvent_MiniGameRunning;
const SequenceId GameEvent_GameEnded;
const SequenceId GameEvent_RestartMiniGame;
const SequenceId GameEvent_ReturnToStage;
const SequenceId GameEvent_ReplayLevel;

const SequenceId GameEvent_PageTurnFinished;
const SequenceId GameEvent_ExamPageAnswered;
const SequenceId GameEvent_AnswerToggled;
const SequenceId GameEvent_AnswerComplete;
const SequenceId GameEvent_ExamTimeUp;
const SequenceId GameEvent_EntryCleared;
const SequenceId GameEvent_Key0;
const SequenceId GameEvent_Key1;
const SequenceId GameEvent_Key2;
const SequenceId GameEvent_Key3;
const SequenceId GameEvent_Key4;
const SequenceId GameEvent_Key5;
const SequenceId GameEvent_Key6;
const SequenceId GameEvent_Key7;
const SequenceId GameEvent_Key8;
const SequenceId GameEvent_Key9;
const SequenceId GameEvent_KeyClear;
const SequenceId GameEvent_KeyOk;

// Copies of the keys above, made after them: they are defined earlier in this unit.
const SequenceId KeypadKeyTable[kKeypadKeyCount] = {
    GameEvent_Key0, GameEvent_Key1, GameEvent_Key2, GameEvent_Key3, GameEvent_Key4,     GameEvent_Key5,
    GameEvent_Key6, GameEvent_Key7, GameEvent_Key8, GameEvent_Key9, GameEvent_KeyClear, GameEvent_KeyOk,
};
