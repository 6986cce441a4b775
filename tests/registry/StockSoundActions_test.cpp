// Sound and video actions on the recording doubles: the two sound paths, emitters in groups, ambient
// sounds, stream volumes, reverb, packages, stream groups and video streams.
#include <gtest/gtest.h>

#include "StockActionDoubles.h"

using namespace stockdouble;

namespace
{

class StockSoundActionsTest : public StockActionFixture
{
  protected:
    // Sets the hashed sound name with 1 as its first field.
    void Name(CFActionListEntry* e, uint32_t hash) { P<StockHashedName>(e, "BA669FDA") = {0x1, hash}; }
    // Parses the hex key with strtoul and writes the text into the parameter's own buffer of
    // p.count bytes, truncating if the text is longer.
    void Text(CFActionListEntry* e, const char* key, const char* text)
    {
        ReflectedParam p{};
        // On a miss, the ASSERT returns only from this helper, not from the test.
        ASSERT_EQ(e->FindParam(static_cast<uint32_t>(strtoul(key, nullptr, 16)), &p), 1);
        snprintf(static_cast<char*>(p.value), p.count, "%s", text);
    }
};

TEST_F(StockSoundActionsTest, PlaySoundUsesThePlayerOnly)
{
    FakeNode* speaker = w.Node("speaker");
    CFActionListEntry* e = Make("faPlaySound");
    Name(e, 0xAB);
    Ref(e, "407CAFA7", speaker);
    Run(e); // distances 0 and 0 pass -1 and -1
    // These three values show up in the second log line as volume 0.5 and distances 5 and 50.
    P<float>(e, "E355ECB1") = 5;
    P<float>(e, "C91044B2") = 50;
    P<float>(e, "29958975") = 0.5f;
    Run(e);
    Ref(e, "407CAFA7", nullptr); // no node: the default 2D record
    Name(e, 0);
    P<ResourceRef>(e, "F912507D").nameHash = 0xCD; // a zero name falls back on the patch
    Run(e);
    // The legacy path logs nothing for faPlaySound, so the expected log has only three lines.
    s.legacy = true;
    Run(e);
    EXPECT_EQ(w.log, (std::vector<std::string>{"Event ab 1 -1 -1 follow", "Event ab 0.5 5 50 follow",
                                               "Event cd 0.5 2D"}));
}

TEST_F(StockSoundActionsTest, PlaySoundWithoutAPlayerPlaysNothing)
{
    // The default reference names a node by search mode 6; a world without it plays 2D.
    CFActionListEntry* e = Make("faPlaySound");
    // The default reference uses search mode 6. No node here matches it, so the sound plays 2D.
    EXPECT_EQ(P<NodeReference>(e, "407CAFA7").searchMode, 6);
    Name(e, 0xAB);
    Run(e);
    // With no player, the event path plays nothing.
    s.player = false;
    Run(e);
    EXPECT_EQ(w.log, std::vector<std::string>{"Event ab 1 2D"});
}

TEST_F(StockSoundActionsTest, PlaySound3DWithoutANodePlaysTwoD)
{
    FakeNode* speaker = w.Node("speaker");
    speaker->transform.position = {1, 2, 3, 1};
    CFActionListEntry* e = Make("faPlaySound3D");
    Name(e, 0x33);
    // The volume is a byte here, and it is logged as 200.
    P<uint8_t>(e, "29958975") = 200;
    P<uint8_t>(e, "3A336B0B") = 1;
    P<uint8_t>(e, "808076C2") = 1;
    // The expected log shows that the event path adds distances 1000 and 10000 when a node is
    // found.
    Run(e); // event path, no node
    Ref(e, "407CAFA7", speaker);
    Run(e);
    // The legacy path with a node plays 3D at the node's position (1 2 3).
    s.legacy = true;
    Run(e);
    Ref(e, "407CAFA7", nullptr);
    Run(e);
    // Neither path is available once the player is gone, so this run logs nothing.
    s.legacy = false;
    s.player = false;
    Run(e);
    EXPECT_EQ(w.log, (std::vector<std::string>{"Event 33 200 2D", "Event 33 200 1000 10000 follow",
                                               "Play3D 33 200 (1 2 3) 1000 10000 18", "Play2D 33 200 200"}));
}

TEST_F(StockSoundActionsTest, TwoDAndAmbientByPath)
{
    CFActionListEntry* p = Make("faPlaySound2D");
    Name(p, 0x2D);
    P<uint8_t>(p, "808076C2") = 1;
    CFActionListEntry* a = Make("faStartAmbientSound");
    Name(a, 0xA0);
    P<uint8_t>(a, "29958975") = 100;
    P<uint8_t>(a, "E6653AA8") = 3;
    CFActionListEntry* z = Make("faStopAmbientSound");
    Name(z, 0xA0);
    P<uint8_t>(z, "E6653AA8") = 2;
    // The first pass uses the event path and the second the legacy path. The legacy lines scale
    // the fade bytes by 1000 (3 gives 3000, 2 gives 2000), while the event stop passes 2 unscaled.
    for (bool legacy : {false, true})
    {
        s.legacy = legacy;
        Run(p);
        Run(a);
        Run(z);
    }
    EXPECT_EQ(w.log, (std::vector<std::string>{"Event 2d 255 2D", "Event a0 100 2D", "StopEvent a0 2",
                                               "Play2D 2d 255 200", "Ambient a0 100 3000", "StopAmbient a0 2000"}));
}

TEST_F(StockSoundActionsTest, EmittersOfAGroupStopAtSixOrAtAGap)
{
    FakeNode* band = w.Node("band");
    FakeBehaviour* group = band->Add(kKindGroup);
    // Eight members, each with an emitter.
    for (int i = 0; i < 8; ++i)
    {
        FakeNode* member = w.Node(("m" + std::to_string(i)).c_str());
        member->Add(kKindSoundEmitter);
        group->members.push_back(member);
    }
    CFActionListEntry* stop = Make("faStopSoundEmitter");
    Ref(stop, "D049BB71", band);
    // Six lines are expected, for m0 to m5; m6 and m7 are past the limit and untouched.
    P<uint8_t>(stop, "28D9219C") = 1;
    Run(stop);
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i)
        expected.push_back(Fmt("Emitter m%d 0 1", i));
    EXPECT_EQ(w.log, expected);

