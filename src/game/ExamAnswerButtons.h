// The answer buttons of the IQ test's exam pages: one table per page model, picked by question kind.
#pragma once

#include <cstdint>

// A 3D button's description: its id, the page model it is on, its answer node and five state names.
struct NamedStringRecord
{
    int32_t id;
    const char* propName;
    const char* secondName;
    const char* stateNames[5];
};

struct ExamAnswerButtonTable
{
    const NamedStringRecord* entries;
    int32_t count;
};

// Kind 3: "exam_A04", 4: "exam_A03", 5: "exam_a02" (three answers), any other: "exam_A01".
const ExamAnswerButtonTable& ExamAnswerButtonsForKind(int32_t questionKind);
