// The widget base: flags, events and the pointer's gestures.
#include "game/play/Widget.h"

#include "game/play/GameEventQueue.h"
#include "game/play/SoundPlayer.h"

namespace
{
// Both coordinates must be the sentinel; a pointer with only one at -32768 counts as real.
bool WgIsNoPointer(const WidgetPointer& p)
{
    return p.x == kWidgetNoPointerCoord && p.y == kWidgetNoPointerCoord;
}
} // namespace

bool WidgetEventSeen(GameEventQueue* set, const SequenceId& id)
{
    // The queue is double-buffered: what was posted shows in the set the readers test a frame later.
    return set && set->Previous().Contains(id);
}

Widget::Widget() = default;

Widget::~Widget() = default;

void Widget::PlayCue(int32_t cue)
{
    // kWidgetNoCue plays nothing, and without a music player the cue is dropped too.
    if (cue == kWidgetNoCue)
        return;
    if (SoundPlayer* player = GetGameMusicPlayer())
        player->PlayOnce(cue, 1.0f);
}

void Widget::HoverStep()
{
    ShowHoverLook();
    m_hovered = 1;
    PlayCue(m_hoverCue);
    if (WidgetListener* l = m_listener.Get())
        l->OnHover();
}

void Widget::LeaveStep()
{
    m_pressed = 0;
    // An activated widget that is not latched keeps its hover look until it is latched or no
    // longer activated.
    if (m_hovered && (!m_activated || m_latched))
    {
        ShowUnhoverLook();
        m_hovered = 0;
        if (WidgetListener* l = m_listener.Get())
            l->OnNormal();
    }
}

void Widget::Close()
{
    // Going non-interactive first means pointer calls are ignored from here until Open.
    MakeNonInteractive();
    m_closed = 1;
    m_pressed = 0;
    m_armed = 0;
    m_activated = 0;
    ShowClosedLook();
    if (WidgetListener* l = m_listener.Get())
        l->OnClose();
}

void Widget::Open()
{
    ShowOpenLook();
    if (WidgetListener* l = m_listener.Get())
        l->OnOpen();
    // m_closed is cleared before Enable, because MakeInteractive does nothing while closed and the
    // widget would stay non-interactive.
    m_closed = 0;
    m_armed = 0;
    m_activated = 0;
    m_pressed = 0;
    // With activation cleared, LeaveStep returns a hovered widget to the unhover look.
    LeaveStep();
    Enable();
    m_cancelled = 0;
}

void Widget::Restart()
{
    Close();
    Open();
}

void Widget::MakeInteractive()
{
    if (!m_closed)
        m_interactive = 1;
}

void Widget::Enable()
{
    MakeInteractive();
    ShowEnabledLook();
    if (WidgetListener* l = m_listener.Get())
        l->OnNormal();
}

void Widget::EnsureEnabled()
{
    if (!IsInteractive())
        Enable();
}

void Widget::Disable()
{
    MakeNonInteractive();
    ShowDisabledLook();
    if (WidgetListener* l = m_listener.Get())
        l->OnDisable();
}

bool Widget::Arm(const WidgetPointer& pointer)
{
    // A non-interactive widget neither arms nor cancels.
    if (!m_interactive)
        return false;
    const bool inside = Contains(pointer);
    if (inside)
        m_armed = 1;
    else
        m_cancelled = 1;
    return inside;
}

void Widget::OnPointerPress(const WidgetPointer& pointer)
{
    if (!m_interactive)
        return;
    if (!Contains(pointer))
    {
        m_cancelled = 1;
        LeaveStep();
        return;
    }
    // A press inside counts only on an armed widget, so Arm has to run before the press.
    if (!m_armed)
        return;
    m_pressed = 1;
    m_hovered = 1;
    ShowPressedLook();
    if (WidgetListener* l = m_listener.Get())
        l->OnPress();
}

void Widget::OnPointerRelease(const WidgetPointer& pointer)
{
    if (!m_interactive)
        return;
    if (!Contains(pointer))
    {
        // Let go outside: the gesture ends here, so the press cannot activate the widget later.
        m_cancelled = 1;
        m_pressed = 0;
        m_armed = 0;
        return;
    }
    // Activate acts only while m_pressed is set, so the flag is cleared after it.
    Activate();
    m_pressed = 0;
    if (m_hovered && (!m_activated || m_latched))
    {
        ShowUnhoverLook();
        m_hovered = 0;
        if (WidgetListener* l = m_listener.Get())
            l->OnNormal();
    }
}

void Widget::OnPointerMove(const WidgetPointer& pointer)
{
    if (WgIsNoPointer(pointer) || !m_interactive)
        return;
    if (!Contains(pointer))
    {
        m_cancelled = 1;
        LeaveStep();
        return;
    }
    // A widget that is already hovered stays so while the pointer stays inside, so the hover step
    // runs once per entry.
    if (m_hovered)
        return;
    HoverStep();
    // m_cancelled is left set here; in this class only Activate and Open clear it.
    if (m_cancelled)
        OnRehover();
    m_hovered = 1;
}

void Widget::OnButton(int32_t button)
{
    if (button != kWidgetButtonActivate)
        return;
    m_pressed = 1;
    m_hovered = 1;
    ShowPressedLook();
    if (WidgetListener* l = m_listener.Get())
        l->OnPress();
    // Activate is not called, so no event is raised and no press cue plays, and OnActivated runs
    // whatever ActivatesOnRelease answers.
    m_armed = 0;
    m_activated = 1;
    m_pressed = 0;
    OnActivated();
}

void Widget::GetScreenPosition(int16_t* x, int16_t* y)
{
    *x = kWidgetNoPointerCoord;
    *y = kWidgetNoPointerCoord;
}

void Widget::Activate()
{
    if (m_pressed)
    {
        // Posting the event needs both a set and a valid id.
        if (m_eventSet && m_eventId.IsValid())
            m_eventSet->Raise(m_eventId);
        // m_armed is read before it is cleared below, so the cue plays only for a press that was
        // armed.
        if (m_armed)
            PlayCue(m_pressCue);
        m_activated = 1;
        m_cancelled = 0;
        if (ActivatesOnRelease())
            OnActivated();
    }
    // The widget is disarmed even when not pressed, so each gesture needs a new Arm.
    m_armed = 0;
}

void Widget::SetListener(WidgetListener* listener)
{
    // Resetting to the listener already held would delete it, so the same pointer is kept as is.
    // OnListenerSet runs either way.
    if (listener != m_listener.Get())
        m_listener.Reset(listener);
    OnListenerSet();
}
