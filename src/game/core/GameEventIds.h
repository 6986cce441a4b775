// The game's flow and IQ-test events: identities only, posted into an event set and tested there.
#pragma once

#include <cstdint>

#include "game/core/SequenceId.h"

// Flow events. GameEvent_LevelReady: raised once per level when the camera is current and every acquired
// sector has arrived.
extern const SequenceId GameEvent_LevelReady;
extern const SequenceId GameEvent_StartMiniGame;
extern const SequenceId GameEvent_StageToManCamera;
extern const SequenceId GameEvent_MiniGameRunning;
extern const SequenceId GameEvent_GameEnded;
extern const SequenceId GameEvent_RestartMiniGame;
extern const SequenceId GameEvent_ReturnToStage;
extern const SequenceId GameEvent_ReplayLevel;

// IQ-test events.
extern const SequenceId GameEvent_PageTurnFinished;
extern const SequenceId GameEvent_ExamPageAnswered;
extern const SequenceId GameEvent_AnswerToggled;
extern const SequenceId GameEvent_AnswerComplete;
extern const SequenceId GameEvent_ExamTimeUp;
extern const SequenceId GameEvent_EntryCleared;
extern const SequenceId GameEvent_Key0;
extern const SequenceId GameEvent_Key1;
extern const SequenceId GameEvent_Key2;
extern const SequenceId GameEvent_Key3;
extern const SequenceId GameEvent_Key4;
extern const SequenceId GameEvent_Key5;
extern const SequenceId GameEvent_Key6;
extern const SequenceId GameEvent_Key7;
extern const SequenceId GameEvent_Key8;
extern const SequenceId GameEvent_Key9;
extern const SequenceId GameEvent_KeyClear;
extern const SequenceId GameEvent_KeyOk;

// The keypad's keys by row: row d is digit d's event, then clear, then OK.
constexpr int32_t kKeypadClearRow = 10;
constexpr int32_t kKeypadOkRow = 11;
constexpr int32_t kKeypadKeyCount = 12;
extern const SequenceId KeypadKeyTable[kKeypadKeyCount];
