// The exam's question-log seam.
#include "game/minigames/iqtest/ExamQuestionLog.h"

namespace
{
ExamQuestionLogger g_logger = nullptr;
} // namespace

void SetExamQuestionLogger(ExamQuestionLogger logger)
{
    g_logger = logger;
}

void LogExamQuestion(const GameComponent* game)
{
    if (g_logger && game)
        g_logger(game);
}
