// Sound, stream and effect emitters over a recording sound event player, a sound context double and a
// sound manager double: duck levels, placement flags, trigger modes, switching, restarts, voice events,
// voice sharing, lazy streams and effects that switch in range.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../support/TokenWriter.h"
#include "app/CFMode.h"
#include "app/QuietSoundEventPlayer.h"
#include "app/StartupOptions.h"
#include "app/contexts/CFSoundContext.h"
#include "app/managers/SoundManager.h"
#include "behaviours/CFBehaviourAudioEffectEmitter.h"
#include "behaviours/CFBehaviourAudioStreamEmitter.h"
#include "behaviours/CFBehaviourCondition.h"
#include "behaviours/CFBehaviourSoundEmitter.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"
#include "world/Transform.h"

// Drives the emitter behaviours through the shared sound interfaces and checks what they ask for
// and what they keep. The four small records give RecordingPlayer concrete definitions, effect
// instances and buses to hand out. RecordingPlayer answers lookups from its public fields and logs
// enable, disable, stop, pause and resume calls as strings that the tests read back. The
// AudioEmitterWorld fixture installs that player on the event path, places nodes with transforms
// in sector 1, and owns every emitter. On tear-down it detaches the emitters before their nodes
// go. The legacy and stream tests swap in table-driven ops through static structs and restore the
// previous tables before returning.
struct SoundDefinition
{
    // Compared against an emitter's nameHash by FindDefinition; an emitter whose key has no entry
    // gets no definition.
    uint32_t key;
};
struct SoundEffectDefinition
{
    // The only effect hash FindEffectDefinition recognises.
    uint32_t hash;
};
struct SoundEffectInstance
{
    // Overwritten by every create call, so it reports the path taken by the most recent creation.
    int32_t variant;
};
struct SoundBus
{
    // The only hash FindBus resolves; any other bus hash makes the caller fall back to a lookup by
    // name.
    uint32_t hash;
};

namespace
{

// A player that records what the emitters ask of it.
class RecordingPlayer : public QuietSoundEventPlayer
{
  public:
    // The voices, stopCount, VoiceOf and ReportVoiceEvent used by the tests come from the
    // QuietSoundEventPlayer base.
    RecordingPlayer() : QuietSoundEventPlayer(8) {}
    // Writes the position even when hasListener is false; the return value alone tells the emitter
    // whether the position counts.
    bool GetListener(Vec4* p) override
    {
        *p = listener;
        return hasListener;
    }
    // Linear search that returns a pointer into the vector, so a push_back can leave an earlier
    // result dangling. After definitions.clear() every lookup fails.
    const SoundDefinition* FindDefinition(uint32_t key) override
    {
        for (auto& d : definitions)
            if (d.key == key)
                return &d;
        return nullptr;
    }
    // Any hash but the single stored one yields null.
    SoundEffectDefinition* FindEffectDefinition(uint32_t hash) override
    {
        return hash == effect.hash ? &effect : nullptr;
    }
    // Hands out the same instance object on every call, so two effect emitters would share it.
    SoundEffectInstance* CreateEffectInstance(SoundEffectDefinition*, int32_t variant) override
    {
        instance.variant = variant;
        return &instance;
    }
    // The 100 offset separates this path from the definition path: a request for variant 3 reads
    // 103 here and 3 there.
    SoundEffectInstance* CreateEffectInstanceByName(uint32_t, int32_t variant) override
    {
        instance.variant = 100 + variant;
        return &instance;
    }
    SoundBus* FindBus(uint32_t hash) override { return hash == bus.hash ? &bus : nullptr; }
    // Records each requested name and always succeeds with master, so a fallback lookup can never
    // fail.
    SoundBus* FindBusByName(const char* name) override
    {
        busNames.push_back(name);
        return &master;
    }
    // The bus is identified by address rather than hash, so the log reads "master" only for the
    // object returned by FindBusByName.
    void EnableEffect(SoundBus* b, SoundEffectInstance*, bool enable) override
    {
        log.push_back(std::string(enable ? "enable " : "disable ") + (b == &master ? "master" : "bus"));
    }

    // With failStarts set, every voice start fails, which is how a failed start is simulated.
    bool StartVoiceAudio(SoundVoice&) override { return !failStarts; }
    void StopVoiceAudio(SoundVoice& v, float) override
    {
        log.push_back("stop " + std::to_string(v.handle.index));
    }
    void PauseVoiceAudio(SoundVoice& v, bool pause) override
    {
        log.push_back((pause ? "pause " : "resume ") + std::to_string(v.handle.index));
    }

