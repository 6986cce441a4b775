// Answer items: placement per layout, arrival, waiting, picking and departure.
#include "game/play/AnswerItem.h"

#include <algorithm>
#include <cmath>

#include "game/core/GameState.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerLayouts.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/GamePlayer.h"
#include "game/core/GameRandom.h"
#include "game/data/GameStrings.h"
#include "game/core/LayoutUnits.h"
#include "game/play/QuestionText.h"
#include "game/play/RoundState.h"
#include "game/play/ScreenViewInterface.h"
#include "game/play/SoundPlayer.h"
#include "kernel/qmMatrix.h"
#include "kernel/qmMatrix34.h"

namespace
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kItemDegrees = 3.14159265f / 180.0f;
// The node of the position stick that carries the answer's prop.
constexpr int32_t kStickPropNode = 1;
constexpr float kHopStart = 4.0f;
constexpr float kHopLength = 0.5f;
constexpr float kSettleTime = 0.25f;
constexpr float kSlideStep = 7.5f;

float LW(float v)
{
    return LayoutToWorld(v);
}

// Steps value toward target by at most step and lands exactly on target once within one step, so
// callers can test arrival with ==; e.g. value 3, target 10, step 7.5 gives 10.
float MoveTowards(float value, float target, float step)
{
    if (std::fabs(target - value) <= step)
        return target;
    return value < target ? value + step : value - step;
}
} // namespace

// Text items go through Reset with the default select cue; the prop constructor below marks the
// item as kind 1 and does not call Reset.
AnswerItem::AnswerItem(const std::u16string& text, float textScale) : m_text(text)
{
    qmMatrix44Identity(m_transform);
    Reset(textScale, kCueAnswerSelect);
}

AnswerItem::AnswerItem(AnswerBox* prop, int32_t soundCue) : m_kind(1), m_prop(prop), m_soundCue(soundCue)
{
    qmMatrix44Identity(m_transform);
}

// The item owns its prop and deletes it here, after freeing the expected-answer list's storage.
AnswerItem::~AnswerItem()
{
    m_expected.FreeStorage();
    delete m_prop;
}

// Returns the item to rest, unpinned and visible with no expected answers, and moves the
// transform's translation to y = -1000 until BuildTransform writes the current place.
void AnswerItem::Reset(float textScale, int32_t soundCue)
{
    m_textScale = textScale;
    m_soundCue = soundCue;
    m_pinned = 0;
    m_visible = 1;
    m_wrongMark = 0;
    m_expected.Clear();
    qmMatrix44Identity(m_transform);
    m_transform.m[3][1] = -1000.0f;
    m_state = kAnswerItemRest;
    m_timeInState = 0.0f;
    m_landing = 0;
}

// Both lookups fall back to 0 when the item has no owner.
int32_t AnswerItem::Layout() const
{
    return m_owner ? m_owner->GetLayout() : 0;
}

int32_t AnswerItem::ArrivalStyle() const
{
    return m_owner ? m_owner->GetArrivalStyle() : 0;
}

// The stick is the object table's entry for this item's answer index; null without an owner or a
// table.
AnswerBox* AnswerItem::PositionStick()
{
    AnswerObjectTable* objects = m_owner ? m_owner->GetObjectTable() : nullptr;
    return objects ? objects->GetPositionStick(m_answerIndex) : nullptr;
}

// Model items show their own prop; text items show the table's answer box for their answer index.
AnswerBox* AnswerItem::DisplayedBox()
{
    if (m_kind == 1)
        return m_prop;
    AnswerObjectTable* objects = m_owner ? m_owner->GetObjectTable() : nullptr;
    return objects ? objects->GetAnswerBox(m_answerIndex) : nullptr;
}

// Only a ready item can be hit, except in pop-up mode where any state counts; model props are
// first re-placed on the stick's node so corner nodes 1 and 2 are current, and generous widens the
// pointer test by 0.05.
bool AnswerItem::HitTest(int32_t playerNumber, bool generous)
{
    if (m_state != kAnswerItemReady && !(m_owner && m_owner->GetMode() == kAnswerModePopUp))
        return false;
    AnswerBox* box = DisplayedBox();
    if (!box)
        return false;
    if (m_kind == 1)
    {
        AnswerBox* stick = PositionStick();
        if (stick)
            box->CopyTransformFrom(stick, kStickPropNode);
        box->RefreshProp();
    }
    Vec3 corner1, corner2;
    box->GetNodePosition(&corner1, 1);
    box->GetNodePosition(&corner2, 2);
    // The state's players are the game's own (MakeGamePlayers).
    auto* player = static_cast<GamePlayer*>(GameState::Instance()->GetPlayer(playerNumber));
    if (!player)
        return false;
    return player->IsPointerOverBox(corner1, corner2, m_owner->GetScreenView(), generous ? 0.05f : 0.0f);
}