    // The second member has no emitter: only the first starts.
    w.log.clear();
    // Clearing the behaviours removes m1's emitter, so the walk stops at that gap before m2.
    group->members[1]->behaviours.clear();
    CFActionListEntry* start = Make("faStartSoundEmitter");
    Ref(start, "D049BB71", band);
    Run(start);
    EXPECT_EQ(w.log, std::vector<std::string>{"Emitter m0 1 0"});

    // Without a group, the node's own emitter.
    w.log.clear();
    // m2 is not a group, so its own emitter is used.
    Ref(start, "D049BB71", group->members[2]);
    Run(start);
    EXPECT_EQ(w.log, std::vector<std::string>{"Emitter m2 1 0"});
}

TEST_F(StockSoundActionsTest, StreamVolumeReverbAndPackages)
{
    FakeNode* radio = w.Node("radio");
    CFActionListEntry* v = Make("faSetAudioStreamEmitterVolume");
    Ref(v, "407CAFA7", radio);
    // The byte volume is scaled to 128 / 255 ≈ 0.50196.
    P<uint8_t>(v, "29958975") = 128;
    Run(v);
    EXPECT_NEAR(s.streamVolume[H(radio)], 0.50196f, 1e-5f);

    // Ten runs across these five actions log only two Reverb lines, both for value 38.
    for (const char* name : {"faSetReverbGeneric", "faSetReverbPC", "faSetReverbGameCube", "faSetReverbPS2",
                             "faSetReverbXbox"})
    {
        CFActionListEntry* r = Make(name);
        P<uint32_t>(r, "0C7B821B") = 38;
        Run(r);
        P<uint32_t>(r, "0C7B821B") = 39; // takes parameters these actions do not carry
        Run(r);
    }
    CFActionListEntry* k = Make("faSetSoundPackages");
    Text(k, "BB0E366C", "banks");
    Run(k);
    // The count logged is the number of names set: 1 with only the middle one, and 3 with all of
    // them, ordered first, middle, last.
    Text(k, "B28C0D02", "first");
    Text(k, "A5496669", "last");
    Run(k);
    EXPECT_EQ(w.log, (std::vector<std::string>{"Reverb 38 127 127 127", "Reverb 38 127 127 127",
                                               "SoundPackages 1 banks", "SoundPackages 3 first banks last"}));
}

TEST_F(StockSoundActionsTest, StreamGroupsAndVideo)
{
    CFActionListEntry* push = Make("faPushStreamGroup");
    Text(push, "76364CA8", "Music");
    // This flag is logged as the 1 after the group name.
    P<uint8_t>(push, "10C09033") = 1;
    Run(push);
    CFActionListEntry* pop = Make("faPopStreamGroup");
    Text(pop, "76364CA8", "Music");
    Run(pop);
    // Video pop logs the qkStrCrc32 of the name, while the stream pop above logs its qkNameHash.
    CFActionListEntry* pushVideo = Make("faPushVideoStreamGroup");
    Text(pushVideo, "76364CA8", "Intro");
    Run(pushVideo);
    CFActionListEntry* popVideo = Make("faPopVideoStreamGroup");
    Text(popVideo, "76364CA8", "Intro");
    Run(popVideo);

    CFActionListEntry* start = Make("faStartVideoStream");
    Text(start, "A0F48B17", "screen");
    Text(start, "EA827488", "video/clip.ogv");
    Run(start);
    // Clearing this byte changes the 200 at the end of the open line to 0.
    P<uint8_t>(start, "122A29CD") = 0;
    Run(start);
    // Absolute, parent-relative, drive-prefixed and empty paths are all refused and open nothing.
    for (const char* refused : {"/etc/clip.ogv", "../clip.ogv", "video/../../clip.ogv", "C:clip.ogv", ""})
    {
        Text(start, "EA827488", refused);
        Run(start);
    }
    CFActionListEntry* stop = Make("faStopVideoStream");
    Text(stop, "A0F48B17", "screen");
    Run(stop);
    CFActionListEntry* pause = Make("faPauseVideoStream");
    Text(pause, "A0F48B17", "screen");
    Run(pause);
    // Open and close log the screen's name hash, while pause logs the plain name.
    const uint32_t screen = qkNameHash("screen");
    EXPECT_EQ(w.log, (std::vector<std::string>{
                         "PushStream Music 1", Fmt("PopStream %x", qkNameHash("Music")), "PushVideo Intro",
                         Fmt("PopVideo %x", qkStrCrc32("Intro")), Fmt("OpenVideo %x video/clip.ogv 200", screen),
                         Fmt("OpenVideo %x video/clip.ogv 0", screen), Fmt("CloseVideo %x", screen),
                         "PauseVideo screen 1"}));
}

} // namespace
