// The lit world mode: made by mode name; world event -1 releases its passes, other codes nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "app/ConfigStore.h"
#include "render/lighting/LitWorldMode.h"
#include "world/WorldNodePools.h"

TEST(LitWorldMode, NamedModeReleasesPassesOnWorldEventMinusOne)
{
    ConfigStore::Create();
    WorldNodePoolsInit(100, 8, 0, 1, 0);
    {
        tarsktech::lighting::LitWorldMode mode("mode::Menu");
        EXPECT_STREQ(mode.name, "mode::Menu");
        const struct
        {
            int32_t code;
            uint32_t releases;
        } cases[] = {{-2, 0}, {0, 0}, {-1, 1}, {-1, 2}, {1, 2}};
        for (const auto& c : cases)
        {
            mode.OnWorldEvent(c.code);
            EXPECT_EQ(mode.passReleases, c.releases) << c.code;
        }
    }
    WorldNodePoolsShutdown();
    ConfigStore::Destroy();
}