// Time in state advances before dispatch, so a state that is not listed still ages.
void AnswerItem::Update(float dt)
{
    m_timeInState += dt;
    switch (m_state)
    {
    case kAnswerItemRest:
        UpdateRest();
        break;
    case kAnswerItemArriving:
        UpdateArrival(dt);
        break;
    case kAnswerItemReady:
        UpdateReady(dt);
        break;
    case kAnswerItemDeparting:
        UpdateDeparture(dt);
        break;
    case kAnswerItemSpin:
        UpdateSpin();
        break;
    case kAnswerItemShake:
        UpdateShake();
        break;
    default:
        break;
    }
}

// A resting item clears its stick's text every frame.
void AnswerItem::UpdateRest()
{
    AnswerBox* stick = PositionStick();
    if (stick)
        stick->RemoveText();
}

// Ignores a repeat of the current state, departing from rest, and arriving when already ready;
// every accepted change restarts the state clock and recomputes places.
void AnswerItem::SetState(int32_t state)
{
    if (state == m_state || (state == kAnswerItemDeparting && m_state == kAnswerItemRest) ||
        (state == kAnswerItemArriving && m_state == kAnswerItemReady))
        return;
    m_timeInState = 0.0f;
    m_state = state;
    // The hop timer starts staggered by answer index, so index 3 starts at 0.6 and reaches the 4 s
    // hop threshold 0.6 s before index 0.
    if (state == kAnswerItemReady)
        m_hopTimer = float(m_answerIndex) * 0.2f;
    if (state == kAnswerItemArriving)
        AttachProp();
    else if (state == kAnswerItemRest)
        DetachProp();

    ComputePlaces();
    const int32_t style = ArrivalStyle();
    const float k = float(m_positionId);
    // Resting and arriving start from home with a random phase and delay; arrival style 1 instead
    // starts at phase 0 with a delay of 0.25 per position id, so id 2 waits 0.5.
    if (state == kAnswerItemRest || state == kAnswerItemArriving)
    {
        m_current = m_home;
        m_rotationY = m_rotationZ = 0.0f;
        m_wobble = 0.0f;
        BuildTransform();
        m_phase = RandomFloatInRange(0.0f, 1.0f);
        m_delay = RandomFloatInRange(0.0f, 1.0f);
        m_weight = 1.0f;
        if (style == 1)
        {
            m_phase = 0.0f;
            m_delay = k * 0.25f;
        }
    }
    else if (state == kAnswerItemReady || state == kAnswerItemDeparting)
    {
        m_hopPhase = RandomFloatInRange(0.0f, 1.0f);
        m_hopWeight = 1.0f;
        if (style == 1)
        {
            m_hopPhase = 0.0f;
            m_delay = k * 0.25f;
        }
        else if (style == 2)
        {
            m_hopPhase = 0.0f;
        }
        else if (style == 3)
        {
            m_phase = 0.0f;
        }
    }
    else
    {
        m_hopPhase = 0.0f;
        m_hopWeight = 0.0f;
    }
}

void AnswerItem::AttachProp()
{
    AnswerBox* stick = PositionStick();
    if (!stick)
        return;
    if (m_kind == 1)
    {
        if (!m_prop)
            return;
        // Hung on the node first, so that the node's place is taken relative to it and not applied twice.
        stick->AttachToNode(m_prop->GetProp(), kStickPropNode);
        m_prop->CopyTransformFrom(stick, kStickPropNode);
        return;
    }
    // Text items hang the table's answer box on the stick's prop node and show it.
    AnswerBox* box = DisplayedBox();
    if (!box)
        return;
    stick->AttachToNode(box->GetProp(), kStickPropNode);
    box->Show();
}

