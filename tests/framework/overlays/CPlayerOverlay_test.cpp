// The player overlay over a running user manager whose slots answer from a fake slot list: which user
// is shown, names in the focused variant, pictures and the camera picture, and the slot refresh.
#include "framework/overlays/FrameworkOverlayFixture.h"

#include <map>
#include <string>
#include <vector>

#include "app/ClassFactory.h"
#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "display/qdTexture.h"
#include "framework/controller/CController.h"
#include "framework/controller/PadMonitor.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/mode/DebugSettings.h"
#include "framework/mode/FrameworkRegistration.h"
#include "framework/mode/GlobalManagers.h"
#include "framework/overlays/CPlayerOverlay.h"
#include "framework/user/CUser.h"
#include "framework/user/UserList.h"
#include "framework/user/UserManager.h"
#include "framework/user/UserSlot.h"
#include "framework/utils/FrameworkSettings.h"

using tarsktech::framework::overlays::CPlayerOverlay;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;
using tarsktech::overlay::OVERLAY_ALPHA;

namespace
{
// Keys into the Framework_PlayerOverlay data's parameters, used by Make through SetNode and Set;
// each is looked up with FrameworkDataParam, and a key with no parameter behind it fails the test.
constexpr uint32_t kPictureNodeParam = 0x61F5B173u;
constexpr uint32_t kNameNodeParam = 0x8AEBAAA6u;
constexpr uint32_t kPlayerIndexParam = 0x90D5DC71u;

// The fake slot list: what each slot answers, and the camera questions asked, in order.
struct FakeSlot
{
    // Indexed by the low bit of the variant the overlay asks for: 0 is the plain name and 1 the
    // name shown while the user is focused, as the focused-bit test checks with "Bob" and "BOB".
    std::u16string names[2];
    TextureHandle* picture = nullptr;
    // Answers to the three camera questions; the overlay asks them in this order and stops at the
    // first false, which g_asked records.
    bool cameraPresent = false, firstOption = false, secondOption = false;
    // Returned for any kind of camera picture; when it is null and all three answers are yes, the
    // picture overlay is hidden rather than shown with the slot's own picture.
    TextureHandle* camera = nullptr;
};
// Keyed by the user's slot pointer; cleared in SetUp and TearDown, so each test starts with only
// the slots of users 0 and 1.
std::map<UserSlot*, FakeSlot> g_slots;
// Only the camera queries log here, in call order; the name and picture queries leave no trace.
std::vector<std::string> g_asked;

// Installed by SetUp through SetPlayerSlotQueries and removed in TearDown; the six lambdas fill
// the struct's members in declaration order: name, picture, the three camera questions and the
// camera picture.
const PlayerSlotQueries kFakeQueries = {
    [](UserSlot* s, int32_t variant) -> const char16_t* {
        // An unknown slot or an empty name gives null, not an empty string; the mask keeps any
        // variant in 0..1, so variant 2 reads the plain name.
        auto it = g_slots.find(s);
        return it == g_slots.end() || it->second.names[variant & 1].empty() ? nullptr
                                                                            : it->second.names[variant & 1].c_str();
    },
    [](UserSlot* s, int32_t index) -> TextureHandle* {
        // Only picture index 1 answers; count is checked first, so operator[] never inserts an
        // entry for a slot the map does not know.
        return index == 1 && g_slots.count(s) ? g_slots[s].picture : nullptr;
    },
    [](UserSlot* s) { g_asked.push_back("present"); return g_slots[s].cameraPresent; },
    [](UserSlot* s) { g_asked.push_back("first"); return g_slots[s].firstOption; },
    [](UserSlot* s) { g_asked.push_back("second"); return g_slots[s].secondOption; },
    [](UserSlot* s, int32_t kind) -> TextureHandle* {
        // The kind goes into the log, which is how the camera test sees the overlay ask for kind
        // 0.
        g_asked.push_back("camera " + std::to_string(kind));
        return g_slots[s].camera;
    },
};

// Builds a user manager with at least two users, four 4x4 textures, fake slots for users 0 and 1,
// and one texture overlay and one string overlay under a set node for each player overlay to bind
// to.
class PlayerOverlays : public FrameworkOverlayFixture
{
  protected:
    void SetUp() override
    {
        FrameworkOverlayFixture::SetUp();
        // The rest of set-up builds on the base fixture's world, so it stops after a fatal failure
        // there.
        if (HasFatalFailure())
            return;
        // The alter pool holds the animated overlay values; the first test reads the picture
        // alpha's duration from its slot.
        AlterPoolInit(64);
        ResetFrameworkSettings();
        ApplyProjectSettings(ProjectSettingsData{});
        *GetDebugSettings() = DebugSettings{};
        CreateRefCountedFactoryTable(64);
        RegisterUserClasses();
        RegisterControllerClasses();
        InstallUserManager();
        ClearFrameworkRegistrations();
        CreateGlobalManagers(nullptr);
        InitialiseGlobalManagers(nullptr, FrameworkSectors{{}, 0});
        manager = GetUserManager();
        ASSERT_NE(manager, nullptr);
        // The cases use users 0 and 1, so the manager must have made at least two.
        ASSERT_GE(manager->GetAllUsers()->Count(), 2u);
        // Texture 0 is user 0's picture, and textures 2 and 3 are the camera pictures of users 0
        // and 1.
        for (int i = 0; i < 4; ++i)
            textures.push_back(qdCreateTexture(nullptr, 4, 4, 1, 1, 0, 1, nullptr));
        g_slots.clear();
        g_asked.clear();
        // Every camera answer starts false, so user 0 shows its plain picture until a test turns
        // them on.
        g_slots[User(0)->slot] = {{u"Ann", u"ANN"}, textures[0], false, false, false, textures[2]};
        // User 1 has no picture, which the cases expect to leave the picture overlay at alpha 0
        // with a null texture.
        g_slots[User(1)->slot] = {{u"Bob", u"BOB"}, nullptr, false, false, false, textures[3]};
        SetPlayerSlotQueries(&kFakeQueries);

        CFWorldNode* setNode = nullptr;
        MakeSet(&setNode);
        // Both overlays hang under one set node; every player overlay made by Make is pointed at
        // these same two nodes.
        picture = Overlay<BehaviourTextureOverlay>("tarsktech::overlay::BehaviourTextureOverlay", setNode);
        name = Overlay<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay", setNode);
        // Carries the player overlay and the data record that Make gives it on each call.
        ownNode = Node(setNode);
    }
    // The query table is removed before the managers are destroyed; the textures are released only
    // after the base fixture has torn down its overlays.
    void TearDown() override
    {
        SetPlayerSlotQueries(nullptr);
        DestroyGlobalManagers();
        SetGlobalManagerCreator(kManagerUsers, nullptr);
        SetPadWatcherCreator(nullptr);
        FrameworkOverlayFixture::TearDown();
        AlterPoolShutdown();
        DestroyFactoryTables();
        *GetDebugSettings() = DebugSettings{};
        for (TextureHandle* t : textures)
            qdReleaseTexture(t);
        g_slots.clear();
    }

