// The answer-choice set: set-up, the checks of a pick, the pop-up step and the result reveal.
#include "game/play/AnswerChoices.h"

#include <algorithm>
#include <cassert>
#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerItem.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/AnswerStand.h"
#include "game/play/AnswerTag.h"
#include "game/play/GameFrameTime.h"
#include "game/play/GamePadSet.h"
#include "game/play/GamePlayer.h"
#include "game/core/GameRandom.h"
#include "game/play/GameScreen.h"
#include "game/play/RevealTimer.h"
#include "game/play/SoundPlayer.h"
#include "game/core/ShuffleArray.h"

namespace
{
// One set per profile, made on first request and deleted only by DestroyAnswerChoices.
AnswerChoices* g_answerChoices[GameState::kProfileCount] = {};

// The lowest-row scans start from this value, so with no items or stands they return 1000.
constexpr int32_t kLowestRowStart = 1000;
} // namespace

AnswerChoices* AnswerChoices::Instance()
{
    const int32_t profile = GameState::Instance()->GetProfileIndex();
    // A profile index outside the table gives null. A failed allocation also gives null and leaves
    // the entry empty, so the next call tries again.
    if (profile < 0 || profile >= GameState::kProfileCount)
        return nullptr;
    AnswerChoices*& entry = g_answerChoices[profile];
    if (!entry)
        entry = new (std::nothrow) AnswerChoices;
    return entry;
}

void DestroyAnswerChoices()
{
    // Deletes every profile's set; a later Instance call makes a fresh, empty one.
    for (AnswerChoices*& set : g_answerChoices)
    {
        delete set;
        set = nullptr;
    }
}

AnswerChoices::AnswerChoices() = default;

AnswerChoices::~AnswerChoices()
{
    Release();
}

AnswerSlotBoard* AnswerChoices::GetBoard() const
{
    // These getters prefer the set's own pointer and fall back to the shared one; the screen view
    // is null when there is no game screen.
    return m_board ? m_board : AnswerSlotBoard::Instance();
}

ScreenViewInterface* AnswerChoices::GetScreenView() const
{
    if (m_view)
        return m_view;
    GameScreenInterface* screen = GetGameScreen();
    return screen ? screen->GetView() : nullptr;
}

SoundPlayer* AnswerChoices::GetSoundPlayer() const
{
    return m_sound ? m_sound : GetGameMusicPlayer();
}

AnswerObjectTable* AnswerChoices::GetObjectTable() const
{
    return m_objects ? m_objects : AnswerObjectTable::Instance();
}

void AnswerChoices::AppendCompanions()
{
    // Each item gets one stand and one tag at the same index. SetUp, Update and RevealResults
    // assert that the three lists stay the same size.
    m_stands.PushBack(new AnswerStand(this));
    m_tags.PushBack(new AnswerTag(this));
}

void AnswerChoices::AddItem(AnswerItem* item)
{
    // A null item is ignored, and no companions are added for it.
    if (!item)
        return;
    item->SetOwner(this);
    m_items.PushBack(item);
    AppendCompanions();
}

void AnswerChoices::AddTextItem(const std::u16string& text, float textScale)
{
    AddItem(new AnswerItem(text, textScale));
}

void AnswerChoices::AddModelItem(AnswerBox* prop, int32_t soundCue, bool showBox)
{
    AnswerItem* item = new AnswerItem(prop, soundCue);
    if (!showBox)
        item->ClearVisible();
    AddItem(item);
}

