// Resource warehouse: keys and languages, handles, watchers, destruction and iteration.
#include <gtest/gtest.h>

#include "runtime/resourcesystem/ResWarehouse.h"

TEST(ResWarehouseTypes, Names)
{
    EXPECT_STREQ(ResWarehouse::TypeName(255), "<No resource type>");
    EXPECT_STREQ(ResWarehouse::TypeName(47), "Unknown");
    EXPECT_STREQ(ResWarehouse::TypeName(0), "Texture");
}