    // The listener sits at the origin by default, so emitters placed at small x are in range until
    // a test moves it.
    Vec4 listener = {0.0f, 0.0f, 0.0f, 1.0f};
    bool hasListener = true;
    bool failStarts = false;
    // Preloaded with the key that Emitter() assigns, so new emitters find their definition at
    // once.
    std::vector<SoundDefinition> definitions = {{H("hum")}};
    SoundEffectDefinition effect = {qkStrCrc32("Echo")};
    SoundEffectInstance instance = {0};
    SoundBus bus = {qkStrCrc32("Music")};
    SoundBus master = {0};
    // Grows on every FindBusByName call; the effect test expects exactly one entry.
    std::vector<std::string> busNames;
    // Tests compare log.back() or whole entries, so the order of calls matters.
    std::vector<std::string> log;
};

class AudioEmitterWorld : public SectorWorld
{
  protected:
    // The base world is built first. legacyAudio is saved for TearDown and then forced to 0, so
    // every emitter takes the event-player path unless a test turns legacy back on.
    void SetUp() override
    {
        SectorWorld::SetUp();
        savedLegacy = GetKernelStartupSettings()->legacyAudio;
        GetKernelStartupSettings()->legacyAudio = 0;
        SetSoundEventPlayer(&player);
    }
    // The order matters. Emitters leave their nodes while the nodes still exist. Each placed
    // transform is released, and its slot is nulled so the base tear-down never sees a released
    // pointer. The player is uninstalled before the saved setting returns.
    void TearDown() override
    {
        DropEmitters();
        for (CFWorldNode* n : placed)
            if (Transform*& t = n->CommittedTransform())
            {
                t->Release(0);
                t = nullptr;
            }
        SetSoundEventPlayer(nullptr);
        GetKernelStartupSettings()->legacyAudio = savedLegacy;
        SectorWorld::TearDown();
    }

    // Emitters leave their nodes before they go, so that the nodes' tear-down does not reach them.
    template <class T> static void Drop(std::vector<std::unique_ptr<T>>& list)
    {
        for (auto& b : list)
        {
            // FindBehaviour needs an index out-parameter; the value it writes is not used.
            int32_t index = 0;
            if (b->node && b->node->data && b->node->Behaviours().FindBehaviour(b.get(), &index))
                b->node->Behaviours().RemoveBehaviour(b.get());
        }
        list.clear();
    }
    void DropEmitters()
    {
        Drop(emitters);
        Drop(streams);
        Drop(effects);
    }

    // The node's transform slot holds the new Transform until TearDown releases it; recording the
    // node in placed is what lets TearDown find it.
    CFWorldNode* Placed(const char* name, Vec4 position)
    {
        CFWorldNode* n = MakeNode(name);
        auto* t = new Transform();
        t->SetPosition(position);
        n->CommittedTransform() = t;
        // Every placed node joins sector 1, which the trigger-mode cases treat as the emitter's
        // own sector.
        n->LinkAsSibling(SectorAt(1), nullptr);
        placed.push_back(n);
        return n;
    }

    // An emitter of "hum" at x, its node carrying it, initialised on the event path.
    CFBehaviourSoundEmitter* Emitter(const char* name, float x, bool initialise = true)
    {
        CFWorldNode* n = Placed(name, {x, 0.0f, 0.0f, 1.0f});
        emitters.push_back(std::make_unique<CFBehaviourSoundEmitter>(n));
        CFBehaviourSoundEmitter* e = emitters.back().get();
        EXPECT_TRUE(n->Behaviours().AddBehaviour(e));
        e->nameHash = H("hum");
        e->allowedPlays = -1;
        if (initialise)
            e->InitialiseStage(world, 0);
        return e;
    }

    // Resolves the emitter's handle through the player, so tests can read the volume the voice was
    // given.
    SoundVoice* VoiceOf(CFBehaviourSoundEmitter* e) { return player.VoiceOf(e->GetVoice()); }

