// The controller behaviour: platform ranges and bindings from the world record, channel reads over pads,
// the last-used pad, and how its controllers join and leave the world mode.
#include <gtest/gtest.h>

#include <vector>

#include "../support/TokenWriter.h"
#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFController.h"
#include "behaviours/CFBehaviourController.h"
#include "input/qiInput.h"
#include "registry/stock/StockWorld.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"

namespace
{
// One binding as the record stores it: five ints written in this order. The cases below show flagA
// adding 0x1000 to the bound code and flagB adding 0x4000.
struct Binding
{
    int32_t code, second, modifiers, flagA, flagB;
};

// One channel of the record. A range of 0 reads back as 32760, and bindings are written after the
// channel's own fields.
struct Channel
{
    const char* name;
    int32_t repeat;
    float delay, interval;
    int32_t range;
    std::vector<Binding> bindings;
};

// Builds a binary record in the order Load reads it. It holds the pad code, the per-pad flag and
// the channel count, then each channel with its bindings, then two stick records of (channel,
// channel, float).
std::vector<uint8_t> ControllerRecord(int32_t padCode, int32_t perPad, const std::vector<Channel>& channels,
                                      int32_t stickA = 0, int32_t stickB = 0, float stickT = 0.0f)
{
    TokenWriter w(TokenWriter::Binary);
    w.Int(padCode).Int(perPad).Int(int32_t(channels.size()));
    for (const Channel& c : channels)
    {
        w.String(c.name).Int(c.repeat).Float(c.delay).Float(c.interval).Int(c.range).Int(int32_t(c.bindings.size()));
        for (const Binding& b : c.bindings)
            w.Int(b.code).Int(b.second).Int(b.modifiers).Int(b.flagA).Int(b.flagB);
    }
    // The second stick record is always all zero, so tests can check that such a record is not
    // applied (stick[1] stays at 255).
    w.Int(stickA).Int(stickB).Float(stickT).Int(0).Int(0).Float(0.0f);
    return w.Bytes();
}

class ControllerWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        // The factory table is created only when it has no capacity yet, so a table left by an
        // earlier test is reused.
        if (GetRefCountedFactoryTable()->capacity == 0)
            CreateRefCountedFactoryTable(16);
        RegisterCameraClasses(); // "CFController"
        // The default mapping is "pc"; the bindings test sets it again before each load, because
        // the mapping in force at load decides what binds.
        ConfigStore::Set("pcpadmapping", "pc", true);
    }

    // Loads a record into a fresh behaviour on a node of the test world.
    CFBehaviourController* Loaded(const std::vector<uint8_t>& bytes, int32_t* loadState = nullptr)
    {
        // The behaviour is kept in `owned`, so it lives until TearDown. Its controllers stay in
        // the world mode that long.
        owned.push_back(std::make_unique<CFBehaviourController>(nullptr));
        TokenStream s(world, bytes.data(), bytes.size(), TOKEN_BINARY);
        // loadState is copied out after Load; refused records leave it at 2.
        owned.back()->Load(&s);
        if (loadState)
            *loadState = s.loadState;
        return owned.back().get();
    }

    void TearDown() override
    {
        // Behaviours are destroyed before the world is torn down, because destroying one takes its
        // controllers out of the world mode.
        owned.clear();
        SectorWorld::TearDown();
    }

    std::vector<std::unique_ptr<CFBehaviourController>> owned;
};

// Counts the controllers in the mode's circular list by following `next` until it comes back to
// the first. The `n == 0` test lets the loop take its first step, and an empty list gives 0.
int32_t RingSize(CFMode* mode)
{
    int32_t n = 0;
    if (CFController* first = mode->controllers)
        for (CFController* c = first; n == 0 || c != first; c = c->next)
            ++n;
    return n;
}
} // namespace