// Detaches the displayed box only when both it and the stick exist.
void AnswerItem::DetachProp()
{
    AnswerBox* stick = PositionStick();
    AnswerBox* box = DisplayedBox();
    if (stick && box)
        stick->Detach(box->GetProp());
}

// The target is where the item waits while ready; home is where it starts and ends.
void AnswerItem::ComputePlaces()
{
    AnswerSlotBoard* board = m_owner ? m_owner->GetBoard() : nullptr;
    const int32_t layout = Layout();
    const int32_t n = m_owner ? m_owner->GetItemCount() : 0;
    const int32_t k = m_positionId;

    // Layout 11 takes the target from the owner's slot positions and puts home straight below it
    // at y = -50, without needing a board.
    if (layout == 11)
    {
        m_target = m_owner ? m_owner->GetSlotPosition(k) : Vec3{};
        m_home = m_target;
        m_home.y = -50.0f;
        return;
    }
    if (!board)
        return;

    // Layouts without their own place for this position fall back to an even spread over n items.
    AnswerPlace place;
    if (!AnswerItemPlace(layout, k, n, &place))
        place = AnswerSpreadPlace(k, n);
    const int32_t row = m_rowOffset + place.row;
    board->Place(&m_target, row, place.across, m_depth + place.depthOffset, 0.0f);
    board->Place(&m_home, row, place.across, 0.0f, 0.5f);
    // Only the target is raised, by the raw raise plus the height converted to world units.
    m_target.y += place.rawRaise + LW(place.height);
    // Layout 12 puts home 350 out on the target's side, e.g. target x = -20 gives home x = -370,
    // so the item comes in from beyond the edge.
    if (layout == 12)
        m_home = Vec3{m_target.x >= 0.0f ? m_target.x + 350.0f : m_target.x - 350.0f, m_target.y, m_target.z};
}

// Rotations are kept in degrees and converted here; the translation is the current place.
void AnswerItem::BuildTransform()
{
    qmMatFromEulerXYZ(m_transform, 0.0f, m_rotationY * kItemDegrees, m_rotationZ * kItemDegrees);
    m_transform.m[3][0] = m_current.x;
    m_transform.m[3][1] = m_current.y;
    m_transform.m[3][2] = m_current.z;
}

// Rotations are zeroed first so the transform built after the state change is upright.
void AnswerItem::EnterReady()
{
    m_rotationY = m_rotationZ = 0.0f;
    SetState(kAnswerItemReady);
    BuildTransform();
}

// m_landing is 0 before any move, 1 once the landing cue is due and 2 after it has played, so the
// cue sounds once per arrival or departure; UpdateReady sets it back to 0.
void AnswerItem::PlayLandingCue()
{
    if (m_landing != 1)
        return;
    SoundPlayer* sound = m_owner ? m_owner->GetSoundPlayer() : nullptr;
    if (sound)
        sound->PlayOnce(kCueAnswerBounce, 1.0f);
    m_landing = 2;
}

// Styles 1, 2 and 5 have their own motion; every other style pops up, with style 3 popping up
// without the bounce.
void AnswerItem::UpdateArrival(float dt)
{
    switch (ArrivalStyle())
    {
    case 1:
        ArriveSwinging(dt);
        break;
    case 2:
        ArriveRising(dt);
        break;
    case 5:
        ArriveSliding(dt);
        break;
    default:
        ArrivePoppingUp(dt);
        break;
    }
    if (m_state == kAnswerItemArriving || m_state == kAnswerItemReady)
        BuildTransform();
    PlayLandingCue();
}

// Once the delay has run out (counting down at twice real time) the item rises by a step that
// grows with the phase; on reaching the target the weight starts to fall.
void AnswerItem::ArrivePoppingUp(float dt)
{
    const bool bounce = ArrivalStyle() != 3;
    if (m_weight >= 1.0f)
    {
        if (m_delay <= 0.0f)
        {
            m_current.y += LW(m_phase / 50.0f + 0.04f);
            m_phase += dt;
            if (m_landing == 0)
                m_landing = 1;
        }
        else
        {
            m_delay = std::max(0.0f, m_delay - 2.0f * dt);
        }
        if (m_current.y > m_target.y - LW(0.001f))
            m_weight -= dt;
        if (bounce || m_weight >= 1.0f)
            return;
    }
    // The bounce mirrors the overshoot about the target at two thirds size each frame, e.g. +3
    // becomes -2 then +1.33, until the weight drops below 0.75 after about 0.125 s.
    if (bounce)
    {
        m_weight -= 2.0f * dt;
        m_current.y = m_target.y + (m_current.y - m_target.y) / -1.5f;
        if (m_weight >= 0.75f)
            return;
    }
    // Settling draws the 1 to 3 s delay and the left or right direction used later by the dropping
    // departure.
    m_current = m_target;
    m_delay = RandomFloatInRange(1.0f, 3.0f);
    m_direction = RandomBelow(2) ? 1 : -1;
    EnterReady();
}

