// The per-profile table where the level scene files the props the answers use, by answer position.
// It owns none of them: the scene makes and deletes them, and empties the table when it activates.
#pragma once

#include <cstdint>

class AnswerBox;
class PropTriple;

class AnswerObjectTable
{
  public:
    static constexpr int32_t kPositionCount = 12;
    static constexpr int32_t kEntryCount = 75;

    // The current profile's table; null only when the heap is exhausted.
    static AnswerObjectTable* Instance();

    // Positions run 0 to 11; -1 means 0. Outside them a setter is refused (logged) and a getter gives null.
    void SetPositionStick(AnswerBox* stick, int32_t position) { Set(kPositionSticks, position, stick); }
    AnswerBox* GetPositionStick(int32_t position) { return Box(kPositionSticks, position); }
    void SetPointerStick(AnswerBox* stick, int32_t position) { Set(kPointerSticks, position, stick); }
    AnswerBox* GetPointerStick(int32_t position) { return Box(kPointerSticks, position); }
    void SetString(AnswerBox* string, int32_t position) { Set(kStrings, position, string); }
    AnswerBox* GetString(int32_t position) { return Box(kStrings, position); }
    void SetAnswerBox(AnswerBox* box, int32_t position) { Set(kAnswerBoxes, position, box); }
    AnswerBox* GetAnswerBox(int32_t position) { return Box(kAnswerBoxes, position); }
    // Taking the box away also takes its text away.
    void SetQuestionBox(AnswerBox* box);
    AnswerBox* GetQuestionBox() { return static_cast<AnswerBox*>(m_entries[kQuestionBox]); }
    // The arrow hangs on the "PROP00" node of that position's pointer stick, when there is one.
    void SetArrow(AnswerBox* arrow, int32_t position);
    AnswerBox* GetArrow(int32_t position) { return Box(kArrows, position); }
    void SetPositionMarker(PropTriple* marker, int32_t position) { Set(kPositionMarkers, position, marker); }
    PropTriple* GetPositionMarker(int32_t position)
    {
        return static_cast<PropTriple*>(Get(kPositionMarkers, position));
    }
    // A position the grouped entries have (-1 counts as 0).
    static bool HasPosition(int32_t position) { return position >= -1 && position < kPositionCount; }
    void SetSingleStick(AnswerBox* stick) { m_entries[kSingleStick] = stick; }
    AnswerBox* GetSingleStick() { return static_cast<AnswerBox*>(m_entries[kSingleStick]); }
    void SetSingleMarker(PropTriple* marker) { m_entries[kSingleMarker] = marker; }
    PropTriple* GetSingleMarker() { return static_cast<PropTriple*>(m_entries[kSingleMarker]); }

    void ClearStrings();
    void Clear();

    // Level flow and scene notifications; the table has nothing to do on them.
    void OnLevelStart() {}
    void OnLevelEnd() {}
    void OnSceneReset() {}
    void OnSceneStop() {}
    void OnSceneShutdown() {}

    // Entry by its index in the table (tests); null outside it.
    void* GetEntry(int32_t index) const
    {
        return index >= 0 && index < kEntryCount ? m_entries[index] : nullptr;
    }

  private:
    static constexpr int32_t kPositionSticks = 0;
    static constexpr int32_t kPointerSticks = 12;
    static constexpr int32_t kStrings = 24;
    static constexpr int32_t kAnswerBoxes = 36;
    static constexpr int32_t kQuestionBox = 48;
    static constexpr int32_t kArrows = 49;
    static constexpr int32_t kPositionMarkers = 61;
    static constexpr int32_t kSingleStick = 73;
    static constexpr int32_t kSingleMarker = 74;

    void* Get(int32_t first, int32_t position) const
    {
        return HasPosition(position) ? m_entries[first + (position == -1 ? 0 : position)] : nullptr;
    }
    AnswerBox* Box(int32_t first, int32_t position) { return static_cast<AnswerBox*>(Get(first, position)); }
    void Set(int32_t first, int32_t position, void* entry);

    void* m_entries[kEntryCount] = {};
};

// Deletes every profile's table; the next Instance makes a new one.
void DestroyAnswerObjectTables();