    // Reads the manager's full user list directly, independently of any player overlay.
    CUser* User(uint32_t i) { return (*manager->GetAllUsers())[i]; }
    // A player overlay of that index, through stage 0.
    CPlayerOverlay* Make(int32_t index)
    {
        // A fresh defaulted record on each call, handed to ownNode by GiveData so the node holds
        // the only reference.
        CFEntityClass* data = MakeData("Framework_PlayerOverlay");
        SetNode(data, kPictureNodeParam, picture->node);
        SetNode(data, kNameNodeParam, name->node);
        Set<int32_t>(data, kPlayerIndexParam, index);
        GiveData(ownNode, data);
        // Add records the overlay in made, so a test that deletes it itself must first pop it from
        // there.
        CPlayerOverlay* o = Add<CPlayerOverlay>(ownNode);
        // Stage 0 is where the overlay reads its data: the first test checks the index and both
        // overlay pointers straight after Make.
        o->InitialiseStage(nullptr, 0);
        return o;
    }
    // A null text reads as empty, so a cleared or never-set overlay compares equal to an empty
    // string.
    std::u16string Name() const { return name->Text() ? std::u16string(name->Text()) : std::u16string(); }
    void Refresh(CUser* user)
    {
        // Posted on the sign-in channel for one user; a player overlay reacts only when that
        // user's slot is the one it already shows.
        UserSlotRefresh e;
        e.user = user;
        SignInChannel->Post(&e, 1);
    }