// Unknown names, including "PC", "wii" and the empty string, give -1 for both ends. "xenon",
// "Xenon" and "XBOX360" all give the same range.
TEST(ControllerPlatformRange, NamesChooseTheirExclusiveCodeRange)
{
    struct Case
    {
        const char* name;
        int32_t low, high;
    } cases[] = {{"all", 0, 648},      {"pc", 12, 71},       {"ps", 195, 216},     {"psp", 267, 286},
                 {"ps3", 310, 361},    {"xenon", 287, 309},  {"XBOX360", 287, 309}, {"Xenon", 287, 309},
                 {"PC", -1, -1},       {"wii", -1, -1},      {"", -1, -1}};
    for (const Case& c : cases)
    {
        // Both ends start at 0, so an expected -1 shows that the function wrote it.
        int32_t low = 0, high = 0;
        ControllerPlatformRange(c.name, &low, &high);
        EXPECT_EQ(low, c.low) << c.name;
        EXPECT_EQ(high, c.high) << c.name;
    }
}

TEST_F(ControllerWorld, BindingsFollowThePlatformRangeAndTheirFlags)
{
    struct Case
    {
        const char* mapping;
        Binding binding;
        // `bound` is the expected bindingCount. firstCode is the low 16 bits of the first entry's
        // code when something binds.
        int32_t bound; // bindings made on a one-pad controller
        uint32_t firstCode;
    } cases[] = {
        {"pc", {48, 0, 0, 0, 0}, 1, 48},
        {"ps", {48, 0, 0, 0, 0}, 0, 0},
        {"pc", {48, 50, 0, 1, 1}, 1, 48 + 0x1000 + 0x4000},
        {"ps", {5, 0, 0, 1, 0}, 1, 5 + 0x1000},    // a code every platform has
        {"ps", {100, 150, 0, 0, 0}, 1, 100},       // both universal
        {"ps", {100, 48, 0, 0, 0}, 0, 0},          // second neither universal nor in range
        {"pc", {0, 0, 0, 0, 0}, 0, 0},             // empty binding skipped
        {"pc", {71, 0, 0, 0, 0}, 0, 0},            // the range is exclusive
    };
    for (const Case& c : cases)
    {
        ConfigStore::Set("pcpadmapping", c.mapping, true);
        // Each case loads a fresh behaviour after changing the mapping, because bindings are
        // filtered at load time. For example, 48 lies in pc's [12, 71) but not in ps's [195, 216).
        CFBehaviourController* b = Loaded(ControllerRecord(0, 0, {{"Select", 0, 0, 0, 0, {c.binding}}}));
        ASSERT_EQ(b->ChannelCount(), 1) << "a channel is kept even without bindings";
        const InputChannel* ch = b->controllers[0]->ChannelAt(0);
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->bindingCount, c.bound) << c.mapping << " " << c.binding.code;
        // maxBindings matches what bound but never drops below one, so an empty channel still has
        // a slot.
        EXPECT_EQ(ch->maxBindings, c.bound > 0 ? c.bound : 1) << "room for what binds, at least one";
        if (c.bound)
        {
            // Only the low 16 bits are compared, and both flag bits sit in them. For example, 48 +
            // 0x1000 + 0x4000 = 20528.
            EXPECT_EQ(ch->bindings[0].entries[0].code & 0xFFFFu, c.firstCode) << c.binding.code;
        }
    }
}

TEST_F(ControllerWorld, RecordSetsRangeRepeatAndSticks)
{
    // "Up" has the repeat flag set and range 0; "Down" has range 500 and no repeat. The sticks use
    // channels 3 and 4 with t = 0.25.
    CFBehaviourController* b = Loaded(ControllerRecord(
        0, 0, {{"Up", 1, 0.25f, 0.1f, 0, {}}, {"Down", 0, 0.25f, 0.1f, 500, {}}}, 3, 4, 0.25f));
    ASSERT_EQ(b->ChannelCount(), 2);
    CFController* c = b->controllers[0];
    EXPECT_EQ(c->ChannelAt(0)->range, 32760) << "range 0 reads as 32760";
    EXPECT_EQ(c->ChannelAt(1)->range, 500);
    // The delay is derived from the interval (five halves of it) and not taken from the record's
    // delay field.
    EXPECT_EQ(c->ChannelAt(0)->repeatDelay, c->ChannelAt(0)->repeatInterval * 5 / 2);
    EXPECT_NE(c->ChannelAt(0)->flags & 0x4u, 0u);
    EXPECT_EQ(c->ChannelAt(1)->flags & 0x4u, 0u) << "repeat times only with the repeat flag";
    EXPECT_EQ(c->stick[0].xChannel, 3);
    EXPECT_EQ(c->stick[0].yChannel, 4);
    // The record's 0.25 comes back as a response of 0.75.
    EXPECT_FLOAT_EQ(c->stick[0].response, 0.75f);
    EXPECT_EQ(c->stick[1].xChannel, 255) << "an all-zero stick record is not applied";
}

