// The stock actions' tween values on the real tween pool: relative starts and ping-pong timing.
#include "registry/stock/StockAlterPool.h"

#include "app/support/AlterValue.h"

// Each test gets a fresh pool of 16 tween values from SetUp and shuts it down in TearDown; `a` is
// fetched when the fixture is built.
class StockAlterPoolTest : public ::testing::Test
{
  protected:
    void SetUp() override { AlterPoolInit(16); }
    void TearDown() override { AlterPoolShutdown(); }
    StockAlterServices* a = GetStockAlterPoolServices();
};

TEST_F(StockAlterPoolTest, RelativeFromHalfwayRunsFiftyToOneFifty)
{
    AlterValue* v = a->Create();
    EXPECT_EQ(a->Value(v), 1.0f);
    EXPECT_FALSE(a->Running(v));
    a->FromTo(v, 0.0f, 50.0f, 0.0f, 0.0f, 0, 0, false); // no duration: set at once
    EXPECT_EQ(a->Value(v), 50.0f);
    // The relative flag adds the 0 -> 100 offsets to the current value of 50, so the tween runs 50
    // -> 150.
    a->FromTo(v, 0.0f, 100.0f, 1.0f, 0.0f, 0, 0, true);
    EXPECT_TRUE(a->Running(v));
    // Values read after each half-second update; the last repeat shows the value holding at 150
    // once the one-second tween ends.
    const float expected[] = {50.0f, 100.0f, 150.0f, 150.0f};
    for (float e : expected)
    {
        a->Update(v, 0.5f);
        EXPECT_FLOAT_EQ(a->Value(v), e);
    }
    EXPECT_FALSE(a->Running(v));
    a->Destroy(v);
}

TEST_F(StockAlterPoolTest, PingPongOfTwoSecondsTurnsEverySecond)
{
    AlterValue* v = a->Create();
    a->FromTo(v, 0.0f, 10.0f, 2.0f, 0.0f, 0, 2, false);
    // Two seconds of ping-pong, one second per leg: 0 up to 10, back to 0, up again.
    const float expected[] = {0.0f, 5.0f, 10.0f, 5.0f, 0.0f, 5.0f, 10.0f};
    for (float e : expected)
    {
        a->Update(v, 0.5f);
        EXPECT_FLOAT_EQ(a->Value(v), e);
    }
    EXPECT_TRUE(a->Running(v));
    a->Stop(v);
    EXPECT_FALSE(a->Running(v));
    // After Stop, the pool counts no values in use even before Destroy.
    EXPECT_EQ(AlterPoolUsed(), 0);
    a->Destroy(v);
}
