// korvo in this process with a global world whose controller properties switch the cursors on: the
// pointer moves the first user's framework cursor, and the OS cursor hides while it is over the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "KorvoInProcess.h"
#include "KorvoProcess.h"
#include "KorvoWorldVariant.h"
#include "framework/cursor/CCursor.h"
#include "framework/cursor/CursorSet.h"
#include "framework/user/CursorEntry.h"
#include "framework/user/UserManager.h"
#include "platform/input/plInput.h"
#include "platform/plCursor.h"
#include "support/DisplaySkip.h"

namespace
{
// korvo's global world with the cursors on (no axis filters), read by a controller whose channels 3 and
// 4 are the pointer's x and y (input codes 9 and 10), built into `dir`.
bool BuildCursorGlobal(const std::string& dir)
{
    std::string world = ReadKorvoWorldSource("w_Global");
    const std::string properties = "class=Framework_Controller_Properties SystemController=Controller";
    const std::string pointer = "    node controller Pointer pad=0xE0000 perpad=0\n"
                                "      channel Unused0\n      channel Unused1\n      channel Unused2\n"
                                "      channel X bind=9\n      channel Y bind=10\n";
    return InsertAfter(&world, properties, " 0xD32A9CF7=1 0x4A5C843E=Pointer 0x95C2D1D9=0") &&
           InsertLinesAfter(&world, properties, pointer) && BuildKorvoWorldVariant(dir, "w_Global", world);
}

CCursor* KcFirstCursor()
{
    UserManager* users = GetUserManager();
    CursorSet* set = users ? users->cursors : nullptr;
    if (!set || !set->entryCount || !set->entries[0].count)
        return nullptr;
    return set->entries[0].cursors[0];
}

// Where the pointer is put, and where the cursor is expected (client centre 0, y upwards, half sizes 1).
struct KcPointerCase
{
    int32_t x, y;
    float cursorX, cursorY;
};
const KcPointerCase kKcPointer[] = {{320, 240, 0.0f, 0.0f}, {480, 120, 0.5f, 0.5f}, {160, 360, -0.5f, -0.5f}};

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
    KorvoTempFolder temp("korvo-cursor");
    ASSERT_TRUE(temp.Made());
    ASSERT_TRUE(BuildCursorGlobal(temp.Path())) << ReadKorvoOutput(temp.Path() + "/contentc.txt");
    KcSeen seen;
    KorvoInProcessRun run;
    run.frame = KcDrive;
    run.user = &seen;
    ASSERT_TRUE(RunKorvoInProcess(&run, {}, {temp.Path()})) << "no window";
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