TEST_F(ControllerWorld, PerPadNeedsTheAllPadsCode)
{
    // The per-pad flag is kept only with kAllPadsCode; with pad code 0 it reads as 0.
    EXPECT_EQ(Loaded(ControllerRecord(int32_t(kAllPadsCode), 1, {{"A", 0, 0, 0, 0, {}}}))->perPad, 1);
    EXPECT_EQ(Loaded(ControllerRecord(0, 1, {{"A", 0, 0, 0, 0, {}}}))->perPad, 0);
    // kAllPadsCode without the per-pad flag makes one merged controller. Its single binding is
    // repeated four times, once per pad.
    CFBehaviourController* merged = Loaded(ControllerRecord(int32_t(kAllPadsCode), 0, {{"A", 0, 0, 0, 0, {{48, 0, 0, 0, 0}}}}));
    EXPECT_EQ(merged->perPad, 0);
    EXPECT_EQ(merged->controllers[0]->ChannelAt(0)->maxBindings, 4) << "an all-pads binding takes four";
    EXPECT_EQ(merged->controllers[0]->ChannelAt(0)->bindingCount, 4);
}

TEST_F(ControllerWorld, ValuesAndEdgesAcrossPads)
{
    // The per-pad record gives one controller per pad, each with its own copy of channel 0.
    CFBehaviourController* b = Loaded(ControllerRecord(int32_t(kAllPadsCode), 1, {{"Steer", 0, 0, 0, 0, {}}}));
    ASSERT_EQ(b->perPad, 1);
    auto channel = [b](int pad) { return b->controllers[pad]->ChannelAt(0); };
    channel(0)->value = 20000;
    channel(1)->value = 20000;
    // The pad -1 sum: 20000 + 20000 = 40000 is clamped to the range 32760, and 32760 / 32760 =
    // 1.0.
    EXPECT_FLOAT_EQ(b->GetChannelValue(0, -1), 1.0f) << "summed, clamped to the range, divided by it";
    EXPECT_FLOAT_EQ(b->GetChannelValue(0, 1), 20000.0f / 32760.0f);
    channel(0)->flags |= 0x40;
    // With 0x40 set on pad 0, the sum stops there and returns pad 0's raw 20000, undivided.
    EXPECT_FLOAT_EQ(b->GetChannelValue(0, -1), 20000.0f) << "a digital pad 0 ends the sum, raw";
    // Channel -1 and channel 1 are both outside the single channel, so value and edge are 0 for
    // either.
    for (int32_t bad : {-1, 1})
    {
        EXPECT_EQ(b->GetChannelValue(bad, -1), 0.0f);
        EXPECT_EQ(b->GetChannelEdge(bad, -1), 0u);
    }
    EXPECT_EQ(b->GetChannelEdge(0, -1), 0u);
    channel(2)->edge = 7;
    // An edge of 7 on pad 2 is seen when all pads are read (-1), but not when pad 1 alone is read.
    EXPECT_EQ(b->GetChannelEdge(0, -1), 7u);
    EXPECT_EQ(b->GetChannelEdge(0, 1), 0u);

    // The stock seam reads the same.
    BehavioursInstallControllerServices();
    StockControllerServices* seam = GetStockWorld().controllers;
    ASSERT_NE(seam, nullptr);
    EXPECT_EQ(seam->ChannelCount(b), 1);
    // Through the stock services the same pad-2 edge of 7 reads as 1.
    EXPECT_EQ(seam->GetChannelEdge(b, 0, 2), 1);
    // The stock world is reset so the installed services do not carry into later tests.
    ResetStockWorld();
}

