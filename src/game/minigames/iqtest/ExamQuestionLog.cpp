// The exam's question-log seam.
#include "game/minigames/iqtest/ExamQuestionLog.h"

namespace
{
// Null until SetExamQuestionLogger runs; until then LogExamQuestion writes nothing, and a null
// game is never passed on.
ExamQuestionLogger g_examQuestionLogger = nullptr;
} // namespace

void SetExamQuestionLogger(ExamQuestionLogger logger)
{
    g_examQuestionLogger = logger;
}

void LogExamQuestion(const GameComponent* game)
{
    if (g_examQuestionLogger && game)
        g_examQuestionLogger(game);
}
