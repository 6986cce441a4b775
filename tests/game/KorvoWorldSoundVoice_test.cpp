// korvo, in this process on the null audio driver, runs a world with a looping sound emitter beside the
// camera on the legacy path: once the world runs, the emitter's sound holds a voice that is playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "app/Application.h"
#include "app/GameIdentity.h"
#include "app/ModeStack.h"
#include "app/contexts/CFSoundContext.h"
#include "app/managers/DisplayManager.h"
#include "behaviours/CFBehaviourSoundEmitter.h"
#include "framework/mode/FrameworkShutdown.h"
#include "game/engine/EngineLayers.h"
#include "game/app/GameHooks.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkPlatformRunner.h"
#include "support/DisplaySkip.h"
#include "support/PackageBuilder.h"
#include "support/ScopedEnv.h"
#include "support/WorldFileBuilder.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldActions.h"
#include "writers/SampleImage.h"

namespace
{

// What the run hands back to the test: VoiceMain fills it through g_voice and the test reads it
// after qkRunHal returns; an empty failure means the frame loop reached its single look at the
// emitter.
struct VoiceRun
{
    std::string failure;
    bool sawSound = false;
    bool playing = false;
    // Stays -1 unless a legacy sound is seen, so the test's EXPECT_GE on it fails when no sound
    // was made.
    int32_t handle = -1;
    std::string note;
};

// Points at the test's VoiceRun only while qkRunHal runs, since VoiceMain is given no user
// pointer; the text setters below dereference it unchecked.
VoiceRun* g_voice = nullptr;

// The world file goes into voice_fetm.pc under the hash of "voice.fetm", matching "world=voice" on
// the command line, and its soundPackages name "hums" makes hums.pc, holding the sample "hum", the
// world's sound package.
void WriteSoundWorld(const std::string& dir)
{
    WorldFileBuilder world;
    WorldSettingsDesc settings;
    settings.soundPackages = "hums";
    WorldSectorDesc sector;
    sector.items22to29[0] = 1; // the sector runs its nodes
    world.Header().Settings(settings).SectorHead(sector);
    world.Int(1).Int(1);
    WorldNodeDataDesc node;
    node.behaviourData = [](TokenWriter& w)
    {
        // Record version 0, then the emitter's eight float fields.
        w.Int(0);
        for (float f : {1.0f, 1.0f, 100.0f, 100000.0f, 0.0f, 0.0f, 0.0f, 0.0f})
            w.Float(f);
        w.Int(-1).String("hum").Int(2).Int(1).Int(0); // unlimited, "hum", placement 2, looping, always
        w.Float(0).Float(0).Int(0).Int(0).Int(1);     // no fades; on
        w.Float(0).Float(0).Float(0).Hex(0).Float(0).Int(0).Int(0).Hex(0).Hex(0).Float(1);
    };
    world.TypedNode("sound_emitter", "hummer", node, 0);
    world.End();
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/voice_fetm.pc", PackageBuilder(16).Add(qkNameHash("voice.fetm"), "DATA", world.Binary()).Build()));
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/voice_refm.pc", PackageBuilder(16).Add(qkNameHash("refs"), "DATA", {1, 2, 3, 4}).Build()));
    ASSERT_TRUE(PackageBuilder::WriteFile(
        dir + "/hums.pc", PackageBuilder(16).Add(qkNameHash("hum"), "SAMP", SampleImage(22050, 22050)).Build()));
}

// The run's texts live on after the kernel's heaps are gone: they are written into storage reserved
// before the run, so the run leaves no block of its own behind.
constexpr size_t kRunTextCapacity = 512;
// Each setter clamps to the capacity reserved before the run, so the string never grows and never
// takes a block from the run's heaps.
void SetFailure(const std::string& text)
{
    g_voice->failure.assign(text, 0, std::min(text.size(), g_voice->failure.capacity()));
}
void SetNote(const std::string& text)
{
    g_voice->note.assign(text, 0, std::min(text.size(), g_voice->note.capacity()));
}
void AddToNote(const std::string& text)
{
    // Room left under the reserved capacity; with 500 characters held and 512 reserved, a
    // 30-character text appends only its first 12.
    const size_t room = g_voice->note.capacity() - g_voice->note.size();
    g_voice->note.append(text, 0, std::min(text.size(), room));
}

// Finds the "hummer" node's sound emitter, but only once the world "voice" is in load state 4;
// before that it returns nullptr and the frame loop keeps stepping.
CFBehaviourSoundEmitter* Emitter()
{
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "voice") : nullptr;
    if (!world || world->loadState != 4)
        return nullptr;
    CFWorldNode* node = world->FindNodeByName("hummer", 0);
    CFBehaviour* b = node && node->data ? node->FirstBehaviourOfKind(BK_SOUND_EMITTER) : nullptr;
    return b && b->IsA(CFBehaviourSoundEmitter::ClassNameHash()) ? static_cast<CFBehaviourSoundEmitter*>(b)
                                                                  : nullptr;
}

