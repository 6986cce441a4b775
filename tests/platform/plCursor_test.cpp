// The OS cursor shim: the display count with SDL's cursor following it, the pointer in client
// coordinates, and clipping on an offscreen window.
#include "platform/plCursor.h"
#include "platform/plWindow.h"
#include "support/DisplaySkip.h"

#include <SDL.h>

namespace
{
class CursorShimTest : public ::testing::Test
{
  protected:
    // Resets first so the display count starts at 1, whatever an earlier test left behind. The
    // test is skipped when no video driver starts.
    void SetUp() override
    {
        plCursorReset();
        if (!plWindowSystemInit())
            SKIP_WITHOUT_DISPLAY("no video driver: " << plGetLastErrorText());
        plWindowDesc desc;
        desc.title = "cursor test";
        window = plWindowCreate(desc);
        ASSERT_NE(window, 0u) << plGetLastErrorText();
    }
    void TearDown() override
    {
        // Resets again so that the count left by DisplayCountDecidesTheCursor does not carry into
        // the next test.
        plCursorReset();
        plWindowSystemShutdown();
    }
    plWindowHandle window = 0;
};
} // namespace

TEST_F(CursorShimTest, DisplayCountDecidesTheCursor)
{
    struct Step
    {
        bool show;
        int32_t count;
    };
    // Each step gives the count that plCursorShow returns. Starting from 1: hide gives 0, hide
    // gives -1, show gives 0, show gives 1, show gives 2, and hide gives 1. SDL's cursor is
    // visible only while the count is above 0, so {true, 0} still leaves it hidden.
    const Step steps[] = {{false, 0}, {false, -1}, {true, 0}, {true, 1}, {true, 2}, {false, 1}};
    EXPECT_EQ(plCursorGetDisplayCount(), 1);
    for (const Step& s : steps)
    {
        EXPECT_EQ(plCursorShow(s.show), s.count);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), s.count > 0 ? SDL_ENABLE : SDL_DISABLE) << s.count;
    }
}

TEST_F(CursorShimTest, PointerAndClipOnTheWindowOnly)
{
    int32_t x = 0, y = 0;
    EXPECT_TRUE(plCursorGetClientPosition(window, &x, &y));
    // window + 1000 names no window made here, so the position lookup fails.
    EXPECT_FALSE(plCursorGetClientPosition(window + 1000, &x, &y));
    plCursorClipToWindow(window, true);
    plCursorClipToWindow(window, false);
    plCursorClipToWindow(window + 1000, true); // unknown: ignored
}
