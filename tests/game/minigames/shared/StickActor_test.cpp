// The actor on a stick: where it starts, how its stick is placed and where a model hangs on it.
#include <gtest/gtest.h>

#include "../../play/FakeAnswerProps.h"
#include "game/minigames/shared/StickActor.h"
#include "game/play/AnswerBox.h"

namespace
{
class StillActor : public StickActor
{
  public:
    StillActor(AnswerPropFactory* factory) : StickActor(3, 1.5f, -1, "Stick01", nullptr, factory) {}
    void Update(float dt) override { m_time += dt; }
    void Draw() override { ApplyStickTransform(0.0f); }
    void Tilt(float roll, float turn)
    {
        m_roll = roll;
        m_turn = turn;
    }
};
} // namespace

TEST(StickActor, StartsInStateZeroBelowTheSceneWithItsOwnStick)
{
    FakeAnswerPropFactory factory;
    StillActor actor(&factory);
    EXPECT_EQ(actor.GetState(), 0);
    EXPECT_FLOAT_EQ(actor.GetStateStartTime(), 1.5f);
    EXPECT_FLOAT_EQ(actor.GetTime(), 0.0f);
    EXPECT_FLOAT_EQ(actor.GetPosition().y, -500.0f);
    EXPECT_EQ(actor.GetIndex(), 3);
    ASSERT_NE(actor.GetStick(), nullptr);
    ASSERT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(factory.made[0]->GetName(), std::string("Stick01"));
    // A new state begins at the actor's own time.
    actor.Update(0.25f);
    actor.SetState(4);
    EXPECT_EQ(actor.GetState(), 4);
    EXPECT_FLOAT_EQ(actor.GetStateStartTime(), 0.25f);
}

TEST(StickActor, TheStickIsRolledAboutZThenTurnedAboutYAtThePositionMovedByTheOffset)
{
    FakeAnswerPropFactory factory;
    StillActor actor(&factory);
    actor.SetPosition({10.0f, 20.0f, 30.0f});
    actor.Tilt(90.0f, 0.0f);
    actor.ApplyStickTransform(-30.0f);
    Matrix44 m;
    actor.GetStick()->GetNodeTransform(&m, -1);
    EXPECT_FLOAT_EQ(m.m[3][0], -20.0f);
    EXPECT_FLOAT_EQ(m.m[3][1], 20.0f);
    EXPECT_FLOAT_EQ(m.m[3][2], 30.0f);
    // Rolled a quarter turn: x goes to y.
    EXPECT_NEAR(m.m[0][0], 0.0f, 1e-6f);
    EXPECT_NEAR(m.m[0][1], 1.0f, 1e-6f);

    actor.Tilt(0.0f, 90.0f);
    actor.ApplyStickTransform(0.0f);
    actor.GetStick()->GetNodeTransform(&m, -1);
    // Turned a quarter turn about y: z goes to x.
    EXPECT_NEAR(m.m[2][0], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
}

TEST(StickActor, AModelHangsAtTheSticksFirstPropNode)
{
    FakeAnswerPropFactory factory;
    StillActor actor(&factory);
    FakeAnswerProp model("HTHARE", {});
    EXPECT_TRUE(actor.AttachToStick(&model));
    ASSERT_EQ(factory.attachments.size(), 1u);
    EXPECT_EQ(factory.attachments[0].parent, actor.GetStick()->GetProp());
    // "PROP00" is the fake's sixth node name: id 105.
    EXPECT_EQ(factory.attachments[0].nodeId, 105);
    EXPECT_FALSE(actor.AttachToStick(nullptr));
    model.SetParent(nullptr);
}
