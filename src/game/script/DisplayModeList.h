// The screen resolutions the display adapter offers, for the settings page to step through: distinct
// widths and heights over the back-buffer and depth formats the game can use, sorted by width then
// height. One list for the run, made the first time the video page is set up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFWorldNode;
class plGfxDevice;

struct DisplayModeSize
{
    uint32_t width;
    uint32_t height;
};

class DisplayModeList
{
  public:
    // The modes of adapter 0 of the device (none without one); the value node shows the entries.
    DisplayModeList(plGfxDevice* device, bool referenceDevice, CFWorldNode* valueNode);

    uint32_t Count() const { return uint32_t(m_modes.size()); }
    uint32_t Index() const { return m_index; }
    const std::vector<DisplayModeSize>& Modes() const { return m_modes; }
    // "1280x720"; empty without entries.
    std::u16string CurrentText() const;
    // One on (wrapping to the first) or back (wrapping to the last), then shown; nothing without entries.
    void Next();
    void Previous();
    // The value node shows the current entry; nothing without entries.
    void Show() const;

  private:
    uint32_t m_index = 0;
    CFWorldNode* m_valueNode = nullptr;
    std::vector<DisplayModeSize> m_modes;
};

// The run's list, or null before the video page was first set up.
DisplayModeList* GetDisplayModeList();
// Makes the run's list (and shows its first entry) unless there is one; answers it.
DisplayModeList* ConfigureDisplayModeList(CFWorldNode* valueNode);
// Forgets the run's list (tests).
void DestroyDisplayModeList();
