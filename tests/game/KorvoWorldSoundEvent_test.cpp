// korvo, in this process on the null audio driver with "legacyaudio" off: the world opens its sound
// package as a bank through the sound event player, a start list's "faPlaySound2D" plays a voice of the
// player, and a looping sound emitter near the camera holds a voice of its own; nothing of the run is
// left live in the default heap at its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "app/SoundEventPlayer.h"
#include "audio/qAudio.h"
#include "behaviours/CFBehaviourSoundEmitter.h"
#include "game/audio/GameSoundEventPlayer.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "world/CFWorldNode.h"
#include "support/DisplaySkip.h"
#include "support/WorldFileBuilder.h"
#include "writers/SampleImage.h"

namespace
{
constexpr uint32_t kKseChime = 0x0C41E001; // the start list's sound, by hash
constexpr uint32_t kKseRecordVersion = 0;

std::vector<uint8_t> KseWorld()
{
    WorldFileBuilder world;
    WorldSettingsDesc settings;
    settings.soundPackages = "chimes"; // opened as a bank by the player
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    world.Header().Settings(settings).SectorHead(sector);
    world.Int(2).Int(2);
    WorldNodeDataDesc starter;
    starter.actions = 1;
    starter.extraFlags = 0x100000; // runs its action list
    starter.actionList = [](TokenWriter& w)
    {
        // Every 300 ms, so a bank still loading when the world starts is caught a little later.
        w.Int(0).ActionRecord(qkNameHash("faPlaySound2D"), kStockActionGroup, -1, 0, 300, 0, 300, 1, 1, 5,
                              0x91738D10);
        w.Hex(0).Hex(kKseChime).Byte(255).Byte(0); // sound (pair), volume, bypass effects
    };
    world.TypedNode("user", "starter", starter, 0);
    WorldNodeDataDesc emitter;
    emitter.behaviourData = [](TokenWriter& w)
    {
        w.Int(int32_t(kKseRecordVersion));
        for (float f : {1.0f, 1.0f, 100.0f, 100000.0f, 0.0f, 0.0f, 0.0f, 0.0f})
            w.Float(f);
        w.Int(-1).String("hum").Int(2).Int(1).Int(0); // unlimited, "hum", placement 2, looping, always
        w.Float(0).Float(0).Int(0).Int(0).Int(1);     // no fades; on
        w.Float(0).Float(0).Float(0).Hex(0).Float(0).Int(0).Int(0).Hex(0).Hex(0).Float(1);
    };
    world.TypedNode("sound_emitter", "hummer", emitter, 0);
    world.End();
    return world.Binary();
}

struct KseLook
{
    bool player = false;
    bool bankOpened = false;
    bool chimePlays = false;
    bool emitterPlays = false;
};

bool KseWatch(CFMode_World* world, void* user)
{
    auto* look = static_cast<KseLook*>(user);
    SoundEventPlayer* player = GetSoundEventPlayer();
    look->player = player != nullptr;
    if (!player)
        return true;
    look->bankOpened = world->headerSoundBanks[0] != nullptr;
    for (const SoundVoice& v : player->voices)
        if (v.playing && v.definition && v.definition->key == kKseChime && !v.emitter)
            look->chimePlays = true;
    CFWorldNode* node = world->FindNodeByName("hummer", 0);
    CFBehaviour* b = node && node->data ? node->FirstBehaviourOfKind(BK_SOUND_EMITTER) : nullptr;
    if (b && b->IsA(CFBehaviourSoundEmitter::ClassNameHash()))
    {
        const SoundVoice* v = player->VoiceOf(static_cast<CFBehaviourSoundEmitter*>(b)->GetVoice());
        look->emitterPlays = v && v->playing && v->emitter == b;
    }
    return look->chimePlays && look->emitterPlays;
}
} // namespace

TEST(KorvoWorldSoundEvent, StartListAndEmitterPlayThroughTheSoundEventPlayer)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-soundevent");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "soundevent", KseWorld()));
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/chimes.pc", PackageBuilder(16)
                                .Add(kKseChime, "SAMP", SampleImage(22050, 22050))
                                .Add(qkNameHash("hum"), "SAMP", SampleImage(22050, 22050, 1, 16, Q_PLAY_LOOP))
                                .Build()));

    KseLook look;
    KorvoWorldWatch watch;
    watch.world = "soundevent";
    watch.watch = KseWatch;
    watch.user = &look;
    std::string failure;
    testing::internal::CaptureStderr(); // the heaps' end report
    const bool ran = WatchKorvoWorldInProcess(&watch, dir, {"legacyaudio=0"}, &failure);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << "no window";
    EXPECT_EQ(failure, "");
    ASSERT_TRUE(watch.running) << "the world never ran";
    EXPECT_TRUE(look.player) << "no sound event player with legacyaudio=0";
    EXPECT_TRUE(look.bankOpened);
    EXPECT_TRUE(look.chimePlays) << "the start list's sound holds no voice";
    EXPECT_TRUE(look.emitterPlays) << "the emitter holds no voice";
    EXPECT_EQ(GetSoundEventPlayer(), nullptr); // taken down with the game
    // The emitters' list gave its storage back with the last emitter: the default heap ends empty.
    const size_t report = logged.find("Heap default destroyed with");
    EXPECT_EQ(report, std::string::npos) << logged.substr(report == std::string::npos ? 0 : report, 100);
}
