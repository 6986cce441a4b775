// Overlays read from a world file's token stream: the base data, a texture overlay and a string overlay;
// a frame count beyond the data stops the read.
#include "OverlayFixture.h"

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "support/TokenWriter.h"
#include "world/TokenStream.h"

using namespace tarsktech::overlay;

namespace
{

class OverlayLoad : public OverlayFixture
{
  protected:
    // The base overlay's data: layer 3, inherit all, speed 2, no render states, 120 x 40 at pivot 0.5,
    // clip 1, anchored at 6, screen space.
    static void Base(TokenWriter& w)
    {
        w.Int(1).Int(3).Hex(0x7FF).Float(2.0f).String("<noentclass>");
        w.Float(120.0f).Float(40.0f).Float(0.5f).Float(0.5f).Int(1).Int(1).Int(6).Int(0);
    }
};

TEST_F(OverlayLoad, TextureOverlay)
{
    TokenWriter w;
    Base(w);
    w.String("panel").Int(2).Hex(0).Int(0);            // texture, package, no material
    w.Int(254).Int(127).Int(0).Int(127).Int(4);        // colour, blend 4
    w.Float(0.0f).Float(2.0f).Float(0.0f).Float(1.0f); // left u, right u, top v, bottom v
    TokenStream stream(nullptr, w.Bytes().data(), w.Bytes().size());
    auto* o = new BehaviourTextureOverlay(Node(nullptr));
    made.push_back(o);
    o->node->AddBehaviour(o);
    o->Load(&stream);
    EXPECT_FALSE(stream.Failed());
    EXPECT_EQ(o->renderLayer, 3);
    EXPECT_EQ(o->values[OVERLAY_SPEED].value, 2.0f);
    EXPECT_EQ(o->width, 120.0f);
    EXPECT_EQ(o->clipMode, 1);
    EXPECT_EQ(o->anchored, 1u);
    EXPECT_EQ(o->anchor, 6u);
    EXPECT_EQ(o->textureHash, qkNameHash("panel"));
    EXPECT_EQ(o->texturePackage, 2u);
    EXPECT_EQ(o->blendMode, 4u);
    EXPECT_EQ(o->u1, 2.0f);
    EXPECT_FLOAT_EQ(o->values[OVERLAY_RED].value, 2.0f);
    o->UpdateColour();
    EXPECT_EQ(o->colour[0], 254);
    EXPECT_EQ(o->colour[2], 0);
}

TEST_F(OverlayLoad, FrameCountBeyondTheDataStops)
{
    TokenWriter w;
    Base(w);
    w.String("anim").Int(0).Hex(0x1234).Int(0).Int(1000000).Hex(1);
    TokenStream stream(nullptr, w.Bytes().data(), w.Bytes().size());
    auto* o = new BehaviourTextureOverlay(Node(nullptr));
    made.push_back(o);
    o->node->AddBehaviour(o);
    o->Load(&stream);
    EXPECT_EQ(stream.loadState, 2);
    EXPECT_TRUE(o->frameHashes.empty());
}

TEST_F(OverlayLoad, StringOverlay)
{
    TokenWriter w;
    Base(w);
    w.Int(128).Int(128).Int(128).Int(64).Int(0).Int(1).Int(2); // colour, blend, centred, bottom
    w.Int(1).Int(1).Int(0);                                    // wrap, fixed buffer, no shadow
    w.Float(2.0f).Int(24).Float(3.0f).Float(1.5f).Float(1.5f).Float(0.5f);
    w.String("font").Int(1).String("menus").Int(1).String("TITLE");
    w.Int(0).Int(0).Int(0).Int(127);                     // shadow colour
    w.Int(1).Int(0).Int(0);                              // shadow alpha follows, no relayout, keep buffer
    w.Int(1).Int(255).Int(255).Int(255).Int(127).Int(0); // outline with its colour
    w.Hex(0x4).Hex(0).Int(0);                            // main pass only, no material
    TokenStream stream(nullptr, w.Bytes().data(), w.Bytes().size());
    auto* s = new BehaviourStringOverlay(Node(nullptr));
    made.push_back(s);
    s->node->AddBehaviour(s);
    s->Load(&stream);
    EXPECT_FALSE(stream.Failed());
    EXPECT_EQ(stream.BytesLeft(), 0u);
    EXPECT_EQ(s->hAlign, 1u);
    EXPECT_EQ(s->vAlign, 2u);
    EXPECT_TRUE(s->flags & STRING_WRAP);
    EXPECT_TRUE(s->flags & STRING_FIXED_BUFFER);
    EXPECT_TRUE(s->flags & STRING_OUTLINE);
    EXPECT_TRUE(s->flags & STRING_SHADOW_ALPHA);
    EXPECT_EQ(s->capacity, 24);
    EXPECT_EQ(s->bufferRecords, 48); // two per character with the outline
    EXPECT_EQ(s->lineSpacing, 2.0f);
    EXPECT_EQ(s->glyphScaleX, 1.5f);
    EXPECT_EQ(s->fontHash, qkNameHash("font"));
    EXPECT_EQ(s->tableHash, qkNameHash("menus"));
    EXPECT_EQ(s->textId, qkNameHash("TITLE"));
    EXPECT_EQ(s->passMask, 4u);
    EXPECT_FLOAT_EQ(s->values[OVERLAY_ALPHA].value, 0.5f);
}

} // namespace

namespace
{
// Resource lists are read only when the loader asks; entries past three are read and dropped.
TEST_F(OverlayLoad, ResourceListsKeepThreeEntries)
{
    for (const bool withLists : {true, false})
    {
        TokenWriter w;
        Base(w);
        if (withLists)
        {
            w.Int(2).Int(5);
            w.Hex(0x11).Int(1).Hex(0x12).Int(2);
            for (uint32_t i = 0; i < 5; ++i)
                w.Hex(0x20 + i).Int(3);
        }
        w.String("after");
        TokenStream stream(nullptr, w.Bytes().data(), w.Bytes().size());
        stream.loaderFlags = withLists ? LOADER_RESOURCE_LISTS : 0;
        auto* o = new BehaviourOverlay(Node(nullptr));
        made.push_back(o);
        o->node->AddBehaviour(o);
        o->Load(&stream);
        EXPECT_FALSE(stream.Failed());
        char rest[16] = {};
        stream.ReadString(rest, sizeof rest);
        EXPECT_STREQ(rest, "after"); // every entry was read
        if (!withLists)
        {
            EXPECT_EQ(o->materialCounts[0], 0);
            continue;
        }
        EXPECT_EQ(o->materialCounts[0], 2);
        EXPECT_EQ(o->materialCounts[1], 3);
        EXPECT_EQ(o->materials[0][1].nameHash, 0x12u);
        EXPECT_EQ(o->materials[0][1].packageKey, 2u);
        EXPECT_EQ(o->materials[1][2].nameHash, 0x22u);
        // Activation makes empty materials for the missing ones; deactivation lets them go.
        o->Activate(nullptr, nullptr, nullptr);
        for (uint32_t i = 0; i < 3; ++i)
            EXPECT_NE(o->materials[1][i].material, nullptr) << i;
        o->Deactivate();
        EXPECT_EQ(o->materials[1][0].material, nullptr);
    }
}
} // namespace
