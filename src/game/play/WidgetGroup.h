// Widget groups: a list of widgets (owned) that receive the pointer together, and a focused index. A
// group is in the widget registry from the end of its construction to the start of its destruction.
#pragma once

#include <cstdint>

#include "game/play/WidgetRegistry.h"
#include "game/core/OwningArray.h"
#include "game/play/Widget.h"

constexpr int32_t kWidgetNoFocus = 0x7FFFFFFF;

class WidgetGroup : public WidgetRegistryClient
{
  public:
    WidgetGroup();
    // Leaves the registry, then deletes the widgets.
    ~WidgetGroup() override;

    // The registry's call: every widget's Update.
    void Update() override;
    // The group's pointer update; nothing in a plain group.
    virtual void UpdatePointer(WidgetPointer* pointer);

    // Takes the widget over; null is ignored.
    void Add(Widget* widget);
    // Deletes widget i; the focus is dropped when it was that widget, and follows the widgets after it.
    virtual void Remove(int32_t i);
    uint32_t GetCount() const { return m_widgets.Size(); }
    // Null outside the list.
    Widget* GetWidget(int32_t i);
    // kWidgetNoFocus when none.
    int32_t GetFocus() const { return m_focus; }
    void SetFocus(int32_t i) { m_focus = i; }

    // Every widget in list order.
    void CloseAll();
    void OpenAll();
    void MakeAllInteractive();
    void MakeAllNonInteractive();
    void DisableAll();
    void UpdateAll();
    void SetEventSetAll(GameEventQueue* set);
    void ArmAll(const WidgetPointer& pointer);
    void PointerPressAll(const WidgetPointer& pointer);
    void PointerReleaseAll(const WidgetPointer& pointer);
    void PointerMoveAll(const WidgetPointer& pointer);

    // One widget by index; indices outside the list are ignored.
    void Close(int32_t i);
    void Open(int32_t i);
    void SpareHook(int32_t i);
    void ClearLatched(int32_t i);
    void Enable(int32_t i);
    void EnsureEnabled(int32_t i);
    void MakeNonInteractive(int32_t i);
    void Disable(int32_t i);
    // Each followed by the widget's Restart.
    void SetOptions(int32_t i, int32_t a, int32_t b, int32_t c);
    void SetOption(int32_t i, int32_t a);

    // Every widget's pointer move; no pointer is ignored.
    void SetPointer(const WidgetPointer& pointer);
    // The group's pointer update from no pointer, then that pointer to every widget.
    void ResetPointer();

  protected:
    OwningArray<Widget> m_widgets;
    int32_t m_focus = kWidgetNoFocus;
};