// The swing starts at phase 0 with the item LW(2) to the right of the target and closes in as
// cos(phase)+1 falls; the tilt and lift are capped by m at 0.5, so the tilt is at most 30 degrees.
void AnswerItem::ArriveSwinging(float dt)
{
    if (m_weight < 1.0f)
    {
        m_current = m_target;
        EnterReady();
        return;
    }
    m_phase += 2.5f * dt;
    const float swing = std::cos(m_phase) + 1.0f;
    const float m = std::min(swing, 0.5f);
    m_current.x = m_target.x + LW(swing);
    m_current.y = m_target.y + LW((0.06f * m + 0.01f) * std::cos(6.0f * m_phase)) + LW(0.15f * 2.0f * m);
    m_rotationZ = -30.0f * 2.0f * m;
    // Within LW(0.01) the x is snapped and the weight set just below 1, so the next frame settles
    // and enters ready.
    if (std::fabs(m_current.x - m_target.x) <= LW(0.01f))
    {
        m_current.x = m_target.x;
        m_weight = 0.99f;
    }
}

// e = 0 places the item at the target height and e = 1 at home, plus a small lift, a wave from the
// weight and a per-index offset of 0.015; x scales the target's x from 0.792 at e = 0 down to
// 0.528 at e = 1.
void AnswerItem::RisePosition(float e)
{
    m_current.y = m_target.y - (m_target.y - m_home.y) * e + LW(0.05f) +
                  LW(std::sin(4.5f * m_weight) / 80.0f) + LW(float(m_answerIndex) * 0.015f);
    m_current.x = LW(0.05f) + (3.0f - e) * 0.33f * 0.8f * m_target.x;
    m_current.z = m_target.z;
}

// After the delay the weight falls 4 per second, so the rise from home to target takes 0.25 s and
// ends in ready at weight 0.
void AnswerItem::ArriveRising(float dt)
{
    if (m_delay <= 0.0f)
        m_weight = std::max(0.0f, m_weight - 4.0f * dt);
    else
        m_delay = std::max(0.0f, m_delay - 2.0f * dt);
    RisePosition(1.0f - (std::cos(m_weight * 3.14f) + 1.0f) / 2.0f);
    if (m_weight <= 0.0f)
        EnterReady();
}

// Moves 7.5 in x per 60th of a second while bouncing up to 10 above the target; the exact
// comparison holds because MoveTowards lands on the target.
void AnswerItem::ArriveSliding(float dt)
{
    m_current.x = MoveTowards(m_current.x, m_target.x, kSlideStep * dt * 60.0f);
    m_current.y = m_target.y + 10.0f * std::fabs(std::cos(m_current.x * 7.5f));
    if (m_current.x == m_target.x)
    {
        m_current.y = m_target.y;
        EnterReady();
    }
}

void AnswerItem::UpdateReady(float dt)
{
    // While the round's state is 2 and nothing is selected, each item hops once its timer passes 4
    // s: a 0.5 s sine hop of height lift, then the timer restarts and the bounce cue plays.
    const float lift = 2.5f * float(kLayoutWorldScale);
    const bool selected = m_owner && m_owner->GetSelectedItem() == this;
    if (m_owner && m_owner->GetSelectedItem())
    {
        // While anything is selected nothing hops.
        m_timeInState = 0.0f;
        m_hopTimer = float(m_answerIndex) * 0.2f;
    }
    else
    {
        RoundState* round = RoundState::View(RoundState::Instance());
        if (round && round->state == 2)
        {
            if (m_hopTimer > kHopStart)
            {
                const float a = m_hopTimer - kHopStart;
                if (a < kHopLength)
                {
                    m_current.y = m_target.y + std::sin(kTwoPi * a) * lift;
                }
                else
                {
                    m_current.y = m_target.y;
                    m_hopTimer = 0.0f;
                    SoundPlayer* sound = m_owner ? m_owner->GetSoundPlayer() : nullptr;
                    if (sound)
                        sound->PlayOnce(kCueAnswerBounce, 1.0f);
                }
            }
            m_hopTimer += dt;
        }
    }
    // The selected item rises by lift and the others sink back, at lift/15 per 60th of a second,
    // so the full move takes 15 frames.
    const float rest = selected ? m_target.y + lift : m_target.y;
    m_current.y = MoveTowards(m_current.y, rest, (lift / 15.0f) * dt * 60.0f);
    m_landing = 0;
    BuildTransform();
}