int VoiceMain(void*)
{
    void* globals = nullptr;
    if (!ApplicationCreate(&globals))
    {
        SetFailure("the application was not created");
        ApplicationShutdown(&globals);
        return 1;
    }
    DisplayManager* display = GetDisplayManager();
    const auto begin = std::chrono::steady_clock::now();
    int frames = 0;
    bool running = true;
    // running stays true when the loop is left by break, which is what decides whether a quit is
    // still needed below.
    while ((running = ApplicationRunFrame(display)))
    {
        if (std::chrono::steady_clock::now() - begin > std::chrono::seconds(60))
        {
            SetFailure("the world never ran");
            break;
        }
        CFBehaviourSoundEmitter* emitter = Emitter();
        // The short-circuit counts only frames on which the emitter exists, so the look comes on
        // the tenth of them.
        if (!emitter || ++frames < 10)
            continue;
        ContextSound* sound = emitter->legacySound;
        {
            const ContextSoundOps& o = GetContextSoundOps();
            CFMode_World* w = FindWorldToClose(GetApplicationModeStack(), nullptr, "voice");
            SetNote(std::string("context ") + std::to_string(w && w->soundContext) + " on " +
                    std::to_string(o.initialised && o.initialised()) + " sample " +
                    std::to_string(o.findSample && o.findSample(qkNameHash("hum")) != nullptr) + " name " +
                    std::to_string(emitter->nameHash));
        }
        g_voice->sawSound = sound != nullptr;
        if (sound)
        {
            g_voice->handle = sound->handle;
            const ContextSoundOps& ops = GetContextSoundOps();
            // A missing playing op counts as not playing.
            g_voice->playing = ops.playing && ops.playing(sound);
            AddToNote(" flags " + std::to_string(sound->flags) + " sample " +
                      std::to_string(sound->sample != nullptr) + " frames " + std::to_string(frames));
        }
        // One look is enough; the run then winds down.
        break;
    }
    if (running)
    {
        // Asks the framework to quit, then steps frames until ApplicationRunFrame reports the end,
        // giving up after 20 seconds.
        FrameworkQuit();
        const auto quit = std::chrono::steady_clock::now();
        while (ApplicationRunFrame(display) && std::chrono::steady_clock::now() - quit < std::chrono::seconds(20))
        {
        }
    }
    // Reached on every path but the failed create, which shuts down on its own.
    ApplicationShutdown(&globals);
    return 0;
}

} // namespace

// The sample carries no language (mask 0), as content samples do: found in the current language.
TEST(KorvoWorldSoundVoice, ALoopingEmitterNearTheCameraHoldsAPlayingVoice)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KorvoTempFolder temp("korvo-voice");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    ASSERT_NO_FATAL_FAILURE(WriteSoundWorld(dir));

    VoiceRun run;
    // Reserved before the run, for the setters above to stay within.
    run.failure.reserve(kRunTextCapacity);
    run.note.reserve(kRunTextCapacity);
    // The data home points at the temporary folder, and OpenAL Soft is kept to its null driver.
    ScopedEnv dataHome("XDG_DATA_HOME", dir.c_str());
    ScopedEnv audio("ALSOFT_DRIVERS", "null", false);
    const std::string content = std::string("addsearchpath=") + KORVO_CONTENT_DIR;
    const std::string own = "addsearchpath=" + dir;
    std::vector<const char*> argv = {"korvo", content.c_str(), own.c_str(), "fullscreen=0",
                                     "xres=640", "yres=480",      "world=voice"};
    // The command line, game hooks and engine layer hooks are set only for the run and undone
    // after it, so nothing leaks into later tests.
    qkSetCommandLineArgs(int(argv.size()), argv.data());
    SetGameHooks(GetKorvoGameHooks());
    SetEngineLayerHooks(GetEngineLayerHooks());
    g_voice = &run;
    // A zero result means no window came up, reported as such below.
    const bool ran = qkRunHal(VoiceMain, nullptr) != 0;
    g_voice = nullptr;
    SetEngineLayerHooks(nullptr);
    SetGameHooks(nullptr);
    qkFreeCommandLine();
    qkSetCommandLineText(nullptr);

    ASSERT_TRUE(ran) << "no window";
    ASSERT_EQ(run.failure, "");
    // The note carries the context and sample checks made during the run.
    ASSERT_TRUE(run.sawSound) << "the emitter made no legacy sound; " << run.note;
    EXPECT_GE(run.handle, 0) << "the sound holds no voice";
    EXPECT_TRUE(run.playing) << run.note;
}
