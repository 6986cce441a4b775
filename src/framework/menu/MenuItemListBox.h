// The list box: an index item showing a scrolling window of rows from its populator. It acts on input
// and highlight only with a populator, and blocks menu input while a row scroll runs.
#pragma once

#include "framework/menu/MenuItemIndexItem.h"
#include "framework/menu/MenuTimer.h"

namespace tarsktech::framework::menu
{

constexpr uint32_t kListBoxRowHighlightListParam = 0xD6643334u;
constexpr uint32_t kListBoxRowUnhighlightListParam = 0xBCB2F969u;
constexpr float kListBoxScrollMilliseconds = 400.0f;

// The window for an index: the offset of the first shown entry and the highlighted row, so that the
// highlighted row shows the index and the offset stays within 0 .. count - rows.
void ListBoxWindow(uint32_t index, uint32_t count, uint32_t rows, uint32_t* offset, uint32_t* row);

class MenuItem_ListBox : public MenuItem_SingleIndexItem
{
    KORVO_BEHAVIOUR_CLASS(MenuItem_SingleIndexItem, "tarsktech::framework::menu::MenuItem_ListBox")

  public:
    using MenuItem_SingleIndexItem::MenuItem_SingleIndexItem;
    void Update() override;
    int32_t HandleInput(CUser* user, int32_t button, float value) override;
    int32_t OnHighlight(uint8_t flags) override;
    int32_t OnUnhighlight(uint8_t flags) override;
    void OnReset() override;
    void OnIndexChanged() override;
    void OnIncremented(uint32_t n) override;
    void OnDecremented(uint32_t n) override;
    void CancelActionLists(MenuUserRecord* record) override;

    // What a populator gives: its entry count. The list box acts only once it has one.
    void TakeEntries(uint32_t count);
    uint32_t EntryOnRow() const { return offset + row; }

    uint32_t visibleRows = 0;
    uint32_t offset = 0;
    uint32_t row = 0;
    bool hasPopulator = false;
    bool scrolling = false;
    MenuTimer scrollTimer;

  private:
    void Rebuild();
    void StartScroll(bool down);
    void PostBlock(int32_t release);
};

} // namespace tarsktech::framework::menu
