/*
 * Keeps one lazily made table per profile, chosen by the current GameState profile index, with its
 * entry array cut into fixed slices per kind of prop and answer position. Setters go through Set,
 * which refuses positions outside -1 to 11. SetArrow also hangs the arrow on that position's
 * pointer stick, so the stick must be filed first.
 */
#include "game/play/AnswerObjectTable.h"

#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerBox.h"
#include "kernel/services/qkLog.h"

namespace
{
AnswerObjectTable* g_answerObjectTables[GameState::kProfileCount] = {};
}

AnswerObjectTable* AnswerObjectTable::Instance()
{
    const int32_t profile = GameState::Instance()->GetProfileIndex();
    // An out-of-range profile gives null instead of indexing past the array.
    if (profile < 0 || profile >= GameState::kProfileCount)
        return nullptr;
    AnswerObjectTable*& entry = g_answerObjectTables[profile];
    if (!entry)
        entry = new (std::nothrow) AnswerObjectTable;
    return entry;
}

void AnswerObjectTable::SetQuestionBox(AnswerBox* box)
{
    AnswerBox* old = GetQuestionBox();
    // Only clearing the box removes the old box's text; replacing it with another box leaves the
    // text.
    if (!box && old)
        old->RemoveText();
    m_entries[kQuestionBox] = box;
}

void AnswerObjectTable::Set(int32_t first, int32_t position, void* entry)
{
    if (!HasPosition(position))
    {
        qkLog("AnswerObjectTable: position %d is beyond the %d answer positions; not filed\n", int(position),
              int(kPositionCount));
        return;
    }
    // Positions -1 and 0 share one entry.
    m_entries[first + (position == -1 ? 0 : position)] = entry;
}

void AnswerObjectTable::SetArrow(AnswerBox* arrow, int32_t position)
{
    Set(kArrows, position, arrow);
    if (!HasPosition(position))
        return;
    AnswerBox* stick = GetPointerStick(position);
    if (stick && arrow)
        stick->AttachToNode(arrow->GetProp(), 1);
}

void AnswerObjectTable::ClearStrings()
{
    for (int32_t i = kStrings; i < kStrings + kPositionCount; ++i)
        m_entries[i] = nullptr;
}

void AnswerObjectTable::Clear()
{
    for (void*& entry : m_entries)
        entry = nullptr;
}

void DestroyAnswerObjectTables()
{
    for (AnswerObjectTable*& table : g_answerObjectTables)
    {
        // Only the tables are deleted; their entries are not owned.
        delete table;
        table = nullptr;
    }
}
