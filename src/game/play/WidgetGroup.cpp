// Widget groups.
#include "game/play/WidgetGroup.h"

WidgetGroup::WidgetGroup()
{
    // Registration happens in the constructor body, so the registry sees the group only once its
    // members exist.
    if (WidgetRegistry* registry = WidgetRegistry::Instance())
        registry->Register(this);
}

WidgetGroup::~WidgetGroup()
{
    // Leaving here, before the widget array is destroyed, also drops the group from a pass in
    // progress, so no Update reaches a group being torn down.
    if (WidgetRegistry* registry = WidgetRegistry::Instance())
        registry->Unregister(this);
}

void WidgetGroup::Update()
{
    UpdateAll();
}

// An empty hook for derived groups; ResetPointer calls it before passing the pointer on.
void WidgetGroup::UpdatePointer(WidgetPointer*) {}

void WidgetGroup::Add(Widget* widget)
{
    if (widget)
        m_widgets.PushBack(widget);
}

void WidgetGroup::Remove(int32_t i)
{
    // Indices outside the list do nothing, and the focus is left alone.
    if (!GetWidget(i))
        return;
    // The widget is deleted through its slot before the slot is erased.
    DeleteOwnedElement(&m_widgets.At(uint32_t(i)));
    m_widgets.EraseAt(uint32_t(i));
    // The focus follows the shift. With focus 3, removing 1 moves it to 2, removing 3 drops it,
    // and removing 5 leaves it at 3. The sentinel test keeps kWidgetNoFocus, which is larger than
    // any index, from being decremented.
    if (m_focus == i)
        m_focus = kWidgetNoFocus;
    else if (m_focus != kWidgetNoFocus && m_focus > i)
        --m_focus;
}

Widget* WidgetGroup::GetWidget(int32_t i)
{
    // Negative indices are rejected before the unsigned cast.
    if (i < 0 || uint32_t(i) >= m_widgets.Size())
        return nullptr;
    return m_widgets.At(uint32_t(i));
}

void WidgetGroup::CloseAll()
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->Close();
}

void WidgetGroup::OpenAll()
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->Open();
}

void WidgetGroup::MakeAllInteractive()
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->MakeInteractive();
}

void WidgetGroup::MakeAllNonInteractive()
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->MakeNonInteractive();
}

void WidgetGroup::DisableAll()
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->Disable();
}

void WidgetGroup::UpdateAll()
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->Update();
}

void WidgetGroup::SetEventSetAll(GameEventQueue* set)
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->SetEventSet(set);
}

void WidgetGroup::ArmAll(const WidgetPointer& pointer)
{
    // Each widget arms or cancels on its own. This must come before PointerPressAll, which presses
    // only armed widgets.
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->Arm(pointer);
}

void WidgetGroup::PointerPressAll(const WidgetPointer& pointer)
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->OnPointerPress(pointer);
}

void WidgetGroup::PointerReleaseAll(const WidgetPointer& pointer)
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->OnPointerRelease(pointer);
}

void WidgetGroup::PointerMoveAll(const WidgetPointer& pointer)
{
    for (uint32_t i = 0; i < m_widgets.Size(); ++i)
        m_widgets.At(i)->OnPointerMove(pointer);
}

void WidgetGroup::Close(int32_t i)
{
    if (Widget* w = GetWidget(i))
        w->Close();
}

void WidgetGroup::Open(int32_t i)
{
    if (Widget* w = GetWidget(i))
        w->Open();
}

void WidgetGroup::SpareHook(int32_t i)
{
    if (Widget* w = GetWidget(i))
        w->SpareHook();
}

void WidgetGroup::ClearLatched(int32_t i)
{
    if (Widget* w = GetWidget(i))
        w->ClearLatched();
}

void WidgetGroup::Enable(int32_t i)
{
    if (Widget* w = GetWidget(i))
        w->Enable();
}

void WidgetGroup::EnsureEnabled(int32_t i)
{
    if (Widget* w = GetWidget(i))
        w->EnsureEnabled();
}

void WidgetGroup::MakeNonInteractive(int32_t i)
{
    if (Widget* w = GetWidget(i))
        w->MakeNonInteractive();
}

void WidgetGroup::Disable(int32_t i)
{
    if (Widget* w = GetWidget(i))
        w->Disable();
}

void WidgetGroup::SetOptions(int32_t i, int32_t a, int32_t b, int32_t c)
{
    if (Widget* w = GetWidget(i))
    {
        // The options are set first; Restart then closes and reopens the widget, which clears its
        // pressed, armed, activated and cancelled flags.
        w->SetOptions(a, b, c);
        w->Restart();
    }
}

void WidgetGroup::SetOption(int32_t i, int32_t a)
{
    if (Widget* w = GetWidget(i))
    {
        w->SetOption(a);
        w->Restart();
    }
}

void WidgetGroup::SetPointer(const WidgetPointer& pointer)
{
    // This is the same test a widget makes itself, so no pointer reaches no widget.
    if (pointer.x == kWidgetNoPointerCoord && pointer.y == kWidgetNoPointerCoord)
        return;
    PointerMoveAll(pointer);
}

void WidgetGroup::ResetPointer()
{
    WidgetPointer pointer = kWidgetNoPointer;
    // A derived UpdatePointer may fill in a real pointer. In a plain group it stays no pointer,
    // and SetPointer does nothing.
    UpdatePointer(&pointer);
    SetPointer(pointer);
}
