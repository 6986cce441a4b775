// The boot states' screen fade: the overlay set of the node that the boot-load settings name.
#include "framework/overlays/FrameworkOverlayFixture.h"

#include "framework/data/FrameworkSettingsTypes.h"
#include "framework/mode/StartupSequencer.h"
#include "behaviours/CFBehaviourController.h"
#include "framework/utils/CScreenFade.h"
#include "world/Sector.h"

using tarsktech::framework::utils::CScreenFade_FullFade;

namespace
{
using BootScreenFade = FrameworkOverlayFixture;

TEST_F(BootScreenFade, TheSettingsReferenceNamesTheFadeNode)
{
    CFWorldNode* fadeNode = Node(nullptr);
    CScreenFade_FullFade* fade = Add<CScreenFade_FullFade>(fadeNode);
    CFEntityClass* settings = MakeData("Framework_BootLoad_Mode");
    ASSERT_NE(settings, nullptr);
    settings->AddRef(); // each sector holds one reference
    Sector unset("main", settings, nullptr);
    EXPECT_EQ(FindBootScreenFade(&unset), nullptr);
    SetNode(settings, FrameworkSettings::kBootLoadScreenFade, fadeNode);
    settings->AddRef();
    Sector main("main", settings, nullptr);
    EXPECT_EQ(FindBootScreenFade(&main), fade);
    SetNode(settings, FrameworkSettings::kBootLoadScreenFade, Node(nullptr)); // a node without a fade
    EXPECT_EQ(FindBootScreenFade(&main), nullptr);
    EXPECT_EQ(FindBootScreenFade(nullptr), nullptr);
    settings->Release();
}

TEST_F(BootScreenFade, TheControllerReferenceNamesTheBootStatesController)
{
    CFWorldNode* padNode = Node(nullptr);
    CFBehaviourController* controller = Add<CFBehaviourController>(padNode);
    CFEntityClass* settings = MakeData("Framework_BootLoad_Mode");
    ASSERT_NE(settings, nullptr);
    settings->AddRef();
    Sector main("main", settings, nullptr);
    EXPECT_EQ(FindBootController(&main), nullptr);
    SetNode(settings, FrameworkSettings::kBootLoadController, padNode);
    EXPECT_EQ(FindBootController(&main), controller);
    // The fade's reference names another node: each setting finds its own.
    EXPECT_EQ(FindBootScreenFade(&main), nullptr);
    SetNode(settings, FrameworkSettings::kBootLoadController, Node(nullptr));
    EXPECT_EQ(FindBootController(&main), nullptr);
}
} // namespace
