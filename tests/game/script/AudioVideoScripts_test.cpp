// The video page's resolution list over a null device's modes (a resolution offered in several formats
// listed once, sorted, stepped with wrap both ways, kept by a second set-up) and the music actions.
#include "ScriptActionWorld.h"

#include "app/contexts/CFSoundContext.h"
#include "display/qdDisplayState.h"
#include "game/audio/GameAudio.h"
#include "game/audio/GameAudioHolder.h"
#include "game/level/GameLevelMode.h"
#include "game/core/GameState.h"
#include "game/script/AudioVideoScripts.h"
#include "game/script/DisplayModeList.h"
#include "platform/gfx/plGfxNullDevice.h"

using tarsktech::overlay::BehaviourStringOverlay;

namespace
{
plGfxDisplayMode Mode(uint32_t w, uint32_t h, plGfxFormat f)
{
    // Only size and format vary between modes; the refresh rate is fixed at 60.
    plGfxDisplayMode m;
    m.width = w;
    m.height = h;
    m.refreshRate = 60;
    m.format = f;
    return m;
}

std::vector<std::u16string> Walk(DisplayModeList& list, bool forward, int steps)
{
    // The text is recorded after each step, so the first entry is one step past the start and not
    // the start itself.
    std::vector<std::u16string> out;
    for (int i = 0; i < steps; ++i)
    {
        forward ? list.Next() : list.Previous();
        out.push_back(list.CurrentText());
    }
    return out;
}
} // namespace

TEST(DisplayModeListTest, ResolutionsOfEveryFormatOnceSortedAndWrapping)
{
    plGfxNullDevice device;
    // The two 1280x720 and two 1024x768 entries collapse to one each, and 1920x1080 is dropped.
    // That leaves 800x600, 1024x768, 1280x600 and 1280x720, sorted by width then height, with
    // index 0 on the smallest.
    device.modes = {Mode(1280, 720, plGfxFormat::X8R8G8B8),   Mode(1280, 720, plGfxFormat::A8R8G8B8),
                    Mode(1024, 768, plGfxFormat::R5G6B5),     Mode(1280, 600, plGfxFormat::X1R5G5B5),
                    Mode(800, 600, plGfxFormat::A2R10G10B10), Mode(1024, 768, plGfxFormat::X8R8G8B8),
                    Mode(1920, 1080, plGfxFormat::R8G8B8)}; // a format the game does not use
    DisplayModeList list(&device, false, nullptr);
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(list.CurrentText(), u"800x600");
    // Four steps forward from 800x600 wrap round to it; two back from 800x600 wrap to 1280x720,
    // then 1280x600.
    EXPECT_EQ(Walk(list, true, 4),
              (std::vector<std::u16string>{u"1024x768", u"1280x600", u"1280x720", u"800x600"}));
    EXPECT_EQ(Walk(list, false, 2), (std::vector<std::u16string>{u"1280x720", u"1280x600"}));

    plGfxNullDevice none;
    none.modes.clear(); // its own default modes
    DisplayModeList empty(&none, false, nullptr);
    // With no modes, stepping either way keeps index 0 and an empty text instead of failing.
    EXPECT_EQ(empty.Count(), 0u);
    empty.Next();
    empty.Previous();
    EXPECT_EQ(empty.Index(), 0u);
    EXPECT_EQ(empty.CurrentText(), u"");
}

namespace
{
// The fixture swaps the global qdDisplay.device for a null device with three modes and restores
// the saved device in TearDown. The list is destroyed at both ends because it outlives the actions
// that build it and would carry over between tests.
class VideoPage : public ScriptActionWorld
{
  protected:
    void SetUp() override
    {
        ScriptActionWorld::SetUp();
        RegisterAudioVideoScriptHandlers();
        DestroyDisplayModeList();
        savedDevice = qdDisplay.device;
        device.modes = {Mode(1280, 720, plGfxFormat::X8R8G8B8), Mode(1024, 768, plGfxFormat::X8R8G8B8),
                        Mode(640, 480, plGfxFormat::R5G6B5)};
        qdDisplay.device = &device;
        // The handlers write the current resolution text into this node, which Text(value) reads
        // back.
        value = Give<BehaviourStringOverlay>(AddNode("CP_030_Resolution_Value"));
    }
    void TearDown() override
    {
        DestroyDisplayModeList();
        qdDisplay.device = savedDevice;
        ScriptActionWorld::TearDown();
    }
    // Button 0 steps forward, 1 steps back, and other values leave the list alone.
    void Press(uint32_t button)
    {
        CFAction* a = Make("korvo_settings_video_settings_button_pressed");
        Set<uint32_t>(a, "m_button_type", button);
        Frame(a, 0.0f);
    }

