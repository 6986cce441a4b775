// Scenes through contacts stepped by the world's own fixed-step pipeline at 1/120 s, scale 1: a box dropped
// on a plane comes to rest on it, and two spheres meeting head-on keep their momentum.
#include "SimStepWorld.h"

#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationStep.h"

#include <cmath>
#include <deque>

namespace
{
constexpr float kStep = 1.0f / 120.0f;
// The solver profile that answers impacts (solver pass mask bit 0x100) beside the contact pre- and post-pass.
constexpr int kImpactProfile = 3;
// The profile that answers impacts alone: a contact is answered once, by its impact.
constexpr int kImpactOnlyProfile = 5;
// The profile that answers contacts only through the solver's force and velocity passes.
constexpr int kSolverProfile = 4;

class SimContactScenes : public SimStepWorld
{
  protected:
    void Scaled(int profile, uint32_t createFlags = 0)
    {
        ASSERT_NE(Make(createFlags, 256, 8), nullptr);
        qSimulationSetScale(world, profile, 1.0f, 1.0f, kStep);
    }

    SimulationBody* Add(int type, void* data, const Vec4& p, float mass, int material = 0)
    {
        CollisionGeometry& g = geometries_.emplace_back();
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        qCollisionGeometryInit(&g, type, data, mass, 0, 0, nullptr);
        qCollisionGeometryComputeRadius(&g);
        if (mass > 0.0f)
            qCollisionGeometryComputeInertia(&g);
        const Quaternion q = qmIdentityQuat;
        SimulationBody* b =
            qBodyCreate(nullptr, &g, &q, &p, mass > 0.0f ? BodyDynamic : 0u, material, 0, nullptr);
        qSimulationAddBody(world, b, qCollisionNodeInvalid());
        owned_.push_back(b);
        return b;
    }

    SimulationBody* Plane() { return Add(ShapePlane, &plane_, {0, 0, 0, 1}, 0.0f); }

    SimulationBody* Box(const Vec4& p, float half)
    {
        boxes_.push_back({{0, 0, 0, 1}, qmIdentityQuat, {half, half, half}});
        return Add(ShapeOrientedBox, &boxes_.back(), p, 1.0f);
    }

    SimulationBody* Ball(const Vec4& p, float mass, float r, int material)
    {
        balls_.push_back({{0, 0, 0, 1}, r});
        return Add(ShapeSphere, &balls_.back(), p, mass, material);
    }

    void TearDown() override
    {
        for (SimulationBody* b : owned_)
            qBodyDestroy(b);
        owned_.clear();
        SimStepWorld::TearDown();
    }

  private:
    ShapePlaneData plane_ = {0, 1, 0, 0};
    std::deque<ShapeOrientedBoxData> boxes_;
    std::deque<ShapeSphereData> balls_;
    std::deque<CollisionGeometry> geometries_;
    std::vector<SimulationBody*> owned_;
};

float TiltOf(const Quaternion& q)
{
    return std::sqrt(q.x * q.x + q.z * q.z);
}
} // namespace

class SimContactProfiles : public SimContactScenes, public testing::WithParamInterface<int>
{
};
INSTANTIATE_TEST_SUITE_P(Profiles, SimContactProfiles, testing::Values(0, kImpactProfile));

TEST_P(SimContactProfiles, DroppedBoxRestsOnAPlane)
{
    {
        const int profile = GetParam();
        Scaled(profile);
        Plane();
        SimulationBody* box = Box({0, 2, 0, 1}, 0.5f);
        int gathered = 0, asleepAt = -1;
        float lowest = 2.0f;
        for (int s = 0; s < 360; ++s)
        {
            qSimulationStep(world, kStep, -1, 0);
            gathered += world->contactSlotCount;
            lowest = std::min(lowest, box->position.y);
            if (asleepAt < 0 && (box->state & BodyAsleep))
                asleepAt = s;
        }
        // The step gathers the pair and answers it: the box never passes through the plane.
        EXPECT_GT(gathered, 0);
        EXPECT_GT(lowest, 0.5f - 0.05f);
        if (profile == kImpactProfile)
        {
            ASSERT_GE(asleepAt, 0) << "still awake after 3 s";
            EXPECT_NEAR(box->position.y, 0.5f, 0.02f);
            EXPECT_LT(TiltOf(box->orientation), 0.01f); // under about a degree
            EXPECT_NEAR(box->position.x, 0.0f, 0.01f);
            EXPECT_NEAR(box->position.z, 0.0f, 0.01f);
        }
    }
}

class SimContactMaterials : public SimContactScenes, public testing::WithParamInterface<int>
{
};
INSTANTIATE_TEST_SUITE_P(Materials, SimContactMaterials, testing::Values(0, 10));

