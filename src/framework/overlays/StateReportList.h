// The state reporter's lines: state, visibility and a text of at most 127 wide characters each. Lines are
// numbered from 1; 0 means no line.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

constexpr uint32_t kStateReportLineChars = 128; // the terminator included

struct StateReportLine
{
    int32_t active; // 1 in use
    int32_t visible;
    int32_t state;
    char16_t text[kStateReportLineChars];
};

class StateReportList
{
  public:
    // The records live in framework pool 11; room for 8 at start.
    StateReportList();
    StateReportList(const StateReportList&) = delete;
    StateReportList& operator=(const StateReportList&) = delete;

    // Fills the first inactive record, else appends one; answers its number, 0 when memory runs out.
    int32_t Add(int32_t state, const char* text);
    // The record of a line number, or null outside the list.
    StateReportLine* Line(int32_t number);
    uint32_t Count() const { return lines.Count(); }

    // A line is shown exactly when it is active and its state is 1 or 4.
    static bool IsVisibleState(int32_t state) { return state == 1 || state == 4; }
    // Narrow text into a record's text, cut to fit.
    static void CopyText(char16_t (&out)[kStateReportLineChars], const char* text);

    PoolVector<StateReportLine> lines;
};
