// The game's sectors as the stage camera sees them: in this process, a W_Theatre that merges one sector,
// running and showing every node of it, draws a named prop's picture at the place the camera puts the
// prop's authored centre. Each prop's picture is plain in its middle, so the pixel there is that colour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoScreenRead.h"
#include "KorvoWorldVariant.h"
#include "behaviours/CFBehaviourCamera.h"
#include "behaviours/CFBehaviourProp.h"
#include "runtime/resourcesystem/CFActorResource.h"
#include "support/DisplaySkip.h"
#include "world/BehaviourBlock.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
struct SpRow
{
    const char* world;  // under content/worlds
    const char* sector; // the sector's name in it
    const char* prop;
    uint32_t middle; // the picture's colour in its middle, 0xRRGGBB
};

const SpRow kRows[] = {
    {"sectors/Farm", "Sector_Farm", "WINDMILL01", 0xF4EAD0u},
    {"sectors/Canada", "Sector_Canada", "CAN_SEA01", 0x283C64u},
    {"sectors/ComicBookOld", "Sector_ComicBook", "PLANET01", 0xD0443Au},
    {"sectors/ModernGallery", "Sector_ModernGallery", "MGcollum_03", 0xF4EAD0u},
    {"sectors/OldGallery", "Sector_OldGallery", "OGScenery_A", 0x2F6FB3u},
    {"sectors/Brick", "Sector_brick", "WALL00", 0xF0B030u},
    {"sectors/Penguins", "Sector_Penguins", "PENSEA01", 0x2F6FB3u},
    {"sectors/Medieval", "Sector_Medieval", "O_MME_HOUSE00", 0xF4EAD0u},
    {"sectors/Islands", "Sector_Islands", "M_ISLSEA01", 0x2F6FB3u},
    {"sectors/Museum", "Sector_Museum", "MUSScenery_A", 0xD0443Au},
    {"sectors/ZooCapers", "Sector_ZooCapers", "ZCVOLCANO01", 0x283C64u},
    {"sectors/HareTortoise", "Sector_HareTortoise", "HTSTONEHEAD00", 0xF4EAD0u},
    {"sectors/LineUp", "Sector_lineup", "BACK_WALL", 0x283C64u},
    {"sectors/JungleJapes", "Sector_Jungle_Japes", "JJ_BACKGROUND", 0x4AA35Au},
};

// The theatre with the sector's own text appended, the sector running from the start and every node of it
// shown, as the game shows the props it names.
bool SpTheatreWithSector(const SpRow& row, std::string* out)
{
    const std::string world = ReadKorvoWorldSource(row.world);
    const size_t at = world.find("\nsector " + std::string(row.sector) + " ");
    if (at == std::string::npos)
        return false;
    std::string sector = world.substr(at + 1);
    const size_t header = sector.find('\n');
    sector.insert(header, " active=1");
    // The board props the game places wait at the origin, all in one spot: they stay hidden, as the game
    // keeps them until it places their copies.
    for (size_t hidden = sector.find(" visible=0"); hidden != std::string::npos;
         hidden = sector.find(" visible=0", hidden))
    {
        const size_t line = sector.rfind('\n', hidden);
        if (sector.substr(line, hidden - line).find(" position=0,0,0") != std::string::npos)
            hidden += 10;
        else
            sector.erase(hidden, 10);
    }
    *out = ReadKorvoWorldSource("W_Theatre");
    if (out->empty())
        return false;
    // The included worlds stay last, as their sectors are the theatre's own.
    const size_t include = out->find("\ninclude ");
    out->insert(include == std::string::npos ? out->size() : include + 1, sector);
    return true;
}

// What the run saw. Everything lives here, made before the run.
struct SpLook
{
    const char* prop = "";
    float centre[3] = {};
    int wait = 0;
    bool loaded = false, projected = false, read = false;
    float at[2] = {}; // screen pixels from the top left
    int width = 0, height = 0;
    uint32_t rgb = 0;
};

