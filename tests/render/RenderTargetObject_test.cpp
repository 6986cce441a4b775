// Render target objects on the null device: what they create, their target sets, shared depth buffers and
// destruction with any field missing.
#include "display/qdRenderTarget.h"
#include "display/qdTestDisplay.h"
#include "render/RenderCommand.h"
#include "render/RenderTargetObject.h"

#include <memory>

using RenderTargetObjectTest = NullDisplayTest;

// Each constructor creates a colour target and a one-entry target set around it. The depth variant
// also creates a depth buffer that the object and the target both reference.
TEST_F(RenderTargetObjectTest, ConstructorsCreateTheirTargets)
{
    struct Case
    {
        bool withDepth;
        uint8_t depthBits;
        uint32_t flags;
    };
    const uint32_t before = qdRenderTargetCount();
    // The two cases are the constructors without and with a depth buffer, and each case gives the
    // colour flags it expects.
    for (const Case& c : {Case{false, 0, 0x45000}, Case{true, 24, 0x46800}})
    {
        auto o = c.withDepth ? std::make_unique<RenderTargetObject>(64, 32, nullptr, true)
                             : std::make_unique<RenderTargetObject>(64, 32, nullptr);
        ASSERT_NE(o->colourTarget, nullptr) << c.withDepth;
        EXPECT_EQ(o->colourTarget->width, 64);
        EXPECT_EQ(o->colourTarget->colourBits, 32);
        EXPECT_EQ(o->colourTarget->flags & c.flags, c.flags) << c.withDepth;
        ASSERT_NE(o->targetSet, nullptr);
        EXPECT_EQ(o->targetSet->count, 1);
        EXPECT_EQ(o->targetSet->targets[0], o->colourTarget);
        EXPECT_EQ(o->ownsDepth, c.withDepth ? 1u : 0u);
        EXPECT_EQ(o->depthBuffer != nullptr, c.withDepth);
        if (c.withDepth)
        {
            EXPECT_EQ(o->colourTarget->depth, o->depthBuffer);
            EXPECT_EQ(o->depthBuffer->depthBits, 24);
            EXPECT_EQ(o->depthBuffer->flags, 0x4001u);
            // The count of 2 is one reference from the object and one from its colour target.
            EXPECT_EQ(o->depthBuffer->referenceCount, 2u); // the object's and the target's
            EXPECT_EQ(o->GetDepthTexture(), o->depthBuffer->texture);
        }
        EXPECT_EQ(o->GetColourTexture(0), o->colourTarget->colourTextures[0]);
        // Each unique_ptr is destroyed at the end of its loop body, so only one object is alive at
        // a time and the count is before + 1 rather than before + 2.
        EXPECT_EQ(qdRenderTargetCount(), before + 1);
    }
    EXPECT_EQ(qdRenderTargetCount(), before);
}

// Sharing adds a reference from the user's target, making 3 in all. Destroying the owner drops
// both of its references, leaving the 1 held by the user's target, so the depth buffer stays
// alive.
TEST_F(RenderTargetObjectTest, SharedDepthOutlivesItsCreatorUntilTheLastUser)
{
    auto owner = std::make_unique<RenderTargetObject>(64, 64, nullptr, true);
    RenderTargetObject user(32, 32, nullptr);
    ASSERT_NE(owner->depthBuffer, nullptr);
    owner->ShareDepthWith(user.targetSet);
    DepthRecord* depth = owner->depthBuffer;
    EXPECT_EQ(user.colourTarget->depth, depth);
    EXPECT_EQ(depth->referenceCount, 3u);
    owner.reset();
    EXPECT_EQ(depth->referenceCount, 1u); // still alive for the user
    EXPECT_EQ(user.GetDepthTexture(), depth->texture);
    EXPECT_EQ(user.colourTarget->depth->depthBits, 24);
}

// Objects with a missing colour target, depth buffer or target set must still answer their getters
// with null and be destroyed without harm.
TEST_F(RenderTargetObjectTest, ObjectsWithoutTargetsDestroyCleanly)
{
    {
        RenderTargetObject empty;
        EXPECT_EQ(empty.GetColourTexture(0), nullptr);
        EXPECT_EQ(empty.GetDepthTexture(), nullptr);
        empty.ShareDepthWith(nullptr);
    }
    {
        RenderTargetObject setOnly;
        // A set is made without any colour target, so its slots stay empty and GetColourTexture(0)
        // still returns null.
        setOnly.MakeTargetSet(nullptr, 3, 1);
        ASSERT_NE(setOnly.targetSet, nullptr);
        EXPECT_EQ(setOnly.targetSet->count, 3);
        EXPECT_EQ(setOnly.GetColourTexture(0), nullptr);
        setOnly.MakeTargetSet(nullptr, 1, 1); // no such slot: kept as it was
        EXPECT_EQ(setOnly.targetSet->count, 3);
    }
}