    plGfxNullDevice device;
    plGfxDevice* savedDevice = nullptr;
    BehaviourStringOverlay* value = nullptr;
};
} // namespace

TEST_F(VideoPage, ButtonsStepTheListTheFirstSetUpMade)
{
    Press(0);
    EXPECT_EQ(GetDisplayModeList(), nullptr) << "no list before the page is set up";
    Frame(Make("korvo_settings_configure_video_settings"), 0.0f);
    ASSERT_NE(GetDisplayModeList(), nullptr);
    EXPECT_EQ(GetDisplayModeList()->Count(), 3u);
    // The three modes sort to 640x480, 1024x768 and 1280x720, starting on the smallest.
    EXPECT_EQ(Text(value), u"640x480");
    Press(1);
    EXPECT_EQ(Text(value), u"1280x720") << "back from the first";
    Press(0);
    EXPECT_EQ(Text(value), u"640x480") << "on from the last";
    Press(0);
    EXPECT_EQ(Text(value), u"1024x768");
    Press(2);
    EXPECT_EQ(Text(value), u"1024x768") << "other buttons do nothing";
    // With the modes cleared, a second configure would build an empty list; Count staying at 3
    // shows the existing list is kept.
    device.modes.clear();
    Frame(Make("korvo_settings_configure_video_settings"), 0.0f);
    EXPECT_EQ(GetDisplayModeList()->Index(), 1u) << "a second set-up keeps the list and its index";
    EXPECT_EQ(GetDisplayModeList()->Count(), 3u);
}

namespace
{
struct AvsRecordingAudio : GameAudio
{
    // The value starts at -2 so any call to StopMusic shows in it.
    int32_t stoppedFrames = -2;
    void StopMusic(int32_t fadeFrames) override
    {
        stoppedFrames = fadeFrames;
        GameAudio::StopMusic(fadeFrames);
    }
};
} // namespace

// The stop fades over the frames it is given; a music action without a name leaves the music playing.
TEST_F(VideoPage, MusicStopsOverItsFramesAndANamelessStartChangesNothing)
{
    // The audio object is handed to RegisterGameAudio and torn down by DestroyGameAudio, not
    // deleted here.
    auto* audio = new AvsRecordingAudio();
    RegisterGameAudio(audio);
    CFAction* play = Make("korvo_play_music");
    SetText(play, "m_music", "mus_results");
    Frame(play, 0.0f);
    // A play action with no m_music leaves mus_results current.
    Frame(Make("korvo_play_music"), 0.0f);
    // The current music key is the name hash as int32_t, and -1 means no music.
    EXPECT_EQ(audio->CurrentMusicKey(), int32_t(qkNameHash("mus_results")));
    CFAction* stop = Make("korvo_stop_music");
    Set<uint32_t>(stop, "m_fade_in_frames", 30);
    Frame(stop, 0.0f);
    EXPECT_EQ(audio->stoppedFrames, 30);
    EXPECT_EQ(audio->CurrentMusicKey(), -1);
    DestroyGameAudio();
}

TEST_F(VideoPage, MusicByNameAndStoppedAtOnce)
{
    RegisterGameAudio(new GameAudio());
    CFAction* play = Make("korvo_play_music");
    SetText(play, "m_music", "mus_results");
    Frame(play, 0.0f);
    EXPECT_EQ(GetGameAudio()->CurrentMusicKey(), int32_t(qkNameHash("mus_results")));
    CFAction* stop = Make("korvo_stop_music");
    // m_fade_in_frames is left unset, so the stop takes effect at once.
    Frame(stop, 0.0f);
    EXPECT_EQ(GetGameAudio()->CurrentMusicKey(), -1);
    // Sounds and speech without a sound layer play nothing and fail nothing.
    Frame(Make("korvo_play_sound"), 0.0f);
    CFAction* say = Make("Korvo_say_something");
    SetText(say, "m_speech", "spk_well_done");
    Frame(say, 0.0f);
    DestroyGameAudio();
}