    RecordingPlayer player;
    // Only a default; SetUp overwrites it with the live setting before anything can change it.
    int32_t savedLegacy = 1;
    std::vector<CFWorldNode*> placed;
    std::vector<std::unique_ptr<CFBehaviourSoundEmitter>> emitters;
    std::vector<std::unique_ptr<CFBehaviourAudioStreamEmitter>> streams;
    std::vector<std::unique_ptr<CFBehaviourAudioEffectEmitter>> effects;
};

// ---- the world-file record ----

TEST_F(AudioEmitterWorld, RecordKeepsTheNameHashTheDuckFactorAndTheSwitches)
{
    // The record is loaded twice. With a name string, the name's hash is kept. With an empty
    // string, the hex value written right after it is used instead.
    for (bool named : {true, false})
    {
        TokenWriter w;
        w.Int(0x200);
        for (float f : {0.8f, 1.0f, 100.0f, 500.0f, 0.5f, 1.5f, 3.0f, 4.0f})
            w.Float(f);
        w.Int(3).String(named ? "hum" : "");
        if (!named)
            w.Hex(0xABCD1234);
        // This record asks for looping, count-time, share-voice and follow along with the on
        // switch; the load keeps the first four and drops on.
        w.Int(2).Int(1).Int(1).Float(0.5f).Float(0.25f).Int(1).Int(1).Int(0);
        w.Float(1)
            .Float(2)
            .Float(3)
            .Hex(H("ducks"))
            .Float(-10.0f)
            .Int(1)
            .Int(3)
            .Hex(H("rooms"))
            .Hex(H("path"));
        w.Float(0.25f);
        TokenStream s(nullptr, w.Bytes().data(), w.Size());
        CFBehaviourSoundEmitter e(nullptr);
        e.Load(&s);
        EXPECT_EQ(s.loadState, 0);
        EXPECT_EQ(e.nameHash, named ? H("hum") : 0xABCD1234u);
        EXPECT_NEAR(e.duckFactor, 0.1f, 1e-6f) << "-10 dB";
        EXPECT_EQ(e.placement, 2);
        EXPECT_EQ(e.allowedPlays, 3);
        EXPECT_EQ(e.flags, uint32_t(SOUND_EMITTER_LOOPING | SOUND_EMITTER_COUNT_TIME |
                                    SOUND_EMITTER_SHARE_VOICE | SOUND_EMITTER_FOLLOW))
            << "starts off: on is cleared";
        EXPECT_EQ(e.roomMode, 3);
        EXPECT_EQ(e.pathHash, H("path"));
        EXPECT_FLOAT_EQ(e.followFactor, 0.25f);
    }
    // An int and a float fall far short of a full record.
    TokenWriter cut;
    cut.Int(0).Float(1.0f);
    TokenStream s(nullptr, cut.Bytes().data(), cut.Size());
    CFBehaviourSoundEmitter e(nullptr);
    e.Load(&s);
    EXPECT_EQ(s.loadState, 2) << "a record that ends early stops the load";
}

// ---- ducking ----

TEST_F(AudioEmitterWorld, DuckMembersSinkByListenerDistance)
{
    struct Case
    {
        float db, inner, outer, memberVolume, distance, expected;
    };
    // The expected levels follow volume - (outer - distance)(1 - factor)/(outer - inner), with
    // distances at or inside inner giving the inner value. Case one: 1 - 200 x 0.9/400 = 0.55.
    // Case five: 0.5 - 100 x 0.99/200 = 0.005. A 0 dB factor of 1 leaves the volume untouched.
    const Case cases[] = {
        {-10.0f, 100.0f, 500.0f, 1.0f, 300.0f, 0.55f},
        {-10.0f, 100.0f, 500.0f, 1.0f, 499.0f, 1.0f - 1.0f * 0.9f / 400.0f},
        {-10.0f, 100.0f, 500.0f, 1.0f, 100.0f, 0.1f}, // at the inner distance: the factor
        {-10.0f, 100.0f, 500.0f, 1.0f, 20.0f, 0.1f},
        {-20.0f, 0.0f, 200.0f, 0.5f, 100.0f, 0.5f - 100.0f * 0.99f / 200.0f},
        {0.0f, 100.0f, 500.0f, 0.7f, 300.0f, 0.7f},
    };
    // The member's own position does not enter the formula; only the ducker's listener distance
    // does.
    CFBehaviourSoundEmitter* member = Emitter("member", 1000.0f);
    CFBehaviourSoundEmitter* ducker = Emitter("ducker", 0.0f);
    for (const Case& c : cases)
    {
        member->volume = c.memberVolume;
        member->Play();
        ASSERT_TRUE(member->GetVoice().Valid());
        // The duck list is filled directly instead of through a group, so only UpdateDuckMembers
        // is exercised.
        ducker->duckMembers[0] = member;
        ducker->duckCount = 1;
        // Decibels to factor: -10 gives 0.1, -20 gives 0.01, and 0 gives 1.
        ducker->duckFactor = std::pow(10.0f, c.db / 10.0f);
        ducker->innerDistance = c.inner;
        ducker->outerDistance = c.outer;
        // The listener vector is set by hand, so the distance is exactly c.distance along x
        // without running Update.
        ducker->listenerVector = {c.distance, 0.0f, 0.0f, 0.0f};
        ducker->UpdateDuckMembers();
        EXPECT_NEAR(VoiceOf(member)->volume, c.expected, 1e-5f) << c.db << " dB at " << c.distance;
        ducker->ResetDuckMembers();
        EXPECT_FLOAT_EQ(VoiceOf(member)->volume, c.memberVolume) << "members get their own level back";
        // Stopping the member lets the next case's Play start a fresh voice.
        member->StopNow();
    }
}

TEST_F(AudioEmitterWorld, StoppingAsTheListenerLeavesRestoresTheMembers)
{
    CFBehaviourSoundEmitter* member = Emitter("member", 1000.0f);
    member->Play();
    CFBehaviourSoundEmitter* ducker = Emitter("ducker", 0.0f);
    ducker->duckMembers[0] = member;
    ducker->duckCount = 1;
    ducker->duckFactor = 0.1f;
    ducker->outerDistance = 500.0f;
    // After a restart, the first Update only waits, the second starts the ducker, and the third
    // applies the duck.
    ducker->RestartStage(0);
    player.listener = {300.0f, 0.0f, 0.0f, 1.0f};
    ducker->Update();
    ducker->Update(); // plays
    ducker->Update(); // ducks
    ASSERT_TRUE(ducker->flags & SOUND_EMITTER_PLAYING);
    // Listener 300 away with outer 500 gives the same 0.55 as the 300-unit case above.
    EXPECT_NEAR(VoiceOf(member)->volume, 0.1f + 0.45f, 1e-5f);
    // At 900 the listener is past the outer distance, so the next Update stops the ducker and
    // hands members their own level again.
    player.listener = {900.0f, 0.0f, 0.0f, 1.0f};
    ducker->Update();
    EXPECT_FALSE(ducker->flags & SOUND_EMITTER_PLAYING);
    EXPECT_FLOAT_EQ(VoiceOf(member)->volume, 1.0f);
}

// The ducker resolves duckGroupHash during InitialiseStage, so it is built uninitialised and the
// hash is set first.
TEST_F(AudioEmitterWorld, DuckGroupTakesFiveEmittersAndPassesOverTheSixth)
{
    CFWorldNode* groupNode = Placed("ducks", {0, 0, 0, 1});
    CFBehaviourGroup group(groupNode);
    ASSERT_TRUE(group.Reserve(6));
    std::vector<CFBehaviourSoundEmitter*> members;
    for (int i = 0; i < 6; ++i)
    {
        const std::string name = "m" + std::to_string(i);
        members.push_back(Emitter(name.c_str(), float(i)));
        // Group members are named by hash, and each name matches one of the placed emitter nodes.
        group.memberNames[i] = H(name.c_str());
    }
    group.memberCount = 6;
    group.lastIndex = 5;
    ASSERT_TRUE(groupNode->Behaviours().AddBehaviour(&group));
    group.InitialiseStage(world, 0);
    CFBehaviourSoundEmitter* ducker = Emitter("ducker", 0.0f, false);
    ducker->duckGroupHash = H("ducks");
    ducker->InitialiseStage(world, 0);
    // Of six named members, only the first five in order are taken.
    ASSERT_EQ(ducker->duckCount, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ducker->duckMembers[i], members[size_t(i)]);

    CFBehaviourSoundEmitter* single = Emitter("single", 0.0f, false);
    // The hash names a single emitter's node rather than a group.
    single->duckGroupHash = H("m2");
    single->InitialiseStage(world, 0);
    ASSERT_EQ(single->duckCount, 1) << "a single emitter node is the one member";
    EXPECT_EQ(single->duckMembers[0], members[2]);
    // The group lives on the stack, so it must leave its node before the fixture tears the node
    // down.
    groupNode->Behaviours().RemoveBehaviour(&group);
}

// ---- the legacy path: placement flags ----

struct LegacyOps
{
    static bool On() { return true; }
    // Returns a sample only while present is true and only for the one key, which lets a test make
    // the sound appear later.
    static void* Find(uint32_t hash) { return present && hash == H("hum") ? &sample : nullptr; }
    static inline bool present = true;
    static void* None(uint32_t) { return nullptr; }
    // Returns an increasing number for each play.
    static int32_t Play(ContextSound*, uint32_t, const Vec4*) { return ++plays; }
    static bool Playing(const ContextSound*) { return true; }
    static void Stop(ContextSound*) { ++stops; }
    static double Now() { return 0.0; }
    static bool Listener(Vec4* p)
    {
        *p = listener;
        return true;
    }
    static inline int sample = 0;
    static inline int plays = 0;
    static inline int stops = 0;
    static inline Vec4 listener = {0, 0, 0, 1};
};

TEST_F(AudioEmitterWorld, LegacyPlacementSetsTheSoundFlags)
{
    // Turns on the context path for this test; TearDown restores the saved setting.
    GetKernelStartupSettings()->legacyAudio = 1;
    const ContextSoundOps saved = GetContextSoundOps();
    SetContextSoundOps({LegacyOps::On, LegacyOps::Find, LegacyOps::None, LegacyOps::Play, LegacyOps::Playing,
                        LegacyOps::Stop, nullptr, nullptr, LegacyOps::Now, LegacyOps::Listener});
    auto* context = new CFSoundContext();
    world->soundContext = context;
    struct Case
    {
        int32_t placement;
        bool looping;
        uint32_t set, clear;
    };
    // Each case lists context-sound bits that must be set and bits that must be clear for a
    // placement, with and without looping.
    const Case cases[] = {
        {0, false, 0x1 | 0x20, 0x8 | 0x10}, {0, true, 0x1 | 0x8 | 0x20, 0x10},
        {1, false, 0x1 | 0x10 | 0x20, 0x8}, {2, false, 0x1, 0x8 | 0x10 | 0x20},
        {3, true, 0x1 | 0x8 | 0x10, 0x20},  {4, false, 0x20, 0x1 | 0x10 | 0x8},
        {7, false, 0x20, 0x1 | 0x10},
    };
    int i = 0;
    for (const Case& c : cases)
    {
        const std::string name = "legacy" + std::to_string(i++);
        CFBehaviourSoundEmitter* e = Emitter(name.c_str(), 10.0f, false);
        e->placement = c.placement;
        // Placements 4 and 7 start with 0x31 requested. Their cases expect 0x20 kept and 0x1 and
        // 0x10 cleared.
        e->soundFlags = (c.placement >= 4) ? 0x31u : 0u; // the flags placement 4 clears were asked for
        e->flags = c.looping ? (e->flags | SOUND_EMITTER_LOOPING) : e->flags;
        e->allowedPlays = 2;
        e->InitialiseStage(world, 0);
        ContextSound* s = e->legacySound;
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->flags & c.set, c.set) << "placement " << c.placement;
        EXPECT_EQ(s->flags & c.clear, 0u) << "placement " << c.placement;
        // The emitter's allowedPlays of 2 is copied into the context sound's play count.
        EXPECT_EQ(s->playCount, 2);
        EXPECT_FLOAT_EQ(s->maxDistance, 200.0f);
        EXPECT_TRUE(e->flags & SOUND_EMITTER_PLAYING) << "enabled and in range: started";
        EXPECT_TRUE(s->flags & CONTEXT_SOUND_ACTIVE);
        // Shutting down releases the context sound and clears the emitter's pointer, so each case
        // starts clean.
        e->ShutdownStage(0);
        EXPECT_EQ(e->legacySound, nullptr);
    }
    // Emitters are dropped before the context is released, and the saved ops come back last.
    DropEmitters();
    world->soundContext = nullptr;
    context->Release();
    SetContextSoundOps(saved);
}

