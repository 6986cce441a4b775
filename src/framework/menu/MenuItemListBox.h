// The list box: an index item showing a scrolling window of rows from its populator. The rows are the
// template and its copies; a marker sits on the highlighted row and two arrows tell whether entries lie
// above or below. It acts on input and highlight only with a populator, and blocks menu input while a
// row scroll runs.
#pragma once

#include <vector>

#include "framework/menu/MenuItemIndexItem.h"
#include "framework/menu/MenuTimer.h"

class CFAction;
class COverlayPopulator;
namespace tarsktech::overlay
{
class BehaviourOverlay;
}

namespace tarsktech::framework::menu
{

constexpr uint32_t kListBoxTemplateParam = 0x2DDB2841u;
constexpr uint32_t kListBoxPopulatorParam = 0x96C2AB4Au;
constexpr uint32_t kListBoxRowHighlightListParam = 0xD6643334u;
constexpr uint32_t kListBoxRowUnhighlightListParam = 0xBCB2F969u;
constexpr uint32_t kListBoxMarkerParam = 0xB8D45109u;
constexpr uint32_t kListBoxUpArrowParam = 0x37FA5AF7u;
constexpr uint32_t kListBoxDownArrowParam = 0xE172586Bu;
constexpr float kListBoxScrollMilliseconds = 400.0f;
// Space between rows, on top of the template's height.
constexpr float kListBoxRowGap = 3.0f;

// The window for an index: the offset of the first shown entry and the highlighted row, so that the
// highlighted row shows the index and the offset stays within 0 .. count - rows.
void ListBoxWindow(uint32_t index, uint32_t count, uint32_t rows, uint32_t* offset, uint32_t* row);

struct ListBoxRow
{
    tarsktech::overlay::BehaviourOverlay* overlay = nullptr;
    CFAction* highlight = nullptr; // copies bound to the row's node, owned by the list box
    CFAction* unhighlight = nullptr;
    float homeX = 0.0f, homeY = 0.0f;
};

class MenuItem_ListBox : public MenuItem_SingleIndexItem
{
    KORVO_BEHAVIOUR_CLASS(MenuItem_SingleIndexItem, "tarsktech::framework::menu::MenuItem_ListBox")

  public:
    using MenuItem_SingleIndexItem::MenuItem_SingleIndexItem;
    ~MenuItem_ListBox() override;
    void Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel, int32_t pool) override;
    void Update() override;
    int32_t HandleInput(CUser* user, int32_t button, float value) override;
    int32_t OnHighlight(uint8_t flags) override;
    int32_t OnUnhighlight(uint8_t flags) override;
    void OnReset() override;
    void OnIndexChanged() override;
    void OnIncremented(uint32_t n) override;
    void OnDecremented(uint32_t n) override;
    void OnPopulatorChanged() override;
    void RefreshDisplays(int32_t flag) override;
    void CancelActionLists(MenuUserRecord* record) override;

    // A different list is taken and shown; null leaves the list box without entries.
    void SetPopulator(COverlayPopulator* list);
    uint32_t EntryOnRow() const { return offset + row; }
    // Row k shows entry offset + k (fading in over the given seconds); rows past the entries fade out.
    void ShowRows(float seconds);

    uint32_t visibleRows = 0;
    uint32_t offset = 0;
    uint32_t row = 0;
    float pitch = 0.0f;
    bool hasPopulator = false;
    bool scrolling = false;
    int32_t scrollDirection = 0; // 1 down, -1 up
    MenuTimer scrollTimer;
    COverlayPopulator* populator = nullptr;
    tarsktech::overlay::BehaviourOverlay* marker = nullptr;
    tarsktech::overlay::BehaviourOverlay* upArrow = nullptr;
    tarsktech::overlay::BehaviourOverlay* downArrow = nullptr;
    std::vector<ListBoxRow> rows; // the visible rows, template first
    ListBoxRow top, below;        // the spares that scroll in

  private:
    void BuildRows();
    ListBoxRow MakeRow(tarsktech::overlay::BehaviourOverlay* templ, const char* name, float x, float y);
    void Rebuild();
    void StartScroll(bool down);
    void PostBlock(int32_t release);
    void UpdateArrows();
    void MoveMarker(float seconds);
    void RunRowList(uint32_t r, bool highlight);
    void UnhighlightAllRows();
    void HomeRows(float seconds);
    void Fill(const ListBoxRow& r, uint32_t entry, float seconds);
};

} // namespace tarsktech::framework::menu