// Departure uses the same style choice as arrival.
void AnswerItem::UpdateDeparture(float dt)
{
    switch (ArrivalStyle())
    {
    case 1:
        DepartSwinging(dt);
        break;
    case 2:
        DepartRising(dt);
        break;
    case 5:
        DepartSliding(dt);
        break;
    default:
        DepartDropping(dt);
        break;
    }
    if (m_state == kAnswerItemDeparting)
        BuildTransform();
    PlayLandingCue();
}

// The wobble speed comes from the arrival phase and the direction drawn on settling; the Y tilt is
// strongest near the target and fades to 0 once the item is a third of a unit away, while y drifts
// down by 0.01 each frame.
void AnswerItem::DepartDropping(float dt)
{
    m_wobble += dt * m_phase * float(m_direction) / 16.0f;
    const float wobble = std::sin(16.0f * m_wobble);
    m_current.x += LW(wobble / 200.0f);
    m_current.y += LW(wobble / 200.0f - 0.01f);
    const float c = std::min(3.0f * std::fabs(m_current.y - m_target.y), 1.0f);
    m_rotationY = 4.0f * std::sin(10.0f * m_wobble) * (1.0f - c);
    m_rotationZ = 2.0f * std::sin(5.0f * m_wobble);
    // First a small hop up whose weight drains faster for a larger hop phase; at its end the hop
    // phase is set to 4 so the fall below starts at zero speed.
    if (m_hopWeight > 0.0f)
    {
        m_hopWeight -= dt * (2.0f * m_hopPhase + 2.0f) * 3.0f;
        m_current.y += LW(m_hopWeight / 50.0f);
        if (m_landing == 0)
            m_landing = 1;
        if (m_hopWeight <= 0.0f)
        {
            m_hopWeight = 0.0f;
            m_hopPhase = 4.0f;
        }
        return;
    }
    // The fall step grows by LW(0.4) per second of falling; on reaching home the item snaps there
    // and rests.
    m_current.y -= LW((m_hopPhase - 4.0f) / 10.0f);
    m_hopPhase += 4.0f * dt;
    if (m_current.y <= m_home.y)
    {
        m_current.y = m_home.y;
        SetState(kAnswerItemRest);
    }
}

// While the delay runs out the item only bobs; afterwards it swings out to the left, tilting at
// most 30 degrees, and rests once x is below LW(-2.75).
void AnswerItem::DepartSwinging(float dt)
{
    const bool waiting = m_delay > 0.0f;
    if (waiting)
        m_delay = std::max(0.0f, m_delay - dt);
    m_phase += 2.5f * dt;
    m_current.y =
        m_target.y + LW(0.01f * std::cos(6.0f * m_phase)) + LW(0.3f * std::min(std::sin(m_hopPhase), 0.5f));
    if (waiting)
        return;
    m_hopPhase += 0.6f * dt;
    m_current.x = m_target.x - LW(4.0f * std::sin(m_hopPhase));
    m_rotationZ = -std::min(160.0f * std::sin(m_hopPhase), 30.0f);
    if (m_current.x < LW(-2.75f))
        SetState(kAnswerItemRest);
}

// The rise played backwards: e goes from 0 to 1 in 0.25 s, taking the item from the target to
// home.
void AnswerItem::DepartRising(float dt)
{
    m_hopPhase += 4.0f * dt;
    RisePosition(std::min(m_hopPhase, 1.0f));
    if (m_hopPhase > 1.0f)
        SetState(kAnswerItemRest);
}