TEST_F(AudioEmitterWorld, LegacySoundFoundLaterStartsAndStopsWithTheListener)
{
    GetKernelStartupSettings()->legacyAudio = 1;
    const ContextSoundOps saved = GetContextSoundOps();
    SetContextSoundOps({LegacyOps::On, LegacyOps::Find, LegacyOps::None, LegacyOps::Play, LegacyOps::Playing,
                        LegacyOps::Stop, nullptr, nullptr, LegacyOps::Now, LegacyOps::Listener});
    auto* context = new CFSoundContext();
    world->soundContext = context;
    // With present false, InitialiseStage finds no sample and creates no context sound.
    LegacyOps::present = false; // the world's sound package is not in yet
    CFBehaviourSoundEmitter* e = Emitter("late", 10.0f);
    EXPECT_EQ(e->legacySound, nullptr);
    LegacyOps::present = true;
    // The restart makes the emitter try again, but only from the second frame after it.
    e->RestartStage(0);
    e->Update();
    EXPECT_EQ(e->legacySound, nullptr) << "the restart's frame waits";
    e->Update();
    ASSERT_NE(e->legacySound, nullptr);
    EXPECT_TRUE(e->flags & SOUND_EMITTER_PLAYING);
    LegacyOps::listener = {900.0f, 0.0f, 0.0f, 1.0f};
    e->Update();
    EXPECT_FALSE(e->flags & SOUND_EMITTER_PLAYING) << "out of range: stopped";
    EXPECT_FALSE(e->legacySound->flags & CONTEXT_SOUND_ACTIVE);
    // Moving the listener back restores the shared static state that later tests expect.
    LegacyOps::listener = {0.0f, 0.0f, 0.0f, 1.0f};
    e->Update();
    EXPECT_TRUE(e->flags & SOUND_EMITTER_PLAYING);
    // Disabling stops a playing emitter immediately, without waiting for range.
    e->OnEnabledChanged(0);
    EXPECT_FALSE(e->flags & SOUND_EMITTER_PLAYING);
    DropEmitters();
    world->soundContext = nullptr;
    context->Release();
    SetContextSoundOps(saved);
}