namespace
{
struct AvsStart
{
    uint32_t key;
    int32_t volume;
};

// Records each start's key and target volume, then lets the base context start it as usual.
class AvsRecordingContext : public CFSoundContext
{
  public:
    void StartSound(ContextSound* sound) override
    {
        starts.push_back({sound->key, sound->targetVolume});
        CFSoundContext::StartSound(sound);
    }
    std::vector<AvsStart> starts;
};

// The stub sound ops report sound as on and find a sample only for answer_correct. They find no
// streams, give 1 from every start, report each sound as playing and keep the clock at 1000.0.
bool AvsOn()
{
    return true;
}
void* AvsFindSample(uint32_t hash)
{
    static int sample;
    return hash == qkNameHash("answer_correct") ? &sample : nullptr;
}
void* AvsFindNoStream(uint32_t)
{
    return nullptr;
}
int32_t AvsStartOp(ContextSound*, uint32_t, const Vec4*)
{
    return 1;
}
bool AvsPlaying(const ContextSound*)
{
    return true;
}
void AvsStop(ContextSound*) {}
double AvsNow()
{
    return 1000.0;
}
} // namespace

// A sound plays by the hash of its pair through the level mode's context at its 0..255 volume on the
// context's 0..127 scale; without a level mode, or with an unknown hash, nothing plays. The show actions
// of the overlays the platform lacks do nothing.
TEST_F(VideoPage, SoundsPlayByHashThroughTheLevelsContextAndTheShowActionsDoNothing)
{
    // The previous ops and play mode are saved here and restored in reverse order at the end.
    const ContextSoundOps savedOps = GetContextSoundOps();
    SetContextSoundOps(ContextSoundOps{AvsOn, AvsFindSample, AvsFindNoStream, AvsStartOp, AvsPlaying, AvsStop,
                                       nullptr, nullptr, AvsNow, nullptr});
    const int32_t savedPlayMode = GameState::Instance()->GetPlayMode();
    GameState::Instance()->SetPlayMode(6);
    auto sound = [&](uint32_t hash, int volume) {
        CFAction* a = Make("korvo_play_sound");
        // The sound name parameter is a pair of hashes, group then sound, copied raw into the
        // reflected parameter's storage.
        const uint32_t pair[2] = {qkNameHash("common_sounds"), hash};
        ReflectedParam p{};
        EXPECT_TRUE(a->FindParam(qkNameHash("m_sound_name"), &p));
        // If the parameter is missing, p.value stays null; the EXPECT above already fails, and the
        // copy is skipped.
        if (p.value)
            std::memcpy(p.value, pair, sizeof pair);
        Set<uint8_t>(a, "m_sound_volume", uint8_t(volume));
        return Frame(a, 0.0f);
    };
    sound(qkNameHash("answer_correct"), 255); // no level mode yet: nothing to play through

    auto* level = new GameLevelMode();
    // The level mode's own context is released before the recording one takes its place.
    if (level->soundContext)
        level->soundContext->Release();
    auto* context = new AvsRecordingContext();
    level->soundContext = context;
    const struct
    {
        int volume;
        int32_t expected;
    } rows[] = {{0, 0}, {128, 63}, {255, 127}};
    for (const auto& row : rows)
        sound(qkNameHash("answer_correct"), row.volume);
    ASSERT_EQ(context->starts.size(), 3u) << "only the level's sounds, one each";
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(context->starts[i].key, qkNameHash("answer_correct"));
        EXPECT_EQ(context->starts[i].volume, rows[i].expected) << "volume " << rows[i].volume;
    }
    // AvsFindSample returns null for an unknown hash, so nothing starts.
    sound(qkNameHash("no_such_sound"), 255);
    EXPECT_EQ(context->starts.size(), 3u);

    // Each show action must finish in its first frame and start no sound.
    for (const char* name : {"korvo_show_achievements", "korvo_show_leaderboards", "korvo_show_software_keyboard"})
    {
        CFAction* show = Make(name);
        Frame(show, 0.0f);
        EXPECT_TRUE(Done(show)) << name;
    }
    EXPECT_EQ(context->starts.size(), 3u);

    // The level mode goes first, then the play mode and the sound ops are put back.
    level->Release();
    GameState::Instance()->SetPlayMode(savedPlayMode);
    SetContextSoundOps(savedOps);
}
