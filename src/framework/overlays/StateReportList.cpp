// The state reporter's line records.
#include "framework/overlays/StateReportList.h"

#include "framework/actions/FrameworkPools.h"

StateReportList::StateReportList()
{
    lines.SetDescriptor(GetFrameworkPoolDescriptor(kPoolFadesDialogsOverlays));
    lines.Reserve(8);
}

void StateReportList::CopyText(char16_t (&out)[kStateReportLineChars], const char* text)
{
    uint32_t n = 0;
    // Each byte is widened on its own and read as unsigned, so bytes above 127 keep their value. A
    // null text gives an empty line. At most 127 characters are copied, so out[n] always has room
    // for the terminator.
    for (; text && text[n] && n + 1 < kStateReportLineChars; ++n)
        out[n] = char16_t(static_cast<unsigned char>(text[n]));
    out[n] = 0;
}

int32_t StateReportList::Add(int32_t state, const char* text)
{
    StateReportLine record = {};
    record.active = 1;
    record.state = state;
    record.visible = IsVisibleState(state) ? 1 : 0;
    CopyText(record.text, text);
    for (uint32_t i = 0; i < lines.Count(); ++i)
        if (!lines[i].active)
        {
            lines[i] = record;
            return int32_t(i + 1);
        }
    if (!lines.PushBack(record))
        return 0;
    return int32_t(lines.Count());
}

StateReportLine* StateReportList::Line(int32_t number)
{
    if (number < 1 || uint32_t(number) > lines.Count())
        return nullptr;
    return &lines[uint32_t(number - 1)];
}