TEST_F(ControllerWorld, LastUsedPadTakesTheSmallestIdleTime)
{
    struct Case
    {
        float idle[4];
        int32_t disabled;
        int32_t expected;
    } cases[] = {
        {{5, 2, 9, 2}, -1, 1},               // ties go to the lower pad
        {{999999, 999999, 999999, 999999}, -1, -1},
        {{0.5f, 3, 999999, 999999}, 0, 1},   // disabled pads are skipped
        {{1000000, 999998, 999999, 5}, -1, 3},
    };
    CFBehaviourController* b = Loaded(ControllerRecord(int32_t(kAllPadsCode), 1, {{"A", 0, 0, 0, 0, {}}}));
    for (const Case& c : cases)
    {
        for (int pad = 0; pad < 4; ++pad)
        {
            b->controllers[pad]->ChannelAt(0)->idleTime = c.idle[pad];
            // Every pad is enabled again in each case; a `disabled` of -1 matches no pad.
            b->controllers[pad]->enabled = pad == c.disabled ? 0 : 1;
        }
        EXPECT_EQ(b->GetLastUsedPad(0), c.expected);
    }
    // Without per-pad controllers the last-used pad is always 0.
    EXPECT_EQ(Loaded(ControllerRecord(0, 0, {{"A", 0, 0, 0, 0, {}}}))->GetLastUsedPad(0), 0);
}

TEST_F(ControllerWorld, ResetChannelClearsOnePadOrAll)
{
    CFBehaviourController* b = Loaded(ControllerRecord(int32_t(kAllPadsCode), 1, {{"A", 0, 0, 0, 0, {}}}));
    for (CFController* c : b->controllers)
        c->ChannelAt(0)->value = 9;
    // ResetChannel(pad, channel) clears only that pad's channel; (-1, -1) clears every pad.
    b->ResetChannel(2, 0);
    EXPECT_EQ(b->controllers[2]->ChannelAt(0)->value, 0);
    EXPECT_EQ(b->controllers[1]->ChannelAt(0)->value, 9);
    b->ResetChannel(-1, -1);
    for (CFController* c : b->controllers)
        EXPECT_EQ(c->ChannelAt(0)->value, 0);
}

TEST_F(ControllerWorld, ControllersJoinAndLeaveTheWorldMode)
{
    {
        CFBehaviourController* b = Loaded(ControllerRecord(int32_t(kAllPadsCode), 1, {{"A", 0, 0, 0, 0, {}}}));
        // The four per-pad controllers join the world mode's ring as they are made.
        EXPECT_EQ(RingSize(world), 4) << "made through the world mode";
        // Removal empties the ring and clears each controller's ownerMode; adding puts all four
        // back.
        b->OnRemovedFromWorld(world);
        EXPECT_EQ(RingSize(world), 0);
        for (CFController* c : b->controllers)
            EXPECT_EQ(c->ownerMode, nullptr);
        b->OnAddedToWorld(world);
        EXPECT_EQ(RingSize(world), 4);
    }
    // Destroying the behaviour, not calling OnRemovedFromWorld, is what empties the ring here.
    owned.clear();
    EXPECT_EQ(RingSize(world), 0) << "a destroyed behaviour takes its controllers out of the mode";
}

TEST_F(ControllerWorld, DamagedRecordsAreRefused)
{
    // There are four damaged records: a channel count of a million, a 65-character name, 100000
    // bindings on one channel, and a record that ends after the repeat field.
    TokenWriter huge(TokenWriter::Binary);
    huge.Int(0).Int(0).Int(1000000);
    TokenWriter longName(TokenWriter::Binary);
    longName.Int(0).Int(0).Int(1).String(std::string(65, 'x').c_str()).Int(0).Float(0).Float(0).Int(0).Int(0);
    TokenWriter manyBindings(TokenWriter::Binary);
    manyBindings.Int(0).Int(0).Int(1).String("A").Int(0).Float(0).Float(0).Int(0).Int(100000);
    TokenWriter shortRecord(TokenWriter::Binary);
    shortRecord.Int(0).Int(0).Int(1).String("A").Int(0);
    for (const TokenWriter* w : {&huge, &longName, &manyBindings, &shortRecord})
    {
        int32_t state = 0;
        CFBehaviourController* b = Loaded(w->Bytes(), &state);
        // A refused record sets loadState to 2 and leaves ChannelCount at -1, the value with no
        // controller made.
        EXPECT_EQ(state, 2);
        EXPECT_EQ(b->ChannelCount(), -1) << "no controller is made from a refused record";
    }
    EXPECT_EQ(RingSize(world), 0);
}