// Slides back to home's x with the same bounce, then drops to home's height and rests.
void AnswerItem::DepartSliding(float dt)
{
    m_current.x = MoveTowards(m_current.x, m_home.x, kSlideStep * dt * 60.0f);
    m_current.y = m_target.y + 10.0f * std::fabs(std::cos(m_current.x * 7.5f));
    if (m_current.x == m_home.x)
    {
        m_current.y = m_home.y;
        SetState(kAnswerItemRest);
    }
}

// One full turn in 0.25 s, then back at the target height and ready; EnterReady clears the
// rotation.
void AnswerItem::UpdateSpin()
{
    m_rotationY = 360.0f * std::min(std::max(4.0f * m_timeInState, 0.0f), 1.0f);
    if (m_timeInState >= 0.25f)
    {
        m_current.y = m_target.y;
        EnterReady();
        return;
    }
    BuildTransform();
}

// Rocks 7.5 degrees either way at 4 cycles a second; after 0.75 s, three full rocks, it departs.
void AnswerItem::UpdateShake()
{
    m_rotationY = 7.5f * std::sin(kTwoPi * 4.0f * m_timeInState);
    BuildTransform();
    if (m_timeInState >= 0.75f)
    {
        m_rotationY = 0.0f;
        SetState(kAnswerItemDeparting);
    }
}

// Nothing is drawn without a stick; at rest the stick, the table's box and the item's own prop are
// all hidden.
void AnswerItem::Draw()
{
    AnswerBox* stick = PositionStick();
    if (!stick)
        return;
    if (m_state == kAnswerItemRest)
    {
        stick->Hide();
        AnswerObjectTable* objects = m_owner ? m_owner->GetObjectTable() : nullptr;
        AnswerBox* box = objects ? objects->GetAnswerBox(m_answerIndex) : nullptr;
        if (box)
            box->Hide();
        if (m_kind == 1 && m_prop)
            m_prop->Hide();
        return;
    }
    stick->SetTransform(m_transform);
    // A cleared visible flag leaves the stick unsettled; only text items (kind 0) get text.
    if (m_visible)
        stick->Settle();
    if (m_kind != 0)
        return;
    float scale = m_textScale;
    // Text is scaled to 0.8 outside multiplayer or when it holds a symbol code; the ink is black
    // at alpha 223.
    if (!GameState::Instance()->IsMultiplayer() || WStringHasSymbolCode(m_text))
        scale *= 0.8f;
    const SymbolColourBytes ink{0, 0, 0, uint8_t(0.875f * 255.0f)};
    stick->SetText(m_text, ink, GetUnsetTextBox(), scale, TextAlignment{2, 0}, 0);
}

void AnswerItem::SetAnswerIndex(int32_t index, int32_t positionId)
{
    m_answerIndex = index;
    m_positionId = positionId;
}

// Only the ids swap; places follow at the next state change, which recomputes them.
void AnswerItem::SwapPositionIds(AnswerItem* other)
{
    std::swap(m_positionId, other->m_positionId);
}

void AnswerItem::SetPlacement(int32_t rowOffset, float depth)
{
    m_rowOffset = rowOffset;
    m_depth = depth;
}

// True when n is among the item's expected answers.
bool AnswerItem::ListsPosition(int32_t n)
{
    for (uint32_t i = 0; i < m_expected.Size(); ++i)
        if (m_expected.At(i) == n)
            return true;
    return false;
}

// A pinned item accepts any n as long as it has at least one expected answer; otherwise the same
// test as ListsPosition.
bool AnswerItem::AcceptsPosition(int32_t n)
{
    if (m_pinned)
        return m_expected.Size() != 0;
    for (uint32_t i = 0; i < m_expected.Size(); ++i)
        if (m_expected.At(i) == n)
            return true;
    return false;
}

// True once the item has been resting or ready for at least 0.25 s.
bool AnswerItem::IsSettled() const
{
    return m_timeInState >= kSettleTime && (m_state == kAnswerItemRest || m_state == kAnswerItemReady);
}

// Projects the target rather than the current place, so a moving item reports where it will stop;
// without a view the result is the zero vector.
Vec3 AnswerItem::GetScreenPosition()
{
    Vec3 out{0.0f, 0.0f, 0.0f};
    ScreenViewInterface* view = m_owner ? m_owner->GetScreenView() : nullptr;
    if (view)
        view->ProjectToPixels(&out, m_target);
    return out;
}
