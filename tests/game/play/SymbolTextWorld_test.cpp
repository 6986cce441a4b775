// The symbol text on a small code-made world: glyph props are numbered copies of the shared glyph models,
// hung under the copy of the root prop, and go with the text; a missing glyph mesh is logged by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/core/CurrentWorlds.h"
#include "game/play/GlyphProp.h"
#include "game/play/ModelProp.h"
#include "game/play/PropContainer.h"
#include "game/play/SymbolText.h"
#include "kernel/qmMatrix34.h"
#include "support/LogCapture.h"
#include "world/BehaviourKinds.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
class SymbolTextWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        for (const char* name : {"empty_prop_at_origin", "A", "B"})
        {
            CFWorldNode* n = MakeNode(name, NODE_HAS_PROP);
            Transform* t = TakePooledTransform();
            t->SetPosition({0, 0, 0, 1});
            n->CommittedTransform() = t;
            n->LinkAsSibling(root, nullptr);
            Attach(n, name, BK_PROP);
        }
        // A box whose text node stands in front of its middle.
        CFWorldNode* box = MakeNode("Box", NODE_HAS_PROP);
        box->CommittedTransform() = Placed({0, 30, 0});
        box->LinkAsSibling(root, nullptr);
        Attach(box, "Box", BK_PROP);
        CFWorldNode* textNode = MakeNode("Box_TEXT00");
        textNode->CommittedTransform() = Placed({0, 30, -2});
        textNode->LinkAsChild(box->NodeSector(), box);
        world->BuildNodeTree();
        SetCurrentWorld(world);
    }
    void TearDown() override
    {
        SetCurrentWorld(nullptr);
        SectorWorld::TearDown();
    }
    CFWorldNode* Named(const std::string& name) { return world->FindNodeByName(name.c_str(), 0); }
    Transform* Placed(const Vec3& at)
    {
        Transform* t = TakePooledTransform();
        t->SetPosition({at.x, at.y, at.z, 1});
        return t;
    }
};

Vec3 SwtPlace(PropInterface* prop)
{
    const Transform* t = prop->GetNode()->CommittedTransform();
    return {t->position.x, t->position.y, t->position.z};
}
} // namespace

TEST_F(SymbolTextWorld, GlyphsAreCopiesUnderTheRootsCopyAndGoWithTheText)
{
    LogCapture capture;
    auto text =
        CreateSymbolText(SymbolColour(kSymbolColourBlack), TextWrapBox{}, 1.0f, TextAlignment{}, nullptr, 0);
    PropContainer* root = text->GetRoot();
    ASSERT_NE(root->GetNode(), nullptr);
    EXPECT_TRUE(root->IsCloned());
    const int32_t n = PeekPropCloneCounter();
    text->Show(); // glyphs placed under a hidden root stay hidden
    text->SetText(u"AB");
    ASSERT_EQ(text->GetGlyphCount(), 2u);
    CFWorldNode* a = Named("A_" + std::to_string(n));
    CFWorldNode* b = Named("B_" + std::to_string(n + 1));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(text->GetGlyph(0)->GetNode(), a);
    EXPECT_TRUE(CFWorldNode::IsDescendantOf(a, root->GetNode()));
    EXPECT_TRUE(CFWorldNode::IsDescendantOf(b, root->GetNode()));
    EXPECT_EQ(text->GetGlyph(1)->GetParent(), root);
    EXPECT_TRUE(a->StateFlags() & NODE_STATE_VISIBLE);
    EXPECT_EQ(LogCapture::Text().find("no glyph mesh"), std::string::npos);

    text->ClearGlyphs();
    EXPECT_EQ(Named("A_" + std::to_string(n)), nullptr);
    EXPECT_EQ(Named("B_" + std::to_string(n + 1)), nullptr);
    EXPECT_EQ(root->GetChildCount(), 0u);
    EXPECT_NE(Named("A"), nullptr) << "the shared model stays";
}

TEST_F(SymbolTextWorld, AGlyphWithoutAMeshIsAPropWithoutANodeAndOneLogLine)
{
    LogCapture capture;
    auto text =
        CreateSymbolText(SymbolColour(kSymbolColourBlack), TextWrapBox{}, 1.0f, TextAlignment{}, nullptr, 0);
    const int32_t n = PeekPropCloneCounter();
    LogCapture::Text().clear();
    text->SetText(u"AC");
    ASSERT_EQ(text->GetGlyphCount(), 2u);
    EXPECT_EQ(text->GetGlyph(1)->GetNode(), nullptr);
    EXPECT_NE(Named("A_" + std::to_string(n)), nullptr);
    EXPECT_EQ(LogCapture::Text(), "no glyph mesh C\n");
    text.reset();
    EXPECT_EQ(Named("A_" + std::to_string(n)), nullptr);
}

TEST_F(SymbolTextWorld, TheOutlineVariantTakesTheOutlinedMeshes)
{
    LogCapture capture;
    auto glyph = CreateGlyphProp(u'A', nullptr, 1, kGlyphVariantOutline);
    EXPECT_EQ(glyph->GetNode(), nullptr);
    EXPECT_EQ(LogCapture::Text(), "no glyph mesh Outline_A\n");
}

// A text hung on a box's text node stands where that node is, and the box takes it along as it moves.
TEST_F(SymbolTextWorld, ATextOnABoxsTextNodeStandsThereAndMovesWithTheBox)
{
    PropContainer box(-1, "Box", nullptr, 1);
    ASSERT_TRUE(box.IsCloned());
    auto text =
        CreateSymbolText(SymbolColour(kSymbolColourBlack), TextWrapBox{}, 1.0f, TextAlignment{}, nullptr, 0);
    ASSERT_TRUE(text->AttachToNamed(&box, "TEXT00"));
    text->SetText(u"AB");
    ASSERT_EQ(text->GetGlyphCount(), 2u);
    const float unit = text->GetUnitSize();
    const Vec3 root = SwtPlace(text->GetRoot()), a = SwtPlace(text->GetGlyph(0)), b = SwtPlace(text->GetGlyph(1));
    EXPECT_FLOAT_EQ(root.y, 30.0f);
    EXPECT_FLOAT_EQ(root.z, -2.0f);
    EXPECT_FLOAT_EQ(a.y, 30.0f);
    EXPECT_FLOAT_EQ(a.z, -2.0f);
    EXPECT_GT(b.x, a.x + unit) << "the second glyph stands a glyph's advance on";

    // The box drops by 100 and turns a quarter about z: the text keeps its place on the box.
    Matrix44 m;
    qmMatrix44Identity(m);
    m.m[0][0] = 0, m.m[0][1] = 1, m.m[1][0] = -1, m.m[1][1] = 0;
    m.m[3][1] = -100.0f;
    box.SetWorldMatrix(m);
    const Vec3 moved = SwtPlace(text->GetRoot()), am = SwtPlace(text->GetGlyph(0));
    EXPECT_NEAR(moved.x, 0.0f, 1e-4f);
    EXPECT_NEAR(moved.y, -70.0f, 1e-4f);
    EXPECT_NEAR(moved.z, -2.0f, 1e-4f);
    // Along the text's line, now turned onto the y axis.
    EXPECT_NEAR(am.x, moved.x, 1e-3f);
    EXPECT_NEAR(am.y - moved.y, a.x - root.x, 1e-3f);
}