TEST_P(SimContactMaterials, HeadOnSpheresKeepTheirMomentum)
{
    {
        // Material 10 has restitution 1.
        const struct
        {
            int material;
            bool elastic;
        } c = {GetParam(), GetParam() == 10};
        Scaled(kImpactOnlyProfile, SimCreateNeverSleep);
        qSimulationSetGravity(world, {0, 0, 0, 1});
        world->stepFlags |= 0x200u; // no drag
        SimulationBody* a = Ball({-1, 0, 0, 1}, 1.0f, 0.25f, c.material);
        SimulationBody* b = Ball({1, 0, 0, 1}, 3.0f, 0.25f, c.material);
        a->linearVelocity = {2, 0, 0, 1};
        b->linearVelocity = {-1, 0, 0, 1};
        const float energy0 = 0.5f * 1.0f * 4.0f + 0.5f * 3.0f * 1.0f;
        int gathered = 0;
        for (int s = 0; s < 120; ++s)
        {
            qSimulationStep(world, kStep, -1, 0);
            gathered += world->contactSlotCount;
            const float p = a->linearVelocity.x + 3.0f * b->linearVelocity.x;
            ASSERT_NEAR(p, -1.0f, 1e-4f) << "step " << s;
        }
        EXPECT_GT(gathered, 0);
        // They met and parted: A no longer moves towards B at its first speed.
        EXPECT_LT(a->linearVelocity.x, 2.0f - 0.5f);
        EXPECT_LT(a->position.x + 0.25f, b->position.x - 0.25f + 0.01f);
        if (c.elastic)
        {
            const float energy = 0.5f * qSimDot3(a->linearVelocity, a->linearVelocity) +
                                 1.5f * qSimDot3(b->linearVelocity, b->linearVelocity);
            EXPECT_NEAR(energy, energy0, 0.02f * energy0);
        }
    }
}

TEST_F(SimContactScenes, SolverPassesStopAHeadOnPairWhenTheWorldHasRows)
{
    // The velocity pass has no restitution: the pair ends moving together, never through each other.
    Scaled(kSolverProfile, SimCreateNeverSleep | SimCreateDeriveMatrix);
    ASSERT_GT(world->rowCapacity, 0);
    qSimulationSetGravity(world, {0, 0, 0, 1});
    SimulationBody* a = Ball({-1, 0, 0, 1}, 1.0f, 0.25f, 0);
    SimulationBody* b = Ball({1, 0, 0, 1}, 3.0f, 0.25f, 0);
    a->linearVelocity = {2, 0, 0, 1};
    b->linearVelocity = {-1, 0, 0, 1};
    for (int s = 0; s < 120; ++s)
    {
        qSimulationStep(world, kStep, -1, 0);
        ASSERT_LT(a->position.x, b->position.x - 0.25f) << "step " << s;
        ASSERT_NEAR(a->linearVelocity.x + 3.0f * b->linearVelocity.x, -1.0f, 1e-4f) << "step " << s;
    }
    EXPECT_NEAR(a->linearVelocity.x, -0.25f, 1e-3f);
    EXPECT_NEAR(b->linearVelocity.x, -0.25f, 1e-3f);
}

TEST_F(SimContactScenes, VelocityCorrectionOfTheWorldLayerTakesFromAAndGivesToB)
{
    Scaled(0, SimCreateNeverSleep);
    SimulationBody* a = Ball({-1, 0, 0, 1}, 1.0f, 0.25f, 0);
    SimulationBody* b = Ball({1, 0, 0, 1}, 3.0f, 0.25f, 0);
    struct Case
    {
        float factor;
        float limit;
        float relativeAfter; // A's velocity along x relative to B's
    };
    // Factor 1 removes the relative velocity along the vector, 0.5 half of it; a limit caps the impulse.
    const Case cases[] = {{1.0f, -1.0f, 0.0f}, {0.5f, -1.0f, 1.5f}, {1.0f, 0.75f, 2.0f}};
    for (const Case& c : cases)
    {
        a->linearVelocity = {2, 0, 0, 1};
        b->linearVelocity = {-1, 0, 0, 1};
        a->angularVelocity = b->angularVelocity = {0, 0, 0, 1};
        const Vec4 relative = {3, 0, 0, 1};
        qSimulationCorrectVelocityAtPoint(world, a, b, {0, 0, 0, 1}, c.factor, &relative, c.limit, 0);
        EXPECT_NEAR(a->linearVelocity.x - b->linearVelocity.x, c.relativeAfter, 1e-5f) << c.factor;
        EXPECT_NEAR(a->linearVelocity.x + 3.0f * b->linearVelocity.x, -1.0f, 1e-5f) << c.factor;
    }
}

