// The settings page's resolution list.
#include "game/script/DisplayModeList.h"

#include <algorithm>
#include <memory>
#include <string>

#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "game/play/GameScriptHelpers.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

namespace
{
// In the order they are tried.
const plGfxFormat kBackFormats[] = {plGfxFormat::A8R8G8B8, plGfxFormat::X8R8G8B8, plGfxFormat::A2R10G10B10,
                                    plGfxFormat::R5G6B5,   plGfxFormat::A1R5G5B5, plGfxFormat::X1R5G5B5};
// Tried in this order for each back-buffer mode. One matching depth format is enough, because
// repeat sizes are skipped.
const plGfxFormat kDepthFormats[] = {plGfxFormat::D24S8, plGfxFormat::D32, plGfxFormat::D24X8,
                                     plGfxFormat::D16};

// The run's single list. It is created by ConfigureDisplayModeList and freed by
// DestroyDisplayModeList.
std::unique_ptr<DisplayModeList> gDisplayModes;

// Widens each byte to one UTF-16 unit. This is enough for the digits and the "x" this file builds.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}
} // namespace

// Without a device the list stays empty: CurrentText is empty and stepping or showing does
// nothing.
DisplayModeList::DisplayModeList(plGfxDevice* device, bool referenceDevice, CFWorldNode* valueNode)
    : m_valueNode(valueNode)
{
    if (!device)
        return;
    // The depth-stencil check uses the reference device type when the display uses the reference
    // device, otherwise hardware.
    const plGfxDeviceType type = referenceDevice ? plGfxDeviceType::Reference : plGfxDeviceType::Hardware;
    for (plGfxFormat back : kBackFormats)
    {
        // Only adapter 0 is asked, once for each back-buffer format in kBackFormats.
        const uint32_t count = device->AdapterModeCount(0, back);
        for (uint32_t i = 0; i < count; ++i)
        {
            plGfxDisplayMode mode;
            if (!device->EnumAdapterMode(0, back, i, &mode))
                continue;
            for (plGfxFormat depth : kDepthFormats)
            {
                // The back format is passed as both the adapter format and the render-target
                // format.
                if (!device->CheckDepthStencilMatch(0, type, back, back, depth))
                    continue;
                // Entries are matched on width and height only, so 1280x720 offered at two refresh
                // rates or in two formats becomes one entry.
                const bool known = std::any_of(m_modes.begin(), m_modes.end(),
                                               [&](const DisplayModeSize& m)
                                               { return m.width == mode.width && m.height == mode.height; });
                if (!known)
                    m_modes.push_back({mode.width, mode.height});
            }
        }
    }
    // Sorts by width, then height: 1024x768, then 1280x720, then 1280x1024.
    std::stable_sort(m_modes.begin(), m_modes.end(),
                     [](const DisplayModeSize& a, const DisplayModeSize& b)
                     { return a.width != b.width ? a.width < b.width : a.height < b.height; });
}

std::u16string DisplayModeList::CurrentText() const
{
    // An index past the end gives empty text instead of reading outside the vector.
    if (m_index >= m_modes.size())
        return std::u16string();
    const DisplayModeSize& m = m_modes[m_index];
    return Wide(std::to_string(m.width) + "x" + std::to_string(m.height));
}

void DisplayModeList::Next()
{
    if (m_modes.empty())
        return;
    // Wraps forward: with 3 entries, index 2 goes to 0.
    m_index = m_index + 1 >= m_modes.size() ? 0 : m_index + 1;
    Show();
}

void DisplayModeList::Previous()
{
    if (m_modes.empty())
        return;
    // Wraps back: with 3 entries, index 0 goes to 2.
    m_index = m_index == 0 ? uint32_t(m_modes.size() - 1) : m_index - 1;
    Show();
}

void DisplayModeList::Show() const
{
    // Without a value node the index still moves, but nothing is shown.
    if (m_modes.empty() || !m_valueNode)
        return;
    SetMenuWideText(CurrentText().c_str(), m_valueNode);
}

DisplayModeList* GetDisplayModeList()
{
    return gDisplayModes.get();
}

DisplayModeList* ConfigureDisplayModeList(CFWorldNode* valueNode)
{
    // A later call returns the existing list and ignores the new value node, so the list keeps
    // showing on the node it was first given.
    if (gDisplayModes)
        return gDisplayModes.get();
    gDisplayModes =
        std::make_unique<DisplayModeList>(qdGetDevice(), qdDisplay.referenceDevice != 0, valueNode);
    // For the log only: the first entry as "WIDTHxHEIGHT", or "none" for an empty list.
    const std::string first = gDisplayModes->Count() ? std::to_string(gDisplayModes->Modes()[0].width) + "x" +
                                                           std::to_string(gDisplayModes->Modes()[0].height)
                                                     : std::string("none");
    qkLog("DisplayModeList: %u mode(s), first %s\n", gDisplayModes->Count(), first.c_str());
    gDisplayModes->Show();
    return gDisplayModes.get();
}

void DestroyDisplayModeList()
{
    gDisplayModes.reset();
}
