// The answer-choice set: the answer items the player picks from while a question is asked, with a stand
// and a tag beside each. It moves the selection by buttons and pointer, checks each pick against the
// expected answers (in order, in any order, or while items pop up and away), and shows afterwards which
// items were right. One per profile. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/OwningArray.h"
#include "game/play/SlotPositionList.h"
#include "kernel/qmTypes.h"

class AnswerBox;
class AnswerItem;
class AnswerObjectTable;
class AnswerSlotBoard;
class AnswerStand;
class AnswerTag;
class GamePlayerBase;
class RevealTimer;
class ScreenViewInterface;
class SoundPlayer;

constexpr int32_t kNoAnswerSelection = 0x7FFFFFFF;
constexpr int32_t kNoAnswerForNumber = int32_t(0x80000000u);
constexpr int32_t kAnswerPointerUnset = int32_t(0x80000000u);

// Selection modes; every other value checks in order.
constexpr int32_t kAnswerModeAnyOrder = 2;
constexpr int32_t kAnswerModePopUp = 4;

// What a correctly picked item does.
constexpr int32_t kFoundStyleSpin = 1;
constexpr int32_t kFoundStyleShake = 2;
constexpr int32_t kFoundStyleDepart = 3;

// Cues.
constexpr int32_t kCueAnswerBounce = 49;
constexpr int32_t kCueAnswerHighlight = 51;
constexpr int32_t kCueAnswerSelect = 54;
constexpr int32_t kCueButtonSelect = 56;

// Direction buttons in the order they are tested.
constexpr uint32_t kAnswerButtonUp = 0x400;
constexpr uint32_t kAnswerButtonDown = 0x800;
constexpr uint32_t kAnswerButtonLeft = 0x1000;
constexpr uint32_t kAnswerButtonRight = 0x2000;

class AnswerChoices
{
  public:
    // The current profile's set, made on first use; null for a profile outside 0..3.
    static AnswerChoices* Instance();

    AnswerChoices();
    ~AnswerChoices();
    AnswerChoices(const AnswerChoices&) = delete;
    AnswerChoices& operator=(const AnswerChoices&) = delete;

    // What the set and its items work through; null (the default) means the game's own: the profile's
    // answer-slot board and answer-object table, the game screen's view and the game's sound player.
    // None is owned.
    void SetBoard(AnswerSlotBoard* board) { m_board = board; }
    void SetScreenView(ScreenViewInterface* view) { m_view = view; }
    void SetSoundPlayer(SoundPlayer* sound) { m_sound = sound; }
    void SetObjectTable(AnswerObjectTable* objects) { m_objects = objects; }
    AnswerSlotBoard* GetBoard() const;
    ScreenViewInterface* GetScreenView() const;
    SoundPlayer* GetSoundPlayer() const;
    AnswerObjectTable* GetObjectTable() const;

    // Setting up a question. Each add appends one item, one stand and one tag.
    void AddTextItem(const std::u16string& text, float textScale);
    // The item takes ownership of the prop; without showBox the item's visible flag is cleared.
    void AddModelItem(AnswerBox* prop, int32_t soundCue, bool showBox);
    void AddModelItem(AnswerBox* prop) { AddModelItem(prop, kCueAnswerSelect, true); }
    // Takes ownership of an item made elsewhere.
    void AddItem(AnswerItem* item);
    // expected[i] is the index (before shuffling) of the i-th expected answer; indices may repeat.
    void SetUp(bool shuffle, const int32_t* expected, int32_t count);
    void SetUpSingle(bool shuffle, int32_t index) { SetUp(shuffle, &index, 1); }

    void SetLayout(int32_t layout);
    int32_t GetLayout() const { return m_layout; }
    void SetRowOffsets(int32_t a, int32_t b, int32_t c);
    int32_t GetRowOffset(int32_t i) const { return m_rowOffsets[i]; }
    void SetMode(int32_t mode) { m_mode = mode; }
    int32_t GetMode() const { return m_mode; }
    void SetArrivalStyle(int32_t style) { m_arrivalStyle = style; }
    int32_t GetArrivalStyle() const { return m_arrivalStyle; }
    void SetFoundStyle(int32_t style) { m_foundStyle = style; }
    int32_t GetFoundStyle() const { return m_foundStyle; }
    void EnableSwap() { m_swapEnabled = 1; }
    bool IsSwapEnabled() const { return m_swapEnabled != 0; }

    void SetSlotPositions(const SlotPositionList& positions, float depthStep);
    // The depth step is the board's.
    void SetSlotPositionsFromBoard(const SlotPositionList& positions);
    Vec3 GetSlotPosition(int32_t index);
    uint32_t GetSlotPositionCount() const { return m_slotPositions.Size(); }
    float GetDepthStep() const { return m_depthStep; }

    // Layout, mode, arrival and found styles 0, no selection.
    void ResetSettings();
    void ClearSelection() { m_selection = kNoAnswerSelection; }
    void SwapPositionIds(AnswerItem* a, AnswerItem* b);
    void SetClock(float clock) { m_clock = clock; }
    float GetClock() const { return m_clock; }

    // Deletes every item, stand and tag.
    void Clear();
    // Empties the slot positions, deletes the reveal timer, then the items, stands and tags.
    void Release();

