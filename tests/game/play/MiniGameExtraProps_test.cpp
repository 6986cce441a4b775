// The scene's extra props and drawn overlays: drawn every frame, and all deleted by ClearExtraProps
// between rounds while the level goes on.
#include <gtest/gtest.h>

#include "SceneDriver.h"

namespace
{
struct ExtraCounts
{
    int32_t alive = 0;
    int32_t draws = 0;
};

class CountedOverlay : public SceneOverlay
{
  public:
    explicit CountedOverlay(ExtraCounts* counts) : m_counts(counts) { ++m_counts->alive; }
    ~CountedOverlay() override { --m_counts->alive; }
    void Draw() override { ++m_counts->draws; }

  private:
    ExtraCounts* m_counts;
};

class OverlayDriverGame : public DriverGame
{
  public:
    void AddOverlays(ExtraCounts* counts, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            Overlays().PushBack(new CountedOverlay(counts));
    }
};
} // namespace

TEST_F(SceneDriverTest, ClearExtraPropsDeletesEveryExtraPropAndOverlayAndTheLevelGoesOn)
{
    game->Shutdown();
    auto own = std::make_unique<OverlayDriverGame>();
    OverlayDriverGame* g = own.get();
    game = std::move(own);
    game->SetPropFactory(&factory);
    game->extraProps = 3; // the first one empty
    Start();
    ExtraCounts counts;
    g->AddOverlays(&counts, 2);
    ASSERT_EQ(game->GetExtraPropCount(), 3u);
    Step();
    EXPECT_EQ(counts.draws, 2); // the scene draws each overlay once a frame

    game->ClearExtraProps();
    EXPECT_EQ(game->GetExtraPropCount(), 0u);
    EXPECT_EQ(game->GetOverlayCount(), 0u);
    EXPECT_EQ(counts.alive, 0);
    EXPECT_EQ(game->GetExtraProp(0), nullptr);
    game->ClearExtraProps(); // nothing left: nothing happens
    EXPECT_EQ(counts.alive, 0);

    // Made again for the next round and let go with the level.
    g->AddOverlays(&counts, 1);
    ASSERT_TRUE(RunUntil(kSceneAnswering));
    ASSERT_TRUE(PickAndWait(0));
    ASSERT_TRUE(RunToEnd());
    EXPECT_GT(counts.draws, 2);
    game->Shutdown();
    EXPECT_EQ(counts.alive, 0);
}
