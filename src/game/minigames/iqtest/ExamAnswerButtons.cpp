/*
 * Holds the answer-button records of the exam's four sheet models and returns one table for a
 * given question kind. Each record pairs a prop name with an answer node. Each table carries its
 * own count: three for exam_a02 and four for the others, so a caller's loop can stay within it.
 */
#include "game/minigames/iqtest/ExamAnswerButtons.h"

namespace
{
// Built at start-up: the records hold their names as strings.
#define EAB_ENTRY(prop, answer) NamedStringRecord(-1, prop, answer)

const NamedStringRecord kExamA01[] = {EAB_ENTRY("exam_A01", "Answer_A"), EAB_ENTRY("exam_A01", "Answer_B"),
                                      EAB_ENTRY("exam_A01", "Answer_C"), EAB_ENTRY("exam_A01", "Answer_D")};
const NamedStringRecord kExamA04[] = {EAB_ENTRY("exam_A04", "Answer_A"), EAB_ENTRY("exam_A04", "Answer_B"),
                                      EAB_ENTRY("exam_A04", "Answer_C"), EAB_ENTRY("exam_A04", "Answer_D")};
const NamedStringRecord kExamA03[] = {EAB_ENTRY("exam_A03", "Answer_A"), EAB_ENTRY("exam_A03", "Answer_B"),
                                      EAB_ENTRY("exam_A03", "Answer_C"), EAB_ENTRY("exam_A03", "Answer_D")};
const NamedStringRecord kExamA02[] = {EAB_ENTRY("exam_a02", "Answer_A"), EAB_ENTRY("exam_a02", "Answer_B"),
                                      EAB_ENTRY("exam_a02", "Answer_C")};

#undef EAB_ENTRY

// The order of this array does not follow the sheet names. The switch below picks entries by
// index: entry 1 is exam_A04, entry 2 is exam_A03 and entry 3 is exam_a02.
const ExamAnswerButtonTable kTables[4] = {{kExamA01, 4}, {kExamA04, 4}, {kExamA03, 4}, {kExamA02, 3}};
} // namespace

const ExamAnswerButtonTable& ExamAnswerButtonsForKind(int32_t questionKind)
{
    switch (questionKind)
    {
    case 3:
        return kTables[1];
    case 4:
        return kTables[2];
    case 5:
        return kTables[3];
    default:
        return kTables[0];
    }
}