void AnswerChoices::SetUp(bool shuffle, const int32_t* expected, int32_t count)
{
    // expected[i] is the index of the item to be found i-th. For example, expected {2,0} with
    // three items lets item 2 accept position 0 and item 0 accept position 1.
    assert(m_stands.Size() == m_items.Size() && m_tags.Size() == m_items.Size());
    m_active = 0;
    m_swapEnabled = 0;
    m_selection = kNoAnswerSelection;

    m_expectedCount = count;
    for (int32_t i = 0; i < count; ++i)
    {
        // Expected indices are resolved before the shuffle, so they refer to the order of the
        // AddItem calls.
        AnswerItem* item = GetItem(expected[i]);
        assert(item);
        if (item)
            item->AddExpectedPosition(i);
    }

    const int32_t n = GetItemCount();
    for (int32_t i = 0; i < n; ++i)
    {
        AnswerItem* item = m_items.At(i);
        item->ClearWrongMark();
        item->SetAnswerIndex(i, i);
        item->SetPlacement(6, 0.9f);
        if (m_mode == kAnswerModeAnyOrder)
            item->SetPinned(true);
    }

    // 2n swaps of random index pairs; the a != b check skips any pair that comes out equal. Only
    // after a shuffle are position ids renumbered to each item's new place; without one they keep
    // the values they had.
    if (shuffle && n > 0)
    {
        for (int32_t s = 0; s < 2 * n; ++s)
        {
            const int32_t a = int32_t(RandomBelow(uint32_t(n)));
            const int32_t b = int32_t(RandomBelowExcept(uint32_t(n), a));
            if (a != b)
                std::swap(m_items.At(a), m_items.At(b));
        }
        for (int32_t i = 0; i < n; ++i)
            m_items.At(i)->SetPositionId(i);
    }

    // Stands and tags are numbered by their own list index, not by the shuffled items.
    for (uint32_t i = 0; i < m_stands.Size(); ++i)
    {
        m_stands.At(i)->SetSlotNumber(int32_t(i));
        m_stands.At(i)->SetPlacement(5, 0.3f);
    }
    for (uint32_t i = 0; i < m_tags.Size(); ++i)
    {
        m_tags.At(i)->Bind(int32_t(i), false);
        m_tags.At(i)->SetPlacement(5, 1.0f);
    }
    // CheckSelectionWith compares each pick with this count.
    m_foundCount = 0;
}

void AnswerChoices::SetLayout(int32_t layout)
{
    m_layout = layout;
    // Layout 2 sets the row offsets to 1, 0, -2; other layouts keep the offsets already set.
    if (layout == 2)
        SetRowOffsets(1, 0, -2);
}

void AnswerChoices::SetRowOffsets(int32_t a, int32_t b, int32_t c)
{
    m_rowOffsets[0] = a;
    m_rowOffsets[1] = b;
    m_rowOffsets[2] = c;
}

void AnswerChoices::SetSlotPositions(const SlotPositionList& positions, float depthStep)
{
    m_slotPositions = positions;
    m_depthStep = depthStep;
}

void AnswerChoices::SetSlotPositionsFromBoard(const SlotPositionList& positions)
{
    m_slotPositions = positions;
    AnswerSlotBoard* board = GetBoard();
    // The depth step comes from the board, or 0 when there is none.
    m_depthStep = board ? board->GetDepthStep() : 0.0f;
}

Vec3 AnswerChoices::GetSlotPosition(int32_t index)
{
    assert(index >= 0 && uint32_t(index) < m_slotPositions.Size());
    // An index out of range gives kAnswerPositionUnset on all three axes, after the assert in
    // debug builds.
    if (index < 0 || uint32_t(index) >= m_slotPositions.Size())
        return Vec3{kAnswerPositionUnset, kAnswerPositionUnset, kAnswerPositionUnset};
    return m_slotPositions.At(uint32_t(index));
}

void AnswerChoices::ResetSettings()
{
    // Only layout, mode, styles and selection are reset; items, row offsets, slot positions and
    // the found count are kept.
    m_layout = 0;
    m_mode = 0;
    m_arrivalStyle = 0;
    m_foundStyle = 0;
    m_selection = kNoAnswerSelection;
}

void AnswerChoices::SwapPositionIds(AnswerItem* a, AnswerItem* b)
{
    if (a && b)
        a->SwapPositionIds(b);
}

void AnswerChoices::Clear()
{
    // Deletes the items and their companions but keeps the reveal timer and slot positions.
    // Release, which the destructor runs, also frees those.
    m_items.DeleteAll();
    m_stands.DeleteAll();
    m_tags.DeleteAll();
}

void AnswerChoices::Release()
{
    m_slotPositions.FreeStorage();
    delete m_revealTimer;
    m_revealTimer = nullptr;
    m_items.Release();
    m_stands.Release();
    m_tags.Release();
}

void AnswerChoices::Activate()
{
    m_active = 1;
    // In pop-up mode this only restarts the reveal timer; the items then come in one by one
    // through UpdateReveal.
    SetAllItemsState(kAnswerItemArriving);
}