// ---- trigger modes and the player ----

TEST_F(AudioEmitterWorld, TriggerModesAskTheListenersRoomOrSector)
{
    CFBehaviourSoundEmitter* e = Emitter("e", 10.0f);
    CFBehaviour roomA(nullptr, BK_ROOM), roomB(nullptr, BK_ROOM);
    // The node's region stands for the room the emitter is in.
    e->node->Region() = &roomA;
    struct Case
    {
        int32_t mode;
        CFBehaviour* currentRoom;
        bool otherSector;
        bool can;
    };
    // Mode 0 plays anywhere. Mode 1 needs the current room to be the emitter's room, or no current
    // room at all. Mode 2 needs the environment sector to be sector 1, where Placed put the node.
    // Mode 5 plays here as well.
    const Case cases[] = {
        {0, &roomB, true, true},   {1, &roomA, true, true},  {1, &roomB, false, false},
        {1, nullptr, false, true}, {2, &roomB, false, true}, {2, &roomB, true, false},
        {5, &roomB, true, true},
    };
    for (const Case& c : cases)
    {
        e->triggerMode = c.mode;
        world->currentRoom = c.currentRoom;
        world->environmentSector = c.otherSector ? SectorAt(2) : SectorAt(1);
        EXPECT_EQ(e->CanPlay(), c.can) << "mode " << c.mode;
    }
    // Room and sector are cleared and mode 0 is restored, so the checks that follow depend only on
    // the listener and the player.
    world->currentRoom = nullptr;
    world->environmentSector = nullptr;
    e->node->Region() = nullptr;
    e->triggerMode = 0;
    player.listener = {500.0f, 0.0f, 0.0f, 1.0f};
    EXPECT_FALSE(e->CanPlay()) << "beyond the outer distance";
    player.listener = {0.0f, 0.0f, 0.0f, 1.0f};
    // A listener position that GetListener reports as invalid blocks play even at the origin.
    player.hasListener = false;
    EXPECT_FALSE(e->CanPlay());
    player.hasListener = true;
    SetSoundEventPlayer(nullptr);
    EXPECT_FALSE(e->CanPlay()) << "no player";
    SetSoundEventPlayer(&player);
}

