// Caster records of lit props: the caster level of the instance drawn into a shadow-map stream layer,
// with the shared base state block carried in front of each of its groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/ActorModelFixture.h"
#include "render/ModelDrawTable.h"
#include "render/MultiMethodPropRenderer.h"
#include "render/RenderLayer.h"
#include "render/lighting/DeferredLightResources.h"
#include "render/lighting/LitProp.h"
#include "support/RenderBlockBuilder.h"

namespace lit = tarsktech::lighting;
using tarsktech::engine::render::MultiMethodPropRenderer;

namespace
{
// Checks that a CasterRecord draws one level of a MultiMethodPropRenderer into a layer sorted by
// state. When asked, it must put the shared base state block in the prefix of each group it draws.
// Missing levels, layers or renderers must draw nothing. SetUp sizes and resets the layer before
// each test; TearDown releases it and clears every renderer level before the fixture's own
// teardown.
class ShadowCasterTest : public ActorModelFixture
{
  protected:
    void SetUp() override
    {
        ActorModelFixture::SetUp();
        layer.wantedEntryCapacity = 4096;
        layer.arenaSize = 2048;
        layer.Reset(device);
        layer.SetSortMode(false, false, false, true); // the stream layers sort by state
    }
    void TearDown() override
    {
        layer.Release();
        for (uint32_t l = 0; l < MultiMethodPropRenderer::kLevels; ++l)
            renderer.levels[l].Clear();
        ActorModelFixture::TearDown();
    }

    // Every group's commands that draw.
    std::vector<std::vector<const uint8_t*>> DrawnGroups() const
    {
        std::vector<std::vector<const uint8_t*>> out;
        for (uint32_t i = 0; i < layer.GroupCount(); ++i)
        {
            const RenderGroupHeader* g = layer.Group(i);
            if (!g->drawCount)
                continue;
            // Groups that draw take their prefix from listB when it is set, otherwise from listA,
            // keeping only the first prefixCount entries.
            const uint8_t* const* list = g->listB ? g->listB : g->listA;
            out.emplace_back(list, list + g->prefixCount);
        }
        return out;
    }

    RenderBlockBuilder b;
    RenderLayer layer;
    MultiMethodPropRenderer renderer;
};
} // namespace

TEST_F(ShadowCasterTest, TheCasterLevelDrawsWithTheBaseStateInFrontOfEachGroup)
{
    ActorModel* model = Make(1, 0);
    ASSERT_NE(model, nullptr);
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Only level 1 is filled, with the model and an identity world transform, so level 0 has no
    // table and level 7 lies past the table.
    ASSERT_TRUE(renderer.levels[1].Set(model, 0, 0));
    renderer.levels[1].constants = b.WorldTransform(nullptr, world);

    struct Case
    {
        const char* what;
        bool withBase;
        uint32_t level;
        uint32_t groups; // the solid and the alpha part, or none
    };
    const Case cases[] = {
        {"base state, caster level", true, 1, 2},
        {"no base state", false, 1, 2},
        {"a level without a table draws nothing", true, 0, 0},
        {"a level past the table draws nothing", true, 7, 0},
    };
    for (const Case& c : cases)
    {
        // Resetting the layer for each case means DrawnGroups sees only that case's groups.
        layer.Reset(device);
        lit::CasterRecord caster(&renderer, c.withBase, c.level);
        RenderDrawContext context = {};
        context.layer = &layer;
        context.variant = 2; // the caster's level wins over the context's
        caster.Draw(context);
        const auto groups = DrawnGroups();
        ASSERT_EQ(groups.size(), c.groups) << c.what;
        for (const auto& prefix : groups)
        {
            // The base block is found by pointer, so it must be the same record the caster holds
            // in stateBlock.
            const bool hasBase = std::find(prefix.begin(), prefix.end(), caster.stateBlock) != prefix.end();
            EXPECT_EQ(hasBase, c.withBase) << c.what;
        }
        if (c.withBase)
            EXPECT_NE(caster.stateBlock, nullptr) << c.what;
    }
    // Each case's CasterRecord is destroyed at the end of its iteration, after which no references
    // to the base state block remain.
    EXPECT_EQ(lit::LightingBaseStateBlock::ReferenceCount(), 0u);
    // No layer: nothing, and no crash.
    lit::CasterRecord caster(&renderer, true, 1);
    RenderDrawContext none = {};
    caster.Draw(none);
    // A record with no renderer, drawn into a real layer, must also queue no group that draws.
    lit::CasterRecord empty(nullptr, false, 1);
    RenderDrawContext context = {};
    context.layer = &layer;
    layer.Reset(device);
    empty.Draw(context);
    EXPECT_TRUE(DrawnGroups().empty());
}