    UserManager* manager = nullptr;
    std::vector<TextureHandle*> textures;
    BehaviourTextureOverlay* picture = nullptr;
    BehaviourStringOverlay* name = nullptr;
    CFWorldNode* ownNode = nullptr;
};

// Which user the overlay shows, if any: an index of -1, past the users or before the user manager is
// initialised leaves both overlays as they were (hidden after set-up).
TEST_F(PlayerOverlays, ShowsTheUserOfItsIndexOnly)
{
    struct Case
    {
        const char* name;
        int32_t index;
        bool managerReady;
        std::u16string text;
        // Colour-byte alphas: 127 is fully shown and 0 hidden.
        int nameAlpha, pictureAlpha;
        TextureHandle* handle;
    };
    // For example, index 1 shows "Bob" at 127, but its picture stays at alpha 0 with a null
    // texture because user 1's slot has no picture.
    const Case cases[] = {
        {"user 0 with a picture", 0, true, u"Ann", 127, 127, textures[0]},
        {"user 1 without a picture", 1, true, u"Bob", 127, 0, nullptr},
        {"index -1", -1, true, u"", 0, 0, nullptr},
        {"index past the users", 99, true, u"", 0, 0, nullptr},
        {"a negative index other than -1", -2, true, u"", 0, 0, nullptr},
        {"manager not initialised", 0, false, u"", 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both overlays are reset so that no case can pass on the text or texture the previous
        // case left behind.
        name->SetText(u"");
        picture->SetTextureHandle(nullptr);
        CPlayerOverlay* o = Make(c.index);
        EXPECT_EQ(o->playerIndex, c.index);
        EXPECT_EQ(o->pictureOverlay, picture);
        EXPECT_EQ(o->nameOverlay, name);
        EXPECT_EQ(Alpha(name), 0);
        EXPECT_EQ(Alpha(picture), 0);
        // With the initialised flag cleared, both updates and the refresh find the manager not
        // ready and change nothing.
        if (!c.managerReady)
            manager->managerFlags &= uint8_t(~MANAGER_INITIALISED);
        // The first update picks the slot, and the refresh and second update must leave the result
        // as it was.
        o->Update();
        Refresh(User(0)); // refreshes only a slot already shown
        o->Update();
        // Restored for every case, so the next case finds an initialised manager.
        manager->managerFlags |= MANAGER_INITIALISED;
        EXPECT_EQ(Name(), c.text);
        EXPECT_EQ(Alpha(name), c.nameAlpha);
        EXPECT_EQ(Alpha(picture), c.pictureAlpha);
        EXPECT_EQ(picture->rawTexture, c.handle);
        if (c.pictureAlpha) // set at once, then held there over 0.4 s
        {
            // The alpha runs through an alter-pool slot of 0.4 s whose target already equals the
            // current value, so it is held there rather than faded.
            const AlterValue& v = picture->values[OVERLAY_ALPHA];
            ASSERT_NE(v.slot, ALTER_NO_SLOT);
            EXPECT_EQ(GetAlterPool()->slots[v.slot].duration, 0.4f);
            EXPECT_EQ(AlterValueTarget(&v), v.value);
        }
        // The overlay leaves the node and the made list before it is deleted, so neither refers to
        // it afterwards; Make pushed it last, hence pop_back.
        ownNode->Behaviours().RemoveBehaviour(o);
        made.pop_back();
        delete o;
    }
}

TEST_F(PlayerOverlays, TheFocusedBitChoosesTheNameVariant)
{
    // The overlay's bit 0x2 follows the user's focused flag, and the shown name switches from the
    // plain name to the focused one along with it.
    CPlayerOverlay* o = Make(1);
    o->Update();
    EXPECT_EQ(Name(), u"Bob");
    EXPECT_EQ(o->flags & 0x2, 0);
    User(1)->flags |= USER_FOCUSED;
    o->Update();
    EXPECT_EQ(Name(), u"BOB");
    EXPECT_EQ(o->flags & 0x2, 0x2);
    User(1)->flags &= uint8_t(~USER_FOCUSED);
}

// The camera picture replaces the slot's picture only while the camera is present and both options
// are on, asked in that order and no further than the first no.
TEST_F(PlayerOverlays, TheCameraPictureNeedsPresenceAndBothOptions)
{
    struct Case
    {
        bool present, first, second;
        TextureHandle* expected;
        std::vector<std::string> asked;
    };
    // For example, present and first yes but second no stops after the second question and keeps
    // textures[0]; only three yeses ask for camera kind 0 and show textures[2].
    const Case cases[] = {
        {true, true, true, textures[2], {"present", "first", "second", "camera 0"}},
        {true, true, false, textures[0], {"present", "first", "second"}},
        {true, false, true, textures[0], {"present", "first"}},
        {false, true, true, textures[0], {"present"}},
    };
    // One overlay serves all the cases; each Update asks the questions again from the current slot
    // answers.
    CPlayerOverlay* o = Make(0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.asked));
        FakeSlot& slot = g_slots[User(0)->slot];
        slot.cameraPresent = c.present, slot.firstOption = c.first, slot.secondOption = c.second;
        // Cleared for each case, so the log holds only this update's questions.
        g_asked.clear();
        o->Update();
        EXPECT_EQ(picture->rawTexture, c.expected);
        EXPECT_EQ(g_asked, c.asked);
        EXPECT_EQ(Alpha(picture), 127);
    }
    // A present camera without a picture hides the picture overlay.
    g_slots[User(0)->slot] = {{u"Ann", u"ANN"}, textures[0], true, true, true, nullptr};
    // Three yeses with a null camera picture give the overlay a null texture instead of falling
    // back to textures[0].
    o->Update();
    EXPECT_EQ(picture->rawTexture, nullptr);
    EXPECT_EQ(Alpha(picture), 0);
}