TEST_F(AudioEmitterWorld, SetOnPausesWithKeepVoiceAndStopsWithout)
{
    CFBehaviourSoundEmitter* e = Emitter("e", 10.0f);
    e->Play();
    const SoundVoiceHandle v = e->GetVoice();
    ASSERT_TRUE(v.Valid());
    EXPECT_EQ(e->playCount, 1);
    // The second argument keeps the voice. With it, the voice is paused, not stopped, and the
    // emitter holds its handle; index 0 is the first voice handed out.
    e->SetOn(false, true);
    EXPECT_EQ(player.log.back(), "pause 0");
    EXPECT_TRUE(e->flags & SOUND_EMITTER_PAUSED);
    EXPECT_FALSE(e->flags & SOUND_EMITTER_ON);
    EXPECT_EQ(player.stopCount, 0);
    // Switching back on resumes the same handle instead of starting a new voice.
    e->SetOn(true, false);
    EXPECT_EQ(player.log.back(), "resume 0") << "a paused emitter resumes its voice";
    EXPECT_TRUE(e->GetVoice() == v);
    EXPECT_TRUE(e->flags & SOUND_EMITTER_ON);
    // Without keeping the voice, the voice is stopped and the play count drops back to 0.
    e->SetOn(false, false);
    EXPECT_EQ(player.log.back(), "stop 0");
    EXPECT_EQ(player.stopCount, 1) << "the player counts the stop";
    EXPECT_FALSE(e->flags & SOUND_EMITTER_PLAYING);
    EXPECT_EQ(e->playCount, 0);
}

TEST_F(AudioEmitterWorld, RestartWaitsOneFrameThenPlaysWhileThePlayCountAllows)
{
    CFBehaviourSoundEmitter* e = Emitter("e", 10.0f);
    // With one play allowed, a stopped voice is not restarted while the listener stays in range.
    e->allowedPlays = 1;
    e->Update();
    EXPECT_FALSE(e->GetVoice().Valid()) << "no restart yet: the update does nothing";
    e->RestartStage(0);
    e->Update();
    EXPECT_FALSE(e->GetVoice().Valid()) << "the first frame after a restart waits";
    e->Update();
    ASSERT_TRUE(e->GetVoice().Valid());
    EXPECT_EQ(e->playCount, 1);
    // The Stopped event clears the playing flag but leaves the handle in place.
    player.ReportVoiceEvent(SoundVoiceEvent::Stopped, e->GetVoice());
    EXPECT_FALSE(e->flags & SOUND_EMITTER_PLAYING) << "\"stopped\" clears playing";
    EXPECT_TRUE(e->GetVoice().Valid());
    e->Update();
    EXPECT_FALSE(e->flags & SOUND_EMITTER_PLAYING) << "one play allowed";
    player.listener = {900.0f, 0.0f, 0.0f, 1.0f};
    // Leaving range resets the play count, so returning in range plays again.
    e->Update(); // out of range: the count starts again
    player.listener = {0.0f, 0.0f, 0.0f, 1.0f};
    e->Update();
    EXPECT_TRUE(e->flags & SOUND_EMITTER_PLAYING);
    // The Freed event makes the emitter drop its handle and play count.
    player.ReportVoiceEvent(SoundVoiceEvent::Freed, e->GetVoice());
    EXPECT_EQ(e->GetVoice().index, 255) << "\"freed\" forgets the voice";
    EXPECT_EQ(e->playCount, 0);
    EXPECT_FALSE(e->flags & SOUND_EMITTER_PLAYING);
}

TEST_F(AudioEmitterWorld, AnUnknownSoundStaysSilentUntilAFrameFindsIt)
{
    // With no definitions, each frame after the restart's wait retries the lookup and finds
    // nothing.
    player.definitions.clear();
    CFBehaviourSoundEmitter* e = Emitter("e", 10.0f);
    e->RestartStage(0);
    e->Update();
    e->Update();
    EXPECT_FALSE(e->GetVoice().Valid());
    // Adding the definition lets the very next frame start the voice.
    player.definitions.push_back({H("hum")});
    e->Update();
    EXPECT_TRUE(e->GetVoice().Valid());
    // Every start now fails. The emitter must leave playing clear and must not count the attempt.
    player.failStarts = true;
    CFBehaviourSoundEmitter* f = Emitter("f", 10.0f);
    f->Play();
    EXPECT_FALSE(f->GetVoice().Valid());
    EXPECT_FALSE(f->flags & SOUND_EMITTER_PLAYING) << "a failed start does not count";
    EXPECT_EQ(f->playCount, 0);
}