void AnswerChoices::Deactivate()
{
    m_active = 0;
    if (m_mode == kAnswerModePopUp && m_revealTimer)
        m_revealTimer->Stop();
    // Every item is sent departing directly, so in pop-up mode even items not yet revealed are
    // sent off.
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        m_items.At(i)->SetState(kAnswerItemDeparting);
}

void AnswerChoices::HideAll()
{
    m_active = 0;
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        m_items.At(i)->SetState(kAnswerItemRest);
}

void AnswerChoices::SetAllItemsState(int32_t state)
{
    // In pop-up mode, departing stops the timer and then departs every item. States other than
    // arriving and departing apply to all items in every mode.
    if (m_mode == kAnswerModePopUp)
    {
        // The pop-up step brings the items in one by one.
        if (state == kAnswerItemArriving)
        {
            RestartRevealTimer();
            return;
        }
        if (state == kAnswerItemDeparting && m_revealTimer)
            m_revealTimer->Stop();
    }
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        m_items.At(i)->SetState(state);
}

int32_t AnswerChoices::CheckSelection(int32_t playerNumber)
{
    GamePlayerBase* player = GameState::Instance()->GetPlayer(playerNumber);
    GamePadSet* pads = GamePadSet::Instance();
    // With no pad set, both axes are kAnswerPointerUnset.
    const int32_t x = pads ? pads->GetRawPointerX() : kAnswerPointerUnset;
    const int32_t y = pads ? pads->GetRawPointerY() : kAnswerPointerUnset;
    return CheckSelectionWith(player, playerNumber, x, y);
}

int32_t AnswerChoices::CheckSelectionWith(GamePlayerBase* player, int32_t playerNumber, int32_t pointerX,
                                          int32_t pointerY)
{
    // Returns 1 when the last expected answer is found, or when select is pressed with no items; 2
    // for a wrong pick; 0 otherwise.
    if (!player)
        return 0;
    const bool select = player->IsSelectPressed();
    if (m_items.Size() == 0)
        return select ? 1 : 0;

    // Navigation and pointer updates run every call, before select is checked, so the selection
    // can move on frames without a press.
    HandleNavigation(player);
    UpdatePointerSelection(player, playerNumber, pointerX, pointerY);

    AnswerItem* item = GetSelectedItem();
    if (!select || !item)
        return 0;

    // The sounds play on any press that has a selected item, even when the item is not ready and
    // the pick is then ignored.
    SoundPlayer* sound = GetSoundPlayer();
    if (sound)
    {
        sound->PlayOnce(kCueButtonSelect, 1.0f);
        sound->PlayOnce(item->GetSoundCue(), 1.0f);
    }
    if (item->GetState() != kAnswerItemReady)
        return 0;
    // An item accepts a pick only for the position equal to the found count. With expected {2,0},
    // picking item 0 first marks it wrong and returns 2, and the count stays the same.
    if (!item->AcceptsPosition(m_foundCount))
    {
        item->SetWrongMark();
        return 2;
    }
    MarkItemFound(item);
    // With two expected answers, the first right pick makes the count 1 and returns 0; the second
    // makes it 2 and returns 1.
    ++m_foundCount;
    return m_foundCount == m_expectedCount ? 1 : 0;
}

void AnswerChoices::MarkItemFound(AnswerItem* item)
{
    // Style values other than spin, shake and depart leave the found item's state unchanged.
    switch (m_foundStyle)
    {
    case kFoundStyleSpin:
        item->SetState(kAnswerItemSpin);
        break;
    case kFoundStyleShake:
        item->SetState(kAnswerItemShake);
        break;
    case kFoundStyleDepart:
        item->SetState(kAnswerItemDeparting);
        break;
    default:
        break;
    }
}

void AnswerChoices::Update(float dt)
{
    assert(m_stands.Size() == m_items.Size() && m_tags.Size() == m_items.Size());
    // The reveal step runs before the items update, so an item sent arriving here is updated in
    // the same frame.
    UpdateReveal();
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        m_items.At(i)->Update(dt);

    // Only the stand whose slot number equals the selected position id arrives, and only while
    // that item is ready. All other stands leave, so moving the selection hands the stand over.
    const int32_t selectedId = GetSelectedPositionId();
    const int32_t index = IndexForPositionId(selectedId);
    AnswerItem* under = GetItem(index);
    const bool ready = under && under->GetState() == kAnswerItemReady;
    for (uint32_t j = 0; j < m_stands.Size(); ++j)
    {
        AnswerStand* stand = m_stands.At(j);
        const bool arrive = ready && stand->GetSlotNumber() == selectedId;
        stand->SetState(arrive ? kAnswerCompanionArriving : kAnswerCompanionLeaving);
        stand->Update(dt, m_clock);
    }
    for (uint32_t j = 0; j < m_tags.Size(); ++j)
        m_tags.At(j)->Update(dt, m_clock);
}

