// The stick token base: its stick made at construction from the id, the view and the node name.
#include <gtest/gtest.h>

#include "FakeAnswerProps.h"
#include "game/play/AnswerBox.h"
#include "game/play/StickToken.h"

namespace
{
class StillToken final : public StickToken
{
  public:
    using StickToken::StickToken;
    void Update(float) override {}
    void Draw() override {}
    Vec3 Position() const { return m_position; }
    float Value() const { return m_value; }
};
} // namespace

TEST(StickToken, MakesItsStickFromTheNodeNameAndStartsBelowTheScreen)
{
    FakeAnswerPropFactory factory;
    const int32_t stickId = -1;
    StillToken token(4, 0.75f, stickId, "Stick01", nullptr, &factory);
    ASSERT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(factory.made[0]->GetName(), "Stick01");
    ASSERT_NE(token.GetStick(), nullptr);
    EXPECT_EQ(token.GetStick()->GetProp(), factory.made[0]);
    EXPECT_TRUE(token.GetStick()->IsHidden());
    EXPECT_EQ(token.GetIndex(), 4);
    EXPECT_FLOAT_EQ(token.Value(), 0.75f);
    EXPECT_FLOAT_EQ(token.Position().y, -500.0f);
}
