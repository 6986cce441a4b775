// The four audio levels: answered on QueryOptionValues, stored (clamped to 0..1) on OptionValuesChanged,
// and a single-level request turned into a change of the whole set.
#pragma once

#include "framework/events/EventListener.h"
#include "framework/mode/FrameworkManager.h"

class AudioLevelsManager : public FrameworkManager
{
  public:
    // Levels from the framework's default settings; listener (priority 2) on CoreChannel.
    explicit AudioLevelsManager(CFMode* owner);
    ~AudioLevelsManager() override;

    float levels[4] = {};
    EventListener* listener = nullptr;
};