void AnswerChoices::RevealResults()
{
    assert(m_tags.Size() == m_items.Size());
    m_selection = kNoAnswerSelection;
    const uint32_t n = std::min(m_items.Size(), m_tags.Size());
    for (uint32_t i = 0; i < n; ++i)
    {
        AnswerItem* item = m_items.At(i);
        // Each tag is bound to its item's position id and marked correct when that item accepts
        // the current found count.
        m_tags.At(i)->Bind(item->GetPositionId(), item->AcceptsPosition(m_foundCount));
    }
    // In pop-up mode the timer stops and every item is sent arriving, so the whole set is visible
    // for the reveal.
    if (m_mode == kAnswerModePopUp)
    {
        if (m_revealTimer)
            m_revealTimer->Stop();
        for (uint32_t i = 0; i < m_items.Size(); ++i)
            m_items.At(i)->SetState(kAnswerItemArriving);
    }
    for (uint32_t i = 0; i < n; ++i)
        if (ShouldShowTag(int32_t(i), m_tags.At(i)->IsCorrect()))
            m_tags.At(i)->SetState(kAnswerCompanionArriving);
}

bool AnswerChoices::ShouldShowTag(int32_t index, bool correct)
{
    // A correct tag shows while its item is arriving or ready. For a wrong tag, the first item
    // with a wrong mark decides: only the tag at that index shows. With no wrong mark, the item's
    // state decides, as for a correct tag.
    AnswerItem* item = GetItem(index);
    if (!item)
        return false;
    const bool shown = item->GetState() == kAnswerItemArriving || item->GetState() == kAnswerItemReady;
    if (correct)
        return shown;
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        if (m_items.At(i)->HasWrongMark())
            return int32_t(i) == index;
    return shown;
}

void AnswerChoices::Draw()
{
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        m_items.At(i)->Draw();
    for (uint32_t i = 0; i < m_stands.Size(); ++i)
        m_stands.At(i)->Apply(int32_t(i));
    for (uint32_t i = 0; i < m_tags.Size(); ++i)
        m_tags.At(i)->Apply(int32_t(i));
}

void AnswerChoices::HideTags()
{
    for (uint32_t i = 0; i < m_tags.Size(); ++i)
        m_tags.At(i)->SetState(kAnswerCompanionLeaving);
}

void AnswerChoices::SetItemsPlacement(int32_t n, float t)
{
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        m_items.At(i)->SetPlacement(n, t);
}

void AnswerChoices::SetStandsPlacement(int32_t n, float t)
{
    for (uint32_t i = 0; i < m_stands.Size(); ++i)
        m_stands.At(i)->SetPlacement(n, t);
}

void AnswerChoices::SetTagsPlacement(int32_t n, float t)
{
    for (uint32_t i = 0; i < m_tags.Size(); ++i)
        m_tags.At(i)->SetPlacement(n, t);
}

void AnswerChoices::SetStandsDepth(float t)
{
    for (uint32_t i = 0; i < m_stands.Size(); ++i)
        m_stands.At(i)->SetDepth(t);
}

AnswerItem* AnswerChoices::GetItem(int32_t index)
{
    return index >= 0 && uint32_t(index) < m_items.Size() ? m_items.At(uint32_t(index)) : nullptr;
}

AnswerStand* AnswerChoices::GetStand(int32_t index)
{
    return index >= 0 && uint32_t(index) < m_stands.Size() ? m_stands.At(uint32_t(index)) : nullptr;
}

AnswerTag* AnswerChoices::GetTag(int32_t index)
{
    return index >= 0 && uint32_t(index) < m_tags.Size() ? m_tags.At(uint32_t(index)) : nullptr;
}

