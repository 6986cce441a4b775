// World paths split and checked, worlds found to close by name, viewport areas in pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/contexts/CFDisplayContext.h"
#include "SectorTestWorld.h"
#include "world/WorldActions.h"

namespace
{

// Each row gives the folder and name that SplitWorldPath should produce and whether IsDataRootPath
// accepts the path. For example, "a\\b\\c" splits at its last backslash into "a\\b" and "c", and a
// path with no backslash gives an empty folder. The rows rejected here contain a ".." step, start
// with a backslash or carry a drive colon. "..data" is accepted because ".." is only the start of
// a longer name.
TEST(WorldActions, PathsSplitAtTheLastBackslashAndStayBelowTheDataRoot)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* name;
        bool safe;
    } cases[] = {
        {"levels\\world01", "levels", "world01", true},
        {"world01", "", "world01", true},
        {"a\\b\\c", "a\\b", "c", true},
        {"..\\secret", "..", "secret", false},
        {"levels\\..\\..\\x", "levels\\..\\..", "x", false},
        {"\\abs", "", "abs", false},
        {"c:\\abs", "c:", "abs", false},
        {"..data\\ok", "..data", "ok", true},
    };
    for (const Case& c : cases)
    {
        char folder[64], name[64];
        // Each buffer goes in with its size.
        SplitWorldPath(c.path, folder, sizeof folder, name, sizeof name);
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        // Streaming the path names the failing row.
        EXPECT_EQ(IsDataRootPath(c.path), c.safe) << c.path;
    }
    // With no first argument LoadWorldFromPath returns no world.
    EXPECT_EQ(LoadWorldFromPath(nullptr, "levels\\world01"), nullptr);
}

TEST(WorldActions, ViewportAreaInPixels)
{
    struct Case
    {
        // The area is {x, y, width, height} in a 640 by 480 space whose origin is at its centre.
        // {0, 0, 320, 240} at 1280x720 gives x = (0+320)*2 = 640, y = (0+240)*1.5 = 360, width
        // 320*2 = 640 and height 240*1.5 = 360.
        float area[4];
        int32_t w, h;
        int32_t expected[4];
    } cases[] = {
        {{-320, -240, 640, 480}, 1280, 720, {0, 0, 1280, 720}},
        {{0, 0, 320, 240}, 1280, 720, {640, 360, 640, 360}},
        {{-320, -240, 1, 1}, 1280, 720, {0, 0, 2, 1}}, // 1.5 truncates
    };
    for (const Case& c : cases)
    {
        int32_t out[4];
        ViewportAreaPixels(c.area, c.w, c.h, out);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.expected[i]) << i;
    }
}

class WorldViewports : public SectorWorld
{
};

TEST_F(WorldViewports, AreaActivatesTheViewportAndMovesItsContext)
{
    const float area[4] = {-320, -240, 640, 480};
    // Viewport index 4 is tried before any context is given, and it leaves the mask clear.
    SetWorldViewportArea(world, 4, area, 1280, 720);
    EXPECT_EQ(world->activeViewportMask, 0u) << "indices above 3 do nothing";
    auto* own = new CFDisplayContext();
    world->displayContext = own;
    SetWorldViewportArea(world, 0, area, 1280, 720);
    // Bit 0 of the mask belongs to viewport 0.
    EXPECT_EQ(world->activeViewportMask, 0x1u);
    CFDisplayContext* context = world->viewports[0].displayContext;
    ASSERT_EQ(context, own) << "viewport 0 takes the world's own context";
    // Curve 5 puts the area in place at once.
    EXPECT_EQ(context->viewport[0], 0);
    EXPECT_EQ(context->viewport[1], 0);
    EXPECT_EQ(context->viewport[2], 1280);
    EXPECT_EQ(context->viewport[3], 720);
    EXPECT_TRUE(context->flags & 0x8);
    // Disabling clears the viewport's mask bit but leaves its context pointer alone.
    EnableWorldViewport(world, 0, false);
    EXPECT_EQ(world->activeViewportMask, 0u);
    EXPECT_EQ(world->viewports[0].displayContext, context) << "disabling keeps the context";
    // The viewport's pointer is cleared first, so that after the single release only the world's
    // own field still names the context.
    world->viewports[0].displayContext = nullptr;
    context->Release(); // the world's own reference goes with the world
}

TEST_F(WorldViewports, CloseFindsTheCurrentWorldOrNone)
{
    // A null or empty name returns the given world whatever its name. A non-empty name is not
    // matched against the given world here, even one that differs only in case.
    std::strcpy(world->worldName, "World01");
    EXPECT_EQ(FindWorldToClose(nullptr, world, ""), world);
    EXPECT_EQ(FindWorldToClose(nullptr, world, nullptr), world);
    EXPECT_EQ(FindWorldToClose(nullptr, world, "world01"), nullptr) << "named worlds are looked up on the stack";
}

} // namespace

#include "../support/TokenWriter.h"
#include "world/TokenStream.h"
#include "world/WorldFile.h"

namespace
{

TEST(ReplicaLinkHash, HexTokenOrHashValueElseInteger)
{
    TokenWriter binary;
    binary.Hex(0xd0f37027u).Int(1234);
    // The writer emits a hex token and then an integer token. ReadReplicaLinkHash takes the hex
    // value as is and the integer as an unsigned value, and the stream is not marked failed after
    // either read.
    TokenStream b(nullptr, binary.Bytes().data(), binary.Size());
    EXPECT_EQ(ReadReplicaLinkHash(&b), 0xd0f37027u);
    EXPECT_EQ(ReadReplicaLinkHash(&b), 1234u);
    EXPECT_FALSE(b.Failed());

    const char text[] = "0xd0f37027 1234";
    // "sizeof text - 1" leaves out the terminating NUL, so the text stream ends at the last digit.
    // It yields the same two values as the binary stream.
    TokenStream t(nullptr, text, sizeof text - 1, 0);
    EXPECT_EQ(ReadReplicaLinkHash(&t), 0xd0f37027u);
    EXPECT_EQ(ReadReplicaLinkHash(&t), 1234u);
    EXPECT_FALSE(t.Failed());
}

} // namespace
