// 3D buttons on a code-made page: the prop hung under the page's node, closed until opened, the hit test
// between the projected corner nodes in either order and on a letter-boxed view, the screen position, the
// press cue, and a button without corners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WidgetTestDoubles.h"
#include "game/audio/GameAudioHolder.h"
#include "game/play/Button3D.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/GameEventQueue.h"
#include "game/play/ModelProp.h"
#include "game/play/PropContainer.h"
#include "game/play/ScreenView.h"
#include "game/play/SoundPlayer.h"
#include "game/play/SymbolText.h"
#include "game/play/TextLabel.h"
#include "support/LogCapture.h"
#include "world/BehaviourKinds.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
// Projects world (x, y) to the view's pixels (x, y) from its origin on the display: a 1024 x 576 view
// letter-boxed on a 1024 x 768 display starts 96 pixels down.
class B3View : public ScreenViewBase
{
  public:
    // The view is always 1024 x 576; only its origin on the display changes.
    B3View(uint32_t x, uint32_t y) : ScreenViewBase(x, y, 1024, 576) {}
    // Adding the origin shifts every point, so an origin y of 96 puts world y 60 at display pixel
    // 156.
    void ProjectToPixels(Vec3* out, const Vec3& p) override
    {
        *out = {float(GetX()) + p.x, float(GetY()) + p.y, p.z};
    }
    int32_t GetKind() const override { return -1; }
    void BeginDraw() override {}
    void EndDraw() override {}
    void Update() override {}
    float GetViewAngle() const override { return kPropUnset; }
};

class Button3DPage : public SectorWorld
{
  protected:
    // The base set-up runs first; the node tree is built only after all nodes are placed, then the
    // world is made current and audio is registered to record cue numbers into `cues`.
    void SetUp() override
    {
        SectorWorld::SetUp();
        // The page "Page" with its answer node; the button "Btn" at (150, 60) with corners (100, 50) and
        // (200, 80); "Btn2" with them the other way round; "Bare" without corners.
        CFWorldNode* page = Placed("Page", nullptr, {0, 0, 0, 1});
        // The page's three answer nodes are where buttons hang, picked by a record's second name.
        Placed("Answer_A", page, {0, 0, 0, 1});
        Placed("Answer_B", page, {0, 0, 0, 1});
        Placed("Answer_C", page, {0, 0, 0, 1});
        CFWorldNode* btn = Placed("Btn", nullptr, {150, 60, 0, 1});
        Placed("Btn_TL", btn, {100, 50, 0, 1});
        Placed("Btn_BR", btn, {200, 80, 0, 1});
        CFWorldNode* swapped = Placed("Btn2", nullptr, {150, 60, 0, 1});
        Placed("Btn2_TL", swapped, {200, 80, 0, 1});
        Placed("Btn2_BR", swapped, {100, 50, 0, 1});
        // The bare node has no _TL or _BR children, for the button without corners.
        Placed("Bare", nullptr, {0, 0, 0, 1});
        // The label's root and its one glyph model, shared models as the glyph factory expects.
        for (const char* name : {"empty_prop_at_origin", "A"})
            Attach(Placed(name, nullptr, {0, 0, 0, 1}, NODE_HAS_PROP), name, BK_PROP);
        world->BuildNodeTree();
        SetCurrentWorld(world);
        RegisterGameAudio(new WtCueAudio(&cues));
    }
    // Music and audio go before the world is cleared, the reverse of the set-up order.
    void TearDown() override
    {
        DestroyGameMusicPlayer();
        DestroyGameAudio();
        SetCurrentWorld(nullptr);
        SectorWorld::TearDown();
    }
    // Each node gets a pooled transform at `at` and is linked under its parent, or as a top-level
    // sibling when there is none.
    CFWorldNode* Placed(const char* name, CFWorldNode* parent, const Vec4& at, uint32_t features = 0)
    {
        CFWorldNode* n = MakeNode(name, features);
        Transform* t = TakePooledTransform();
        t->SetPosition(at);
        n->CommittedTransform() = t;
        if (parent)
            n->LinkAsChild(root, parent);
        else
            n->LinkAsSibling(root, nullptr);
        return n;
    }

    std::vector<int32_t> cues;
};
} // namespace

TEST_F(Button3DPage, ANewButtonHangsUnderItsNodeClosedAndHidden)
{
    B3View view(0, 96);
    PropContainer page(-1, "Page", &view, 0);
    Button3D button(NamedStringRecord(4, "Btn", "Answer_B"), &page, &view);
    EXPECT_EQ(page.GetChildCount(), 1u);
    CFWorldNode* node = button.GetProp()->GetNode();
    ASSERT_NE(node, nullptr);
    // The button's node hangs under Answer_B, the node named in the record, not under the page
    // node.
    EXPECT_EQ(CFWorldNode::FromLink(node->Parent()), world->FindNodeByName("Answer_B", 0));
    EXPECT_TRUE(button.IsClosed());
    EXPECT_FALSE(button.IsInteractive());
    EXPECT_TRUE(button.GetProp()->IsHidden());
    // The press sound is cue 56, the one heard on a click in a later test.
    EXPECT_EQ(button.GetPressSound(), 56);
    EXPECT_EQ(button.GetDescription().GetStateName(1), "Active");

    // Opening shows the prop and makes it interactive; closing hides it again.
    button.Open();
    EXPECT_FALSE(button.GetProp()->IsHidden());
    EXPECT_TRUE(button.IsInteractive());
    button.Close();
    EXPECT_TRUE(button.GetProp()->IsHidden());
}

