// A mode change resets the device only when the size or the window state changes.
#include "display/qdDisplayState.h"
#include "display/qdShader.h"

#include "qdTestDisplay.h"

#include <cstring>
#include <string>

using DisplayModeChangeTest = NullDisplayTest;

TEST_F(DisplayModeChangeTest, ResetsOnlyWhenTheSizeOrWindowStateChanges)
{
    struct Case
    {
        uint16_t w, h;
        int32_t toggleWindowed;
        size_t resets; // device resets this change makes
    };
    const Case cases[] = {
        {1280, 720, 0, 0},                                                       // the size it was made with
        {800, 601, 0, 1},  {800, 601, 0, 0}, {800, 600, 0, 1}, {800, 600, 1, 1}, // the window state changes
        {800, 600, 0, 0},                                                        // and then stays
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " toggle " << c.toggleWindowed);
        device->ClearCalls();
        qdTestLog::Events().clear();
        ASSERT_EQ(qdChangeDisplayMode(c.w, c.h, 0, c.toggleWindowed), 1);
        EXPECT_EQ(device->CountCalls(plGfxCallKind::Reset), c.resets);
        EXPECT_EQ(qdTestLog::Events().size(), c.resets) << "a resume is announced per reset";
        EXPECT_EQ(qdDisplay.width, c.w);
        EXPECT_EQ(qdDisplay.height, c.h);
    }
}

TEST_F(DisplayModeChangeTest, BuiltInSourcesAreMadeAgainAfterTheirRelease)
{
    const std::string before = qdBuiltinVertexSource(3);
    ASSERT_FALSE(before.empty());
    qdCloseDisplay(1); // releases the stock shaders and their generated sources
    EXPECT_EQ(std::string(qdBuiltinVertexSource(3)), before);
    EXPECT_EQ(qdBuiltinStockFormat(9), 26);
    ASSERT_EQ(qdOpenDisplay(width, height, 32, 24, QD_DISPLAY_WINDOWED), 1);
    device = static_cast<plGfxNullDevice*>(qdGetDevice());
    EXPECT_NE(qdGetBuiltinVertexShader(3), nullptr);
}