int32_t AnswerChoices::GetItemState(int32_t index)
{
    assert(GetItem(index));
    AnswerItem* item = GetItem(index);
    return item ? item->GetState() : kAnswerItemRest;
}

std::u16string AnswerChoices::GetItemText(int32_t index)
{
    assert(GetItem(index));
    AnswerItem* item = GetItem(index);
    return item ? item->GetText() : std::u16string();
}

AnswerItem* AnswerChoices::GetSelectedItem()
{
    // A selection left over from cleared items names nothing.
    return m_selection == kNoAnswerSelection ? nullptr : GetItem(m_selection);
}

int32_t AnswerChoices::GetSelectedPositionId()
{
    AnswerItem* item = GetSelectedItem();
    return item ? item->GetPositionId() : -1;
}

AnswerItem* AnswerChoices::NextExpectedItem()
{
    // Scans in list order; null when no item accepts the current found count.
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        if (m_items.At(i)->AcceptsPosition(m_foundCount))
            return m_items.At(i);
    return nullptr;
}

int32_t AnswerChoices::FindItemForAnswer(int32_t n)
{
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        if (m_items.At(i)->AcceptsPosition(n))
            return int32_t(i);
    return kNoAnswerForNumber;
}

int32_t AnswerChoices::FindItemListedFor(int32_t n)
{
    // Same scan as FindItemForAnswer, but through ListsPosition; both return kNoAnswerForNumber
    // when nothing matches.
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        if (m_items.At(i)->ListsPosition(n))
            return int32_t(i);
    return kNoAnswerForNumber;
}

int32_t AnswerChoices::IndexForPositionId(int32_t id)
{
    // Layout 11 searches the items for a matching position id. Other layouts treat the id as the
    // index itself, with -1 meaning no selection.
    if (m_layout == 11)
    {
        for (uint32_t i = 0; i < m_items.Size(); ++i)
            if (m_items.At(i)->GetPositionId() == id)
                return int32_t(i);
        return kNoAnswerSelection;
    }
    return id == -1 ? kNoAnswerSelection : id;
}

int32_t AnswerChoices::PositionIdAt(int32_t index)
{
    // The reverse of IndexForPositionId: layout 11 reads the item's id, and other layouts return
    // the index as it is.
    if (m_layout == 11)
    {
        AnswerItem* item = GetItem(index);
        assert(item);
        return item ? item->GetPositionId() : -1;
    }
    return index;
}

bool AnswerChoices::AreAllItemsSelectable()
{
    // Pop-up mode counts as all selectable even while items are hidden.
    if (m_mode == kAnswerModePopUp)
        return true;
    return CountUnselectable() == 0;
}

bool AnswerChoices::AreAllItemsHidden()
{
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        if (m_items.At(i)->GetState() != kAnswerItemRest)
            return false;
    return true;
}

bool AnswerChoices::AllTagsHidden()
{
    // Only the tags of ready items are checked; tags of other items never fail the test.
    const uint32_t n = std::min(m_items.Size(), m_tags.Size());
    for (uint32_t i = 0; i < n; ++i)
        if (m_items.At(i)->GetState() == kAnswerItemReady && m_tags.At(i)->GetState() != kAnswerCompanionRest)
            return false;
    return true;
}

bool AnswerChoices::AllTagsShown()
{
    const uint32_t n = std::min(m_items.Size(), m_tags.Size());
    for (uint32_t i = 0; i < n; ++i)
        if (m_items.At(i)->GetState() == kAnswerItemReady &&
            m_tags.At(i)->GetState() != kAnswerCompanionWaiting)
            return false;
    return true;
}

int32_t AnswerChoices::LowestItemRow()
{
    // An empty list, or offsets all above 1000, gives 1000.
    int32_t lowest = kLowestRowStart;
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        lowest = std::min(lowest, m_items.At(i)->GetRowOffset());
    return lowest;
}

int32_t AnswerChoices::LowestStandRow()
{
    int32_t lowest = kLowestRowStart;
    for (uint32_t i = 0; i < m_stands.Size(); ++i)
        lowest = std::min(lowest, m_stands.At(i)->GetRowOffset());
    return lowest;
}

int32_t AnswerChoices::CountUnselectable()
{
    int32_t count = 0;
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        if (m_items.At(i)->GetState() != kAnswerItemReady)
            ++count;
    return count;
}

