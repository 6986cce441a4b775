// The answer buttons of the IQ test's exam pages: one table per page model, picked by question kind.
#pragma once

#include <cstdint>

#include "game/core/NamedStringRecord.h"

struct ExamAnswerButtonTable
{
    const NamedStringRecord* entries;
    int32_t count;
};

// Kind 3: "exam_A04", 4: "exam_A03", 5: "exam_a02" (three answers), any other: "exam_A01".
const ExamAnswerButtonTable& ExamAnswerButtonsForKind(int32_t questionKind);
