// Stand-ins for the answer-choice tests: a linear slot board, a view that projects a point to itself,
// a player with scripted buttons, a sound player that records, items with a scripted hit test, and fake
// props for the answer-object table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "FakeAnswerProps.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/play/AnswerItem.h"
#include "game/play/AnswerObjectTable.h"
#include "game/play/AnswerSlotBoard.h"
#include "game/play/GamePlayer.h"
#include "game/play/PropTriple.h"
#include "game/play/ScreenView.h"
#include "game/play/SoundPlayer.h"

// x = across x 1000, y = row x 100 + depth x 500 - lift x 1000, z = depth.
class LinearBoard : public AnswerSlotBoard
{
  public:
    void Place(Vec3* out, int32_t row, float across, float depth, float lift) const override
    {
        *out = {across * 1000.0f, float(row) * 100.0f + depth * 500.0f - lift * 1000.0f, depth};
    }
};

// A 1280 x 720 view whose pixels are the world's x and y.
class FlatPixelView : public ScreenViewBase
{
  public:
    FlatPixelView() : ScreenViewBase(0, 0, 1280, 720) {}
    void ProjectToPixels(Vec3* out, const Vec3& point) override { *out = {point.x, point.y, 0.0f}; }
    int32_t GetKind() const override { return -1; }
    void BeginDraw() override {}
    void EndDraw() override {}
    void Update() override {}
    float GetViewAngle() const override { return 0.0f; }
};

class ScriptedPlayer : public GamePlayer
{
  public:
    bool WasPressed(uint32_t mask) const override { return (pressed & mask) == mask && mask != 0; }
    bool IsSelectPressed() const override { return select; }
    void PlayerHookD(int32_t) override { ++hooks; }

    uint32_t pressed = 0;
    bool select = false;
    int32_t hooks = 0;
};

class RecordingSound : public SoundPlayer
{
  public:
    void PlayOnce(int32_t cue, float volume) override
    {
        cues.push_back(cue);
        volumes.push_back(volume);
    }
    int32_t Count(int32_t cue) const
    {
        int32_t n = 0;
        for (int32_t c : cues)
            n += c == cue ? 1 : 0;
        return n;
    }
    std::vector<int32_t> cues;
    std::vector<float> volumes;
};

// The pointer is over the item while hovered; the state rule of the real test is kept.
class HoverItem : public AnswerItem
{
  public:
    explicit HoverItem(const std::u16string& text) : AnswerItem(text, 1.0f) {}
    bool HitTest(int32_t, bool generous) override
    {
        lastGenerous = generous;
        ++tests;
        if (GetState() != kAnswerItemReady && GetOwner()->GetMode() != kAnswerModePopUp)
            return false;
        return hovered;
    }
    bool hovered = false;
    bool lastGenerous = false;
    int32_t tests = 0;
};

// A set wired to the stand-ins, with n hover items "a", "b", ...
struct AnswerRig
{
    explicit AnswerRig(int32_t n = 0)
    {
        set.SetBoard(&board);
        set.SetScreenView(&view);
        set.SetSoundPlayer(&sound);
        set.SetObjectTable(&objects);
        for (int32_t i = 0; i < n; ++i)
            Add();
    }
    HoverItem* Add()
    {
        HoverItem* item = new HoverItem(std::u16string(1, char16_t(u'a' + items.size())));
        set.AddItem(item);
        items.push_back(item);
        return item;
    }
    void Ready(int32_t i)
    {
        items[i]->SetState(kAnswerItemArriving);
        items[i]->SetState(kAnswerItemReady);
    }
    void ReadyAll()
    {
        for (size_t i = 0; i < items.size(); ++i)
            Ready(int32_t(i));
    }
    // A pick of item i: the pointer moves onto it and select is pressed.
    int32_t Pick(int32_t i)
    {
        for (size_t j = 0; j < items.size(); ++j)
            items[j]->hovered = int32_t(j) == i;
        player.select = true;
        const int32_t result = set.CheckSelectionWith(&player, 0, ++pointerX, 10);
        player.select = false;
        return result;
    }

    LinearBoard board;
    FlatPixelView view;
    RecordingSound sound;
    AnswerObjectTable objects;
    ScriptedPlayer player;
    AnswerChoices set;
    std::vector<HoverItem*> items;
    int32_t pointerX = 0;
};

// The rig with fake props filed in its answer-object table for positions 0 to n - 1: position sticks,
// answer boxes, pointer sticks with arrows, strings and tick/cross/time-out markers.
struct AnswerPropsRig : AnswerRig
{
    explicit AnswerPropsRig(int32_t n) : AnswerRig(n)
    {
        const PropTriple::Source marks[3] = {{1, "Tick01"}, {1, "Cross01"}, {1, "TimeOut01"}};
        for (int32_t i = 0; i < n; ++i)
        {
            sticks.push_back(std::make_unique<StickProp>(1, "Stick01", nullptr, &factory));
            boxes.push_back(std::make_unique<CornerBoxProp>(1, "ANSWERBOX01", nullptr, false, &factory));
            pointers.push_back(std::make_unique<StickProp>(1, "Stick01", nullptr, &factory));
            arrows.push_back(std::make_unique<ArrowProp>(1, "ARROW01", nullptr, &factory));
            strings.push_back(std::make_unique<CornerBoxProp>(1, "STRING01", nullptr, true, &factory));
            markers.push_back(std::make_unique<PropTriple>(marks, nullptr, &factory));
            objects.SetPositionStick(sticks.back().get(), i);
            objects.SetAnswerBox(boxes.back().get(), i);
            objects.SetPointerStick(pointers.back().get(), i);
            objects.SetArrow(arrows.back().get(), i);
            objects.SetString(strings.back().get(), i);
            objects.SetPositionMarker(markers.back().get(), i);
        }
        factory.attachments.clear();
    }
    ~AnswerPropsRig() { set.Release(); }

    FakeAnswerPropFactory factory;
    std::vector<std::unique_ptr<AnswerBox>> sticks, boxes, pointers, arrows, strings;
    std::vector<std::unique_ptr<PropTriple>> markers;
};
