// Answer items: placement per layout, arrival, waiting, picking and departure.
#include "game/play/AnswerItem.h"

#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/ScreenViewInterface.h"
#include "kernel/qmMatrix34.h"

AnswerItem::AnswerItem(const std::u16string& text, float textScale) : m_text(text)
{
    qmMatrix44Identity(m_transform);
    Reset(textScale, 54);
}

AnswerItem::AnswerItem(AnswerBox* prop, int32_t soundCue) : m_kind(1), m_prop(prop), m_soundCue(soundCue)
{
    qmMatrix44Identity(m_transform);
}

AnswerItem::~AnswerItem()
{
    m_expected.FreeStorage();
    delete m_prop;
}

void AnswerItem::Reset(float textScale, int32_t soundCue)
{
    m_textScale = textScale;
    m_soundCue = soundCue;
    m_pinned = 0;
    m_visible = 1;
    m_wrongMark = 0;
    m_expected.Clear();
    m_state = kAnswerItemRest;
    m_timeInState = 0.0f;
    m_landing = 0;
}

bool AnswerItem::HitTest(int32_t, bool)
{
    return false;
}

void AnswerItem::Update(float dt)
{
    m_timeInState += dt;
}

void AnswerItem::Draw() {}
void AnswerItem::UpdateRest() {}
void AnswerItem::UpdateArrival(float) {}
void AnswerItem::UpdateReady(float) {}
void AnswerItem::UpdateDeparture(float) {}

void AnswerItem::SetState(int32_t state)
{
    if (state == m_state || (state == kAnswerItemDeparting && m_state == kAnswerItemRest) ||
        (state == kAnswerItemArriving && m_state == kAnswerItemReady))
        return;
    m_timeInState = 0.0f;
    m_state = state;
}

void AnswerItem::SetAnswerIndex(int32_t index, int32_t positionId)
{
    m_answerIndex = index;
    m_positionId = positionId;
}

void AnswerItem::SwapPositionIds(AnswerItem* other)
{
    const int32_t id = m_positionId;
    m_positionId = other->m_positionId;
    other->m_positionId = id;
}

void AnswerItem::SetPlacement(int32_t rowOffset, float depth)
{
    m_rowOffset = rowOffset;
    m_depth = depth;
}

bool AnswerItem::AcceptsPosition(int32_t n)
{
    if (m_pinned)
        return m_expected.Size() != 0;
    for (uint32_t i = 0; i < m_expected.Size(); ++i)
        if (m_expected.At(i) == n)
            return true;
    return false;
}

bool AnswerItem::IsSettled() const
{
    return m_timeInState >= 0.25f && (m_state == kAnswerItemRest || m_state == kAnswerItemReady);
}

Vec3 AnswerItem::GetScreenPosition()
{
    Vec3 out{0.0f, 0.0f, 0.0f};
    ScreenViewInterface* view = m_owner ? m_owner->GetScreenView() : nullptr;
    if (view)
        view->ProjectToPixels(&out, m_target);
    return out;
}

void AnswerItem::ComputePlaces() {}
void AnswerItem::PlaceAt(const Vec3&) {}
void AnswerItem::EnterReady() {}
void AnswerItem::PlayLandingCue() {}
AnswerBox* AnswerItem::PositionStick() { return nullptr; }
AnswerBox* AnswerItem::DisplayedBox() { return nullptr; }
