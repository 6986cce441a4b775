// The debug log's line for each question the exam generates. The game's question-log line is joined
// here at start-up; until then nothing is written.
#pragma once

class GameComponent;

using ExamQuestionLogger = void (*)(const GameComponent* game);

// Null: no line.
void SetExamQuestionLogger(ExamQuestionLogger logger);
// Right after the game generated, before its question is cleared.
void LogExamQuestion(const GameComponent* game);
