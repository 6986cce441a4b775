// The game's display context starts on the play area: the largest centred 16:9 rectangle of the display.
#include <gtest/gtest.h>

#include "app/managers/DisplayManager.h"
#include "game/app/GameModes.h"

TEST(GameDisplayContext, StartsOnTheDisplaysPlayAreaAtOnce)
{
    struct Case
    {
        int32_t width, height;
        int32_t viewport[4];
    };
    const Case cases[] = {
        {1280, 720, {0, 0, 1280, 720}},
        // Taller: bars above and below; the single-precision 16/9 loses a pixel, as the game screen does.
        {1280, 800, {0, 40, 1280, 719}},
        {1024, 768, {0, 96, 1024, 575}},
        {2560, 1080, {320, 0, 1920, 1080}}, // wider: bars at the sides
    };
    DisplayManager* manager = CreateDisplayManager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        manager->width = c.width;
        manager->height = c.height;
        GameDisplayContext context;
        context.Update(0.0f); // no time passes: the viewport is already there
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(context.viewport[i], c.viewport[i]) << i;
    }
    DestroyDisplayManager();
}