bool AnswerChoices::IsRevealRunning()
{
    // The reveal runs only in pop-up mode, while active, with items, and until every expected
    // answer is found.
    return m_mode == kAnswerModePopUp && m_active && m_items.Size() > 0 && m_foundCount < m_expectedCount;
}

void AnswerChoices::UpdateRevealTimer()
{
    if (m_revealTimer)
        m_revealTimer->Update(GetGameFrameTime());
}

bool AnswerChoices::IsRevealTimerDone()
{
    return m_revealTimer && m_revealTimer->HasExpired();
}

void AnswerChoices::RestartRevealTimer()
{
    // The timer is made on first use; each restart draws a new length with RandomInRange(30, 90).
    if (!m_revealTimer)
        m_revealTimer = new RevealTimer;
    m_revealTimer->Start(uint32_t(RandomInRange(30, 90)));
}

AnswerItem* AnswerChoices::RandomHiddenItemExcept(AnswerItem* item)
{
    // Two passes: count the resting items other than item, then walk to the pick-th one. With
    // resting items at 1, 3 and 4 and pick 2, the walk returns item 4.
    int32_t count = 0;
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        if (m_items.At(i) != item && m_items.At(i)->GetState() == kAnswerItemRest)
            ++count;
    if (count == 0)
        return nullptr;
    int32_t pick = int32_t(RandomBelow(uint32_t(count)));
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        if (m_items.At(i) != item && m_items.At(i)->GetState() == kAnswerItemRest && pick-- == 0)
            return m_items.At(i);
    return nullptr;
}

void AnswerChoices::SwapWithRandomHidden(AnswerItem* item)
{
    // Does nothing unless swapping is enabled, and SetUp turns it off. Otherwise the item trades
    // position ids with a random resting item, taking that item's place.
    if (!m_swapEnabled)
        return;
    AnswerItem* other = RandomHiddenItemExcept(item);
    if (other)
        item->SwapPositionIds(other);
}

bool AnswerChoices::ShowNextExpectedItem()
{
    AnswerItem* next = NextExpectedItem();
    // Returns false when no item accepts the found count, or when that item is not resting.
    if (!next || next->GetState() != kAnswerItemRest)
        return false;
    SwapWithRandomHidden(next);
    next->SetState(kAnswerItemArriving);
    return true;
}

int32_t AnswerChoices::PickTogglingItems(VectorArray<AnswerItem*>* out)
{
    const AnswerItem* selected = GetSelectedItem();
    const uint32_t before = out->Size();
    // Appends to out rather than replacing its contents, and returns how many it added; the
    // selected item is never one of them.
    for (uint32_t i = 0; i < m_items.Size(); ++i)
        if (m_items.At(i) != selected && m_items.At(i)->IsSettled())
            out->PushBack(m_items.At(i));
    return int32_t(out->Size() - before);
}

void AnswerChoices::ToggleItems()
{
    VectorArray<AnswerItem*> candidates;
    const int32_t count = PickTogglingItems(&candidates);
    if (count == 0)
        return;
    // k comes from RandomInRange(1, max(1, count/2)); for example, 7 candidates give
    // RandomInRange(1, 3). After the shuffle, the first k toggle: ready items depart, and the
    // others are swapped into a resting item's place and arrive.
    const int32_t k = RandomInRange(1, std::max(1, count / 2));
    ShuffleArray(reinterpret_cast<void**>(candidates.Data()), count, 2 * count);
    for (int32_t i = 0; i < k && i < count; ++i)
    {
        AnswerItem* item = candidates.At(uint32_t(i));
        if (item->GetState() == kAnswerItemReady)
        {
            item->SetState(kAnswerItemDeparting);
        }
        else
        {
            SwapWithRandomHidden(item);
            item->SetState(kAnswerItemArriving);
        }
    }
}

void AnswerChoices::UpdateReveal()
{
    if (!IsRevealRunning())
        return;
    UpdateRevealTimer();
    // Items are toggled and the timer restarted whenever the next expected item was just shown or
    // the timer has run out. So the expected answer comes out as soon as it is resting, and the
    // other items come and go each time the timer ends.
    if (!ShowNextExpectedItem() && !IsRevealTimerDone())
        return;
    ToggleItems();
    RestartRevealTimer();
}
