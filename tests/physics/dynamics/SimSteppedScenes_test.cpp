// Stepped scenes on the test world: momentum and energy through collisions, and a box at rest on another.
#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
float Length(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

void ExpectConserved(const Vec4& before, const Vec4& after, float scale, const char* what, int step)
{
    const float d = Length(qSimSub3(after, before));
    EXPECT_LE(d, 1e-4f * scale) << what << " at step " << step << ": " << after.x << " " << after.y << " "
                                << after.z;
}
} // namespace

TEST(SimSteppedScenes, HeadOnBoxesConserveMomentum)
{
    for (float e : {0.0f, 0.5f})
    {
        SimTestWorld t;
        t.restitution = e;
        // Only the velocity pass: position corrections move bodies without changing velocities.
        t.world.solverPassMask = SolverPassContacts0 << 1;
        // Off-centre so that the impact also sets the boxes turning.
        SimulationBody* a = t.AddBox(V(-1.2f, 0.3f, 0.1f), V(0.5f, 0.5f, 0.5f), 1.0f, V(3, 0, 0));
        t.AddBox(V(1.2f, 0.0f, 0.0f), V(0.5f, 0.5f, 0.5f), 2.0f, V(-1, 0.2f, 0));
        const Vec4 p0 = t.LinearMomentum();
        const Vec4 l0 = t.AngularMomentum();
        const float pScale = 5.0f, lScale = 2.0f;
        bool turned = false;
        for (int s = 0; s < 120; ++s)
        {
            t.Step(1.0f / 120.0f);
            ExpectConserved(p0, t.LinearMomentum(), pScale, "linear", s);
            ExpectConserved(l0, t.AngularMomentum(), lScale, "angular", s);
            turned = turned || t.world.contactCount > 0;
        }
        EXPECT_TRUE(turned) << "the boxes never met";
        EXPECT_LT(a->linearVelocity.x, 1.0f) << "restitution " << e;
        EXPECT_GT(Length(a->angularVelocity), 1e-3f) << "restitution " << e;
        EXPECT_GT(t.islands, 0);
    }
}

TEST(SimSteppedScenes, InelasticContactsNeverRaiseKineticEnergy)
{
    SimTestWorld t;
    t.restitution = 0.0f;
    t.AddBox(V(-1.2f, 0.3f, 0.1f), V(0.5f, 0.5f, 0.5f), 1.0f, V(3, 0, 0));
    t.AddBox(V(1.2f, 0.0f, 0.0f), V(0.5f, 0.5f, 0.5f), 2.0f, V(-1, 0.2f, 0));
    t.AddBox(V(0.0f, -2.0f, 0.0f), V(0.5f, 0.5f, 0.5f), 1.5f, V(0, 2.5f, 0));
    float previous = t.KineticEnergy();
    const float start = previous;
    for (int s = 0; s < 240; ++s)
    {
        t.Step(1.0f / 120.0f);
        const float k = t.KineticEnergy();
        EXPECT_LE(k, previous * (1.0f + 1e-5f) + 1e-6f) << "step " << s;
        previous = k;
    }
    EXPECT_LT(previous, start); // something was lost in the impacts
}

TEST(SimSteppedScenes, BoxRestsOnStaticBox)
{
    SimTestWorld t;
    t.world.gravity = {0.0f, -9.8f, 0.0f, 1.0f};
    t.AddBox(V(0, -0.5f, 0), V(2, 0.5f, 2), 0.0f);
    // Starts slightly sunk: the position pass lifts it, the force pass holds it.
    SimulationBody* box = t.AddBox(V(0, 0.495f, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    for (int s = 0; s < 600; ++s)
    {
        t.Step(1.0f / 120.0f);
        ASSERT_NEAR(box->position.y, 0.5f, 0.01f) << "step " << s;
    }
    EXPECT_NEAR(box->linearVelocity.y, 0.0f, 0.01f);
}

TEST(SimSteppedScenes, DroppedBoxComesToRest)
{
    SimTestWorld t;
    t.world.gravity = {0.0f, -9.8f, 0.0f, 1.0f};
    t.world.stepFlags |= SimStepRestTiming;
    t.AddBox(V(0, -0.5f, 0), V(4, 0.5f, 4), 0.0f);
    SimulationBody* box = t.AddBox(V(0, 1.0f, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
    int restedAt = -1;
    float lowest = 1.0f;
    for (int s = 0; s < 360 && restedAt < 0; ++s)
    {
        t.Step(1.0f / 120.0f);
        lowest = std::min(lowest, box->position.y);
        if (box->state & BodyResting)
            restedAt = s;
    }
    ASSERT_GE(restedAt, 0) << "never came to rest";
    // It falls for about 0.32 s, then settles within the rest time.
    EXPECT_LT(float(restedAt) / 120.0f, 0.32f + t.world.restTime + 0.5f);
    EXPECT_GT(lowest, 0.5f - 0.1f); // sank no deeper than one step of the fall
    EXPECT_NEAR(box->position.y, 0.5f, 0.01f);
}

TEST(SimSteppedScenes, BounceHeightsFollowRestitution)
{
    for (float e : {0.0f, 1.0f})
    {
        SimTestWorld t;
        t.restitution = e;
        t.world.gravity = {0.0f, -9.8f, 0.0f, 1.0f};
        t.AddBox(V(0, -0.5f, 0), V(4, 0.5f, 4), 0.0f);
        SimulationBody* box = t.AddBox(V(0, 1.5f, 0), V(0.5f, 0.5f, 0.5f), 1.0f);
        std::vector<float> peaks;
        float previousVy = 0.0f;
        float maxRebound = 0.0f;
        for (int s = 0; s < 120 * 6 && peaks.size() < 5; ++s)
        {
            t.Step(1.0f / 120.0f);
            const float vy = box->linearVelocity.y;
            maxRebound = std::max(maxRebound, vy);
            if (previousVy > 0.0f && vy <= 0.0f)
                peaks.push_back(box->position.y);
            previousVy = vy;
        }
        if (e == 0.0f)
        {
            EXPECT_LT(maxRebound, 0.05f) << "restitution 0 rebounded";
            for (float p : peaks)
                EXPECT_LT(p, 0.51f) << "restitution 0 left the ground";
        }
        else
        {
            // The first impact lands up to one step's fall inside the ground and the position pass lifts it
            // out (a few percent of height); from then on every bounce keeps its height within 2%.
            ASSERT_EQ(peaks.size(), 5u);
            EXPECT_NEAR(peaks[0] - 0.5f, 1.0f, 0.05f);
            const float second = peaks[1] - 0.5f;
            EXPECT_NEAR(second, 1.0f, 0.05f);
            for (size_t i = 1; i < peaks.size(); ++i)
                EXPECT_NEAR(peaks[i] - 0.5f, second, 0.02f * second) << "bounce " << i;
        }
    }
}