bool SpDrive(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<SpLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, "w_theatre") : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    CFWorldNode* prop = world->FindNodeByName(look->prop, 0);
    CFBehaviour* b = prop && prop->IsValid() ? BehaviourBlock::GetByKind(prop, BK_PROP) : nullptr;
    auto* behaviour = b && b->IsA(CFBehaviourProp::ClassNameHash()) ? static_cast<CFBehaviourProp*>(b) : nullptr;
    look->loaded = behaviour && behaviour->actor && behaviour->actor->Loaded();
    if (!look->loaded)
        return frame > 2000; // the sector's package loads and binds meanwhile
    // The camera has taken its place and every prop has drawn.
    if (++look->wait < 20)
        return false;
    CFWorldNode* cameraNode = world->FindNodeByName("StageCamera", 0);
    CFBehaviour* c = cameraNode && cameraNode->IsValid() ? BehaviourBlock::GetByKind(cameraNode, BK_CAMERA) : nullptr;
    if (!c || !c->IsA(CFBehaviourCamera::ClassNameHash()))
        return true;
    if (Transform* t = prop->CommittedTransform())
    {
        look->centre[0] = t->position.x;
        look->centre[1] = t->position.y;
        look->centre[2] = t->position.z;
    }
    Vec4 screen;
    look->projected = static_cast<CFBehaviourCamera*>(c)->WorldToScreen(
        &screen, {look->centre[0], look->centre[1], look->centre[2], 1.0f});
    if (!look->projected)
        return true;
    look->at[0] = screen.x;
    look->at[1] = screen.y;
    ApplicationFrameStep(display);
    uint16_t w = 0, h = 0;
    uint8_t* image = qdCaptureScreenImage(&w, &h, QD_CAPTURE_COLOUR);
    if (!image)
        return true;
    look->width = w;
    look->height = h;
    const int x = int(screen.x), y = int(screen.y);
    look->read = x >= 0 && y >= 0 && x < w && y < h;
    look->rgb = look->read ? KorvoCapturedPixel(image, w, h, x, y) : 0;
    qkFree(image);
    return true;
}

bool SpNear(uint32_t rgb, uint32_t want)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int(rgb >> shift & 0xFF) - int(want >> shift & 0xFF)) > 24)
            return false;
    return true;
}
} // namespace

TEST(KorvoSectorPixels, EachSectorDrawsItsNamedPropsPictureWhereTheStageCameraPutsItsCentre)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    for (const SpRow& row : kRows)
    {
        SCOPED_TRACE(row.prop);
        std::string source;
        ASSERT_TRUE(SpTheatreWithSector(row, &source));
        KorvoTempFolder temp("korvo-sector-pixels");
        ASSERT_TRUE(temp.Made());
        ASSERT_TRUE(BuildKorvoWorldVariant(temp.Path(), "W_Theatre", source))
            << ReadKorvoOutput(temp.Path() + "/contentc.txt");

        SpLook look;
        look.prop = row.prop;
        KorvoInProcessRun run;
        run.frame = SpDrive;
        run.user = &look;
        run.window = {"fullscreen=0", "xres=1280", "yres=720"};
        ASSERT_TRUE(RunKorvoInProcess(&run, {"world=W_Theatre"}, {temp.Path() + "/packages"})) << "no window";
        EXPECT_EQ(run.failure, "");
        ASSERT_TRUE(look.loaded) << "the prop's model never loaded";
        ASSERT_TRUE(look.projected) << "no stage camera to project through";
        ASSERT_TRUE(look.read) << "the centre projects off the " << look.width << "x" << look.height << " screen at "
                               << look.at[0] << ", " << look.at[1];
        EXPECT_TRUE(SpNear(look.rgb, row.middle))
            << std::hex << look.rgb << " at " << std::dec << look.at[0] << ", " << look.at[1] << " for "
            << std::hex << row.middle;
    }
}
