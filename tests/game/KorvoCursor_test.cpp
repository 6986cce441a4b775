// korvo in this process on its built content, whose global world switches the cursors on: the pointer
// moves the first user's framework cursor, and the OS cursor hides while it is over the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KorvoInProcess.h"
#include "framework/cursor/CCursor.h"
#include "framework/cursor/CursorSet.h"
#include "framework/user/CursorEntry.h"
#include "framework/user/UserManager.h"
#include "platform/input/plInput.h"
#include "platform/plCursor.h"
#include "support/DisplaySkip.h"

namespace
{
CCursor* KcFirstCursor()
{
    UserManager* users = GetUserManager();
    CursorSet* set = users ? users->cursors : nullptr;
    if (!set || !set->entryCount || !set->entries[0].count)
        return nullptr;
    return set->entries[0].cursors[0];
}

// Where the pointer is put, and where the cursor is expected: the centre of the 16:9 screen the 640 x 480
// window shows (640 x 360 from y 60) is 0, y upwards, its half sizes 1.
struct KcPointerCase
{
    int32_t x, y;
    float cursorX, cursorY;
};
const KcPointerCase kKcPointer[] = {{320, 240, 0.0f, 0.0f}, {480, 150, 0.5f, 0.5f}, {160, 330, -0.5f, -0.5f}};

struct KcSeen
{
    bool cursor = false;
    float position[3][2] = {};
    int32_t osCount[3] = {9, 9, 9};
    int reached = 0;
    int settle = 0;
};

bool KcDrive(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* seen = static_cast<KcSeen*>(run->user);
    CCursor* cursor = KcFirstCursor();
    if (!cursor)
        return false;
    seen->cursor = true;
    plInputInjectFocus(true);
    const KcPointerCase& c = kKcPointer[seen->reached];
    plInputInjectCursor(c.x, c.y);
    // A few frames for the input poll and the cursor set's update to follow.
    if (++seen->settle < 6)
        return false;
    seen->settle = 0;
    cursor->GetPosition2(seen->position[seen->reached]);
    seen->osCount[seen->reached] = plCursorGetDisplayCount();
    return ++seen->reached == 3;
}
} // namespace

TEST(KorvoCursor, ThePointerMovesTheFrameworkCursorAndTheOsCursorHidesOverTheWindow)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    KcSeen seen;
    KorvoInProcessRun run;
    run.frame = KcDrive;
    run.user = &seen;
    ASSERT_TRUE(RunKorvoInProcess(&run, {})) << "no window";
    ResetSystemCursor();
    EXPECT_EQ(run.failure, "");
    ASSERT_TRUE(seen.cursor) << "no framework cursor was made";
    ASSERT_EQ(seen.reached, 3);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(seen.position[i][0], kKcPointer[i].cursorX, 1e-4f);
        EXPECT_NEAR(seen.position[i][1], kKcPointer[i].cursorY, 1e-4f);
        EXPECT_LE(seen.osCount[i], 0) << "the OS cursor shows over the window";
    }
}