namespace
{
// A world with one material of its own: the contact between two bodies of it multiplies its restitution
// by itself.
class SimRestitution : public SimContactScenes
{
  protected:
    void MadeWith(int profile, float restitution)
    {
        material_ = {restitution, 0.0f, 0.0f, 1.0f, 1.0f};
        // The creation flags every korvo world gets (solver rows derived, one row a contact), never sleeping.
        world = qSimulationCreate(nullptr, 256, 0x40Cu | SimCreateNeverSleep, &material_, 1, 0, 8, 0, -1, 0);
        ASSERT_NE(world, nullptr);
        qSimulationSetScale(world, profile, 1.0f, 1.0f, kStep);
    }

  private:
    SimMaterial material_{};
};
} // namespace

// Two spheres of 1 and 3 kg meet head-on at 2 and -1 m/s (3.5 J) in a world whose one material has
// restitution 1, then 0, under every preset; momentum holds in all. The presets that answer impacts (pass
// mask bit 0x100: 2, 3, 5) answer the world's material: with restitution 1 the energy is kept, with 0 the
// pair parts at most at the row's speed. Presets 0, 1 and 4 answer contacts only through the contact pre-pass
// or the solver, whose numbers know no restitution: the material makes no difference there.
TEST_F(SimRestitution, HeadOnSpheresAnswerTheWorldsMaterialUnderEveryPreset)
{
    struct Case
    {
        int profile;
        bool impacts;      // the preset answers impacts with the material
        float mostKept;    // the most of the energy kept with restitution 1
        float mostParting; // the fastest the pair parts with restitution 0 (m/s)
        float deepest;     // the deepest the spheres ever overlap
    };
    // Presets 2 and 3 also push the overlap found at the end of the impact's step apart through the contact
    // pre-pass, which leaves a pair already parting faster than its push alone: 0.13 m/s parting with 0.
    const Case cases[] = {{0, false, 0.1f, 0.8f, 0.035f},  {1, false, 0.1f, 0.8f, 0.035f},
                          {2, true, 1.01f, 0.13f, 0.03f},  {3, true, 1.01f, 0.13f, 0.03f},
                          {4, false, 0.04f, 0.01f, 0.13f}, {5, true, 1.01f, 0.01f, 0.03f}};
    for (const Case& c : cases)
    {
        float kept[2] = {0, 0}, parting[2] = {0, 0};
        for (int elastic = 0; elastic < 2; ++elastic)
        {
            SCOPED_TRACE(testing::Message() << "preset " << c.profile << " restitution " << elastic);
            MadeWith(c.profile, float(elastic));
            qSimulationSetGravity(world, {0, 0, 0, 1});
            world->stepFlags |= 0x200u; // no drag
            SimulationBody* a = Ball({-1, 0, 0, 1}, 1.0f, 0.25f, 0);
            SimulationBody* b = Ball({1, 0, 0, 1}, 3.0f, 0.25f, 0);
            a->linearVelocity = {2, 0, 0, 1};
            b->linearVelocity = {-1, 0, 0, 1};
            float deepest = 0.0f;
            for (int s = 0; s < 120; ++s)
            {
                qSimulationStep(world, kStep, -1, 0);
                ASSERT_NEAR(a->linearVelocity.x + 3.0f * b->linearVelocity.x, -1.0f, 1e-3f) << "step " << s;
                deepest = std::max(deepest, 0.5f - (b->position.x - a->position.x));
            }
            kept[elastic] = (0.5f * qSimDot3(a->linearVelocity, a->linearVelocity) +
                             1.5f * qSimDot3(b->linearVelocity, b->linearVelocity)) /
                            3.5f;
            parting[elastic] = b->linearVelocity.x - a->linearVelocity.x;
            EXPECT_LT(a->position.x, b->position.x); // never through each other
            EXPECT_LE(deepest, c.deepest);
            for (SimulationBody* x : {a, b})
                qSimulationRemoveBody(world, x);
            qSimulationDestroy(world);
            world = nullptr;
        }
        SCOPED_TRACE(testing::Message() << "preset " << c.profile);
        EXPECT_LE(kept[1], c.mostKept);
        EXPECT_GE(parting[0], -1e-3f);
        EXPECT_LE(parting[0], c.mostParting);
        if (c.impacts)
        {
            EXPECT_GE(kept[1], 0.97f);
        }
        else
        {
            EXPECT_NEAR(kept[1], kept[0], 1e-4f);
        }
    }
}