TEST_F(Button3DPage, TheHitTestIsTheProjectedCornersRectangleInDisplayPixels)
{
    struct Case
    {
        const char* model;
        uint32_t originY;
        WidgetPointer p;
        bool inside;
    } cases[] = {
        {"Btn", 0, {150, 60}, true},   {"Btn", 0, {100, 50}, true},    {"Btn", 0, {200, 80}, true},
        {"Btn", 0, {99, 60}, false},   {"Btn", 0, {201, 60}, false},   {"Btn", 0, {150, 49}, false},
        {"Btn", 0, {150, 81}, false},  {"Btn2", 0, {150, 60}, true},   {"Btn2", 0, {100, 80}, true},
        {"Btn2", 0, {99, 60}, false},  {"Btn", 96, {150, 156}, true},  {"Btn", 96, {150, 60}, false},
        {"Btn", 96, {200, 176}, true}, {"Btn", 96, {200, 177}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.model) + " view at y " + std::to_string(c.originY) + ", pointer " +
                     std::to_string(c.p.x) + ", " + std::to_string(c.p.y));
        B3View view(0, c.originY);
        PropContainer page(-1, "Page", &view, 0);
        Button3D button(NamedStringRecord(-1, c.model, "Answer_A"), &page, &view);
        EXPECT_EQ(button.Contains(c.p), c.inside);
    }
}

TEST_F(Button3DPage, TheScreenPositionIsThePropsPositionProjectedAndTruncated)
{
    B3View view(0, 96);
    PropContainer page(-1, "Page", &view, 0);
    Button3D button(NamedStringRecord(-1, "Btn", "Answer_A"), &page, &view);
    Vec3 world;
    button.GetProp()->GetWorldPosition(&world);
    int16_t x = 0, y = 0;
    button.GetScreenPosition(&x, &y);
    // The projected x is cut to int16, not rounded; y gains the view's 96-pixel origin before
    // truncation.
    EXPECT_EQ(x, int16_t(world.x));
    EXPECT_EQ(y, int16_t(96.0f + world.y));
}

TEST_F(Button3DPage, AClickPostsTheEventAndPlaysCue56AndAHoverCue55)
{
    B3View view(0, 0);
    PropContainer page(-1, "Page", &view, 0);
    Button3D button(NamedStringRecord(-1, "Btn", "Answer_A"), &page, &view);
    GameEventQueue queue;
    const SequenceId id;
    button.SetEventSet(&queue);
    button.SetEventId(id);
    button.Open();
    const WidgetPointer at = {150, 60};
    // The move over the button plays the hover cue 55 before the release plays the press cue 56,
    // and the release raises the event id in the queue.
    button.OnPointerMove(at);
    button.Arm(at);
    button.OnPointerPress(at);
    button.OnPointerRelease(at);
    EXPECT_TRUE(queue.IsRaised(id));
    EXPECT_EQ(cues, (std::vector<int32_t>{55, 56}));
    EXPECT_TRUE(button.IsActivated());
}

TEST_F(Button3DPage, AButtonWithoutCornersIsNeverHitAndSaysSoOnce)
{
    LogCapture capture;
    B3View view(0, 0);
    PropContainer page(-1, "Page", &view, 0);
    Button3D button(NamedStringRecord(-1, "Bare", "Answer_C"), &page, &view);
    button.Open();
    // Earlier log lines are dropped so only these calls count; two hit tests and a move must log
    // the missing corners exactly once.
    capture.Text().clear();
    EXPECT_FALSE(button.Contains({0, 0}));
    EXPECT_FALSE(button.Contains({0, 0}));
    button.OnPointerMove({0, 0});
    const std::string& text = capture.Text();
    const std::string line = "Button3D: Bare has no corner nodes";
    const size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "once";
    EXPECT_FALSE(button.IsHovered());
}

TEST_F(Button3DPage, ALabelIsHiddenUntilItsButtonOpensAndTakesTheButtonsMatrix)
{
    B3View view(0, 0);
    PropContainer page(-1, "Page", &view, 0);
    Button3D button(NamedStringRecord(-1, "Btn", "Answer_A"), &page, &view);
    // The label has one glyph for "A", black, and starts hidden.
    auto* label = new TextLabel(u"A", 1.0f, &view);
    ASSERT_NE(label->GetText(), nullptr);
    EXPECT_EQ(label->GetText()->GetText(), u"A");
    ASSERT_EQ(label->GetText()->GetGlyphCount(), 1u);
    EXPECT_TRUE(label->GetText()->AreGlyphsHidden()) << "hidden from the start";
    EXPECT_EQ(label->GetText()->GetTint().r, SymbolColour(kSymbolColourBlack).r);

    // Once the button is its listener the label's root takes the button's translation, yet stays
    // hidden while the button is closed.
    button.SetListener(label);
    Matrix44 buttonMatrix, labelMatrix;
    button.GetProp()->GetLocalMatrix(&buttonMatrix);
    label->GetText()->GetRoot()->GetWorldMatrix(&labelMatrix);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(labelMatrix.m[3][i], buttonMatrix.m[3][i], 1e-4f) << i;
    EXPECT_TRUE(label->GetText()->AreGlyphsHidden()) << "the closed button keeps it hidden";
    EXPECT_TRUE(button.GetProp()->IsHidden());

    // Opening and closing the button shows and hides the label's glyphs with it.
    button.Open();
    EXPECT_FALSE(label->GetText()->AreGlyphsHidden());
    button.Close();
    EXPECT_TRUE(label->GetText()->AreGlyphsHidden());
}