TEST_F(AudioEmitterWorld, TheEmitterNearerTheListenerTakesASharedVoice)
{
    CFBehaviourSoundEmitter* far = Emitter("far", 150.0f);
    CFBehaviourSoundEmitter* near = Emitter("near", 50.0f);
    // Both emitters share voices. Each is restarted and spends its waiting frame, so the next
    // Update of each can play.
    for (CFBehaviourSoundEmitter* e : {far, near})
    {
        e->flags |= SOUND_EMITTER_SHARE_VOICE;
        e->RestartStage(0);
        e->Update();
    }
    // The far emitter updates first and takes the voice while it is the only one asking.
    far->Update();
    ASSERT_TRUE(far->flags & SOUND_EMITTER_PLAYING);
    const SoundVoiceHandle v = far->GetVoice();
    // The nearer emitter takes over the voice: the handle and the voice's emitter pointer both
    // move to it, and the far emitter stops playing.
    near->Update();
    EXPECT_TRUE(near->GetVoice() == v) << "the near one takes the far one's voice";
    EXPECT_TRUE(near->flags & SOUND_EMITTER_PLAYING);
    EXPECT_FALSE(far->flags & SOUND_EMITTER_PLAYING);
    EXPECT_EQ(player.VoiceOf(v)->emitter, near) << "the voice plays for the near one's record";
    // The far emitter does not take the voice back, and its handle stays invalid.
    far->Update();
    EXPECT_FALSE(far->flags & SOUND_EMITTER_PLAYING) << "the farther one does not take it back";
    EXPECT_FALSE(far->GetVoice().Valid());
    int playing = 0;
    // Walks the base player's voices to show that only one is sounding.
    for (const SoundVoice& voice : player.voices)
        playing += voice.playing ? 1 : 0;
    EXPECT_EQ(playing, 1) << "one voice for both";
}

TEST_F(AudioEmitterWorld, FollowingTheListenerPlacesTheNodeOrMovesItByTheFactor)
{
    CFBehaviourSoundEmitter* e = Emitter("e", 10.0f);
    e->flags |= SOUND_EMITTER_FOLLOW;
    // Room mode 0 moves the node to the listener's position on a playing frame; the second Update
    // is the first to play after the restart.
    e->roomMode = 0;
    e->RestartStage(0);
    player.listener = {40.0f, 5.0f, 0.0f, 1.0f};
    e->Update();
    e->Update();
    EXPECT_FLOAT_EQ(e->node->CommittedTransform()->position.x, 40.0f) << "room mode 0: at the listener";
    e->roomMode = 3;
    e->followFactor = 0.5f;
    // Room mode 3 with no path hash set returns false and reports the node's current position,
    // which is 40 after the move.
    Vec4 target;
    EXPECT_FALSE(e->GetEffectivePosition(player.listener, &target)) << "no path: its own position";
    EXPECT_FLOAT_EQ(target.x, 40.0f);
    // Room mode 7 leaves the node where it is.
    e->roomMode = 7; // never: stays put
    e->Update();
    EXPECT_FLOAT_EQ(e->node->CommittedTransform()->position.x, 40.0f);
}

// ---- stream emitters ----

struct StreamOps
{
    static bool On() { return true; }
    static void* Find(uint32_t hash) { return known && hash == H("river") ? &resource : nullptr; }
    static inline bool known = false;
    static inline int resource = 0;
};

TEST_F(AudioEmitterWorld, StreamStartsLazilyAndFollowsPlacementAndTheEnabledBit)
{
    // The stream emitter talks to the sound manager instead of the event player, so a manager is
    // created here and destroyed at the end.
    CreateSoundManager();
    // Slots other than initialised and find stay zero.
    SoundAudioOps ops = {};
    ops.initialised = StreamOps::On;
    ops.find = StreamOps::Find;
    GetSoundManager()->SetOps(ops);
    StreamOps::known = false;
    struct Case
    {
        int32_t placement;
        uint32_t set, clear;
    };
    // The placement cases check bits on the started stream, just as the legacy cases do for
    // context sounds.
    const Case cases[] = {{0, 0x4, 0x8}, {1, 0x4, 0x8}, {2, 0xC, 0}, {3, 0xC, 0}, {4, 0, 0xC}};
    for (const Case& c : cases)
    {
        // Streams are never added to their node's behaviours, so Drop finds nothing to remove and
        // only destroys them.
        CFWorldNode* n = Placed("stream", {0, 0, 0, 1});
        streams.push_back(std::make_unique<CFBehaviourAudioStreamEmitter>(n));
        CFBehaviourAudioStreamEmitter* s = streams.back().get();
        s->streamHash = H("river");
        s->bankHash = H("ambience");
        s->placement = c.placement;
        s->volume = 0.5f;
        s->streamFlags[1] = 1;
        StreamOps::known = false;
        // Each Update with no stream retries the lookup, so the second Update starts the stream
        // once the resource is known.
        s->Update();
        EXPECT_EQ(s->stream, nullptr) << "no stream yet";
        StreamOps::known = true;
        s->Update();
        ASSERT_NE(s->stream, nullptr) << "tried again and started";
        EXPECT_EQ(s->stream->flags & c.set, c.set) << "placement " << c.placement;
        EXPECT_EQ(s->stream->flags & c.clear, 0u) << "placement " << c.placement;
        EXPECT_TRUE(s->stream->flags & 0x40);
        EXPECT_FLOAT_EQ(s->stream->volume, 0.5f);
        EXPECT_TRUE(s->stream->enabled);
        // Clearing the node's enabled bit disables the stream on the next Update without
        // destroying it.
        n->StateFlags() &= ~NODE_STATE_ENABLED;
        s->Update();
        EXPECT_FALSE(s->stream->enabled);
        s->ShutdownStage(0);
        EXPECT_EQ(s->stream, nullptr);
    }
    // With every stream shut down, the manager has no emitters left.
    EXPECT_TRUE(GetSoundManager()->emitters.empty());
    DropEmitters();
    DestroySoundManager();
}