TEST_F(PlayerOverlays, AUserWithoutASlotLeavesTheLastNameAndPicture)
{
    CPlayerOverlay* o = Make(0);
    o->Update();
    ASSERT_EQ(Name(), u"Ann");
    UserSlot* slot = User(0)->slot;
    // With the slot gone the overlay keeps its last slot, name and picture.
    User(0)->slot = nullptr;
    o->Update();
    EXPECT_EQ(Name(), u"Ann");
    EXPECT_EQ(picture->rawTexture, textures[0]);
    EXPECT_EQ(Alpha(picture), 127);
    // currentSlot still points at the detached slot.
    EXPECT_EQ(o->currentSlot, slot);
    // Put back so the user again has the slot that g_slots is keyed by.
    User(0)->slot = slot;
}

TEST_F(PlayerOverlays, SlotRefreshShowsTheCurrentSlotsUserAgain)
{
    CPlayerOverlay* o = Make(0);
    o->Update();
    // Changing the names alone shows nothing new; only a refresh or an update makes the overlay
    // read them again.
    g_slots[User(0)->slot].names[0] = u"Annie";
    g_slots[User(1)->slot].names[0] = u"Robert";
    Refresh(User(1)); // another slot: nothing
    EXPECT_EQ(Name(), u"Ann");
    // User 0's slot is the current one, so the new name shows without an Update.
    Refresh(User(0));
    EXPECT_EQ(Name(), u"Annie");
    // A slot without a name shows an empty text, still at full alpha.
    g_slots[User(0)->slot].names[0].clear();
    Refresh(User(0));
    EXPECT_EQ(Name(), u"");
    EXPECT_EQ(Alpha(name), 127);
    // The listener leaves the channel with the overlay.
    ownNode->Behaviours().RemoveBehaviour(o);
    made.pop_back();
    delete o;
    // This post after deletion passes only if no listener of the deleted overlay is left on the
    // channel.
    Refresh(User(0));
}

TEST_F(PlayerOverlays, MissingOrWrongKindNodesLeaveTheOverlaysUnset)
{
    CFEntityClass* data = MakeData("Framework_PlayerOverlay");
    SetNode(data, kPictureNodeParam, name->node); // a string overlay where a texture one belongs
    GiveData(ownNode, data);
    CPlayerOverlay* o = Add<CPlayerOverlay>(ownNode);
    o->InitialiseStage(nullptr, 0);
    EXPECT_EQ(o->pictureOverlay, nullptr);
    EXPECT_EQ(o->nameOverlay, nullptr);
    o->Update(); // shows user 0 with nothing to show it in
    // The defaulted index picks user 0, whose slot becomes current even though there is nothing to
    // draw it in.
    EXPECT_EQ(o->currentSlot, User(0)->slot);
}
} // namespace