    // Playing.
    void Activate();
    void Deactivate();
    void HideAll();
    void SetAllItemsState(int32_t state);
    // 1 when the last expected answer has just been picked, 2 for a wrong pick, else 0. Player number
    // 0x7FFFFFFF is the active player.
    int32_t CheckSelection(int32_t playerNumber);
    // The same with the player and the current pad's pointer given.
    int32_t CheckSelectionWith(GamePlayerBase* player, int32_t playerNumber, int32_t pointerX, int32_t pointerY);
    void HandleNavigation(GamePlayerBase* player);
    void Update(float dt);
    void RevealResults();
    void Draw();
    void HideTags();

    // Placement fan-out: row offset n and depth t on every item, stand or tag.
    void SetItemsPlacement(int32_t n, float t);
    void StartItemsAnimation(int32_t n, float t) { SetItemsPlacement(n + 6, t + 0.9f); }
    void SetStandsPlacement(int32_t n, float t);
    void PlaceStands(int32_t n, float t) { SetStandsPlacement(n + 5, t + 0.3f); }
    void SetTagsPlacement(int32_t n, float t);
    void PlaceTags(int32_t n, float t) { SetTagsPlacement(n + 5, t + 1.0f); }
    void SetStandsDepth(float t);

    // Level flow and scene notifications; the set has nothing to do on them.
    void OnLevelStart() {}
    void OnLevelEnd() {}
    void OnSceneReset() {}
    void OnSceneStop() {}

    // Queries.
    int32_t GetItemCount() const { return int32_t(m_items.Size()); }
    AnswerItem* GetItem(int32_t index);
    AnswerStand* GetStand(int32_t index);
    AnswerTag* GetTag(int32_t index);
    int32_t GetItemState(int32_t index);
    std::u16string GetItemText(int32_t index);
    AnswerItem* GetSelectedItem();
    bool HasSelection() const { return m_selection != kNoAnswerSelection; }
    int32_t GetSelection() const { return m_selection; }
    void SetSelection(int32_t index) { m_selection = index; }
    int32_t GetSelectedPositionId();
    AnswerItem* NextExpectedItem();
    int32_t FindItemForAnswer(int32_t n);
    // The item set up as the n-th expected answer; a pinned item (any order) takes only its own.
    int32_t FindItemListedFor(int32_t n);
    int32_t IndexForPositionId(int32_t id);
    int32_t PositionIdAt(int32_t index);
    bool AreAllItemsSelectable();
    bool AreAllItemsHidden();
    bool AllTagsHidden();
    bool AllTagsShown();
    int32_t LowestItemRow();
    int32_t LowestStandRow();
    int32_t CountUnselectable();
    bool IsActive() const { return m_active != 0; }
    int32_t GetExpectedCount() const { return m_expectedCount; }
    int32_t GetFoundCount() const { return m_foundCount; }
    bool IsPointerSelection() const { return m_pointerSelection != 0; }
    bool HasPointerMoved() const { return m_pointerMoved != 0; }
    RevealTimer* GetRevealTimer() const { return m_revealTimer; }

    // Navigation (each returns an item index or kNoAnswerSelection, but the corner pick sets it).
    void SelectNearestToCorner(int32_t direction);
    int32_t NavigateGeometric(int32_t direction);
    int32_t NavigateByOrder(int32_t direction);

    // The pop-up step and its parts.
    bool IsRevealRunning();
    void UpdateReveal();
    void UpdateRevealTimer();
    bool IsRevealTimerDone();
    void RestartRevealTimer();
    // A hidden item other than item, drawn at random; null when there is none.
    AnswerItem* RandomHiddenItemExcept(AnswerItem* item);
    void SwapWithRandomHidden(AnswerItem* item);
    bool ShowNextExpectedItem();
    // Appends the settled items other than the selected one to out; answers how many.
    int32_t PickTogglingItems(VectorArray<AnswerItem*>* out);
    void ToggleItems();
    void MarkItemFound(AnswerItem* item);
    bool ShouldShowTag(int32_t index, bool correct);

  private:
    void AppendCompanions();
    void UpdatePointerSelection(GamePlayerBase* player, int32_t playerNumber, int32_t pointerX, int32_t pointerY);

    int32_t m_layout = 0;
    int32_t m_mode = 0;
    int32_t m_arrivalStyle = 0;
    int32_t m_selection = kNoAnswerSelection;
    uint8_t m_pointerSelection = 1;
    uint8_t m_pointerMoved = 0;
    int32_t m_lastPointerX = kAnswerPointerUnset;
    int32_t m_lastPointerY = kAnswerPointerUnset;
    int32_t m_expectedCount = 0;
    int32_t m_foundCount = 0;
    OwningArray<AnswerItem> m_items;
    OwningArray<AnswerStand> m_stands;
    OwningArray<AnswerTag> m_tags;
    RevealTimer* m_revealTimer = nullptr;
    uint8_t m_swapEnabled = 0;
    float m_clock = 0.0f;
    uint8_t m_active = 0;
    int32_t m_foundStyle = 0;
    SlotPositionList m_slotPositions;
    float m_depthStep = 0.0f;
    int32_t m_rowOffsets[3] = {0, 0, 0};

    AnswerSlotBoard* m_board = nullptr;
    ScreenViewInterface* m_view = nullptr;
    SoundPlayer* m_sound = nullptr;
    AnswerObjectTable* m_objects = nullptr;
};

// Deletes every profile's set; the next Instance makes a new one.
void DestroyAnswerChoices();