// ---- effect emitters ----

TEST_F(AudioEmitterWorld, EffectSwitchesOnTheSecondUpdateAfterARestartAndOffOutOfRange)
{
    CFWorldNode* n = Placed("fx", {0, 0, 0, 1});
    effects.push_back(std::make_unique<CFBehaviourAudioEffectEmitter>(n));
    CFBehaviourAudioEffectEmitter* fx = effects.back().get();
    // The effect hash matches the player's definition, so the definition path creates the
    // instance; the bus hash matches nothing, so FindBus returns null.
    fx->effectHash = qkStrCrc32("Echo");
    fx->busHash = qkStrCrc32("Nowhere");
    fx->radius = 100.0f;
    fx->InitialiseStage(world, 0);
    EXPECT_EQ(player.instance.variant, 3) << "a found definition makes variant 3";
    ASSERT_EQ(player.busNames.size(), 1u);
    // The failed hash lookup is followed by a single lookup by name, which returns master.
    EXPECT_EQ(player.busNames[0], "master") << "an unknown bus falls back";
    // As with sound emitters, the first Update after a restart does nothing and the second
    // switches the effect on.
    fx->RestartStage(0);
    fx->Update();
    EXPECT_TRUE(player.log.empty()) << "not on the first update";
    fx->Update();
    ASSERT_EQ(player.log.size(), 1u);
    EXPECT_EQ(player.log[0], "enable master");
    EXPECT_TRUE(fx->playing);
    // The listener at 150 is outside the 100 radius, so the effect is disabled on master.
    player.listener = {150.0f, 0, 0, 1};
    fx->Update();
    EXPECT_EQ(player.log.back(), "disable master");
    EXPECT_FALSE(fx->playing);

    // With legacy audio on, Update does not touch the player at all.
    GetKernelStartupSettings()->legacyAudio = 1;
    player.log.clear();
    player.listener = {0, 0, 0, 1};
    fx->Update();
    EXPECT_TRUE(player.log.empty()) << "event path only";
}

TEST_F(AudioEmitterWorld, EffectRecordTruncatesItsGroupValuesToSignedBytes)
{
    TokenWriter w;
    w.String("Echo").String("Music").Int(2).Int(1).Float(5.0f).Float(300.0f).String("dropped");
    // Group values are cut toward zero and clamped to a signed byte: 200.7 gives 127, -300 gives
    // -128, -5.9 gives -5, 12.3 gives 12 and 127.9 gives 127.
    w.Int(1).Float(200.7f).Float(-300.0f).Int(0).Float(-5.9f).Float(12.3f).Int(1).Float(0).Float(127.9f);
    // The last value follows the same rule: -128.5 clamps to -128.
    w.Float(-128.5f);
    TokenStream s(nullptr, w.Bytes().data(), w.Size());
    CFBehaviourAudioEffectEmitter fx(nullptr);
    fx.Load(&s);
    EXPECT_EQ(s.loadState, 0);
    EXPECT_EQ(fx.effectHash, qkStrCrc32("Echo"));
    // Names are hashed as written, so "Echo" and "echo" give different hashes.
    EXPECT_NE(fx.effectHash, qkStrCrc32("echo")) << "case kept";
    EXPECT_EQ(fx.busHash, qkStrCrc32("Music"));
    EXPECT_FLOAT_EQ(fx.radius, 300.0f);
    EXPECT_FLOAT_EQ(fx.groups[0].values[0], 127.0f);
    EXPECT_FLOAT_EQ(fx.groups[0].values[1], -128.0f);
    EXPECT_FLOAT_EQ(fx.groups[1].values[0], -5.0f);
    EXPECT_FLOAT_EQ(fx.groups[1].values[1], 12.0f);
    EXPECT_FLOAT_EQ(fx.groups[2].values[1], 127.0f);
    EXPECT_FLOAT_EQ(fx.lastValue, -128.0f);
}

} // namespace
