// The everyday scenes under every solver preset, in the world every korvo simulation gets (creation flags
// 0x40C, 16 contacts), stepped at 1/120 s, scale 1: stacks that stand, a box that rests,
// head-on spheres that answer their material, and a ball-joint and a hinge pendulum that keep their energy.
#include "SimStepWorld.h"

#include "support/LogCapture.h"
#include "physics/dynamics/SimTunables.h"
#include "physics/dynamics/qJoint.h"
#include "physics/dynamics/qSimVector.h"
#include "physics/dynamics/qSimulationJoints.h"
#include "physics/dynamics/qSimulationStep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <vector>

namespace
{
constexpr float kSqStep = 1.0f / 120.0f;
// The creation flags of every korvo world: rows derived, one row a contact, and its 16 contacts.
constexpr uint32_t kSqKorvoFlags = 0x40Cu;
constexpr int kSqKorvoContacts = 16;

float SqTilt(const Quaternion& q)
{
    return std::sqrt(q.x * q.x + q.z * q.z);
}

class SimQuality : public SimStepWorld
{
  protected:
    void Made(int preset, int contacts, uint32_t createFlags = kSqKorvoFlags,
              SimMaterial* materials = nullptr, int materialCount = 0)
    {
        world = qSimulationCreate(nullptr, contacts, createFlags, materials, materialCount, 0, 8, 0, -1, 0);
        ASSERT_NE(world, nullptr);
        qSimulationSetScale(world, preset, 1.0f, 1.0f, kSqStep);
    }

    void Unmade()
    {
        for (JointRow* j : joints_)
        {
            qSimulationRemoveJoint(world, j);
            qJointDestroy(j);
        }
        joints_.clear();
        // All out of the world before any is freed: removing a body clears contacts that name the others.
        for (SimulationBody* b : owned_)
            qSimulationRemoveBody(world, b);
        for (SimulationBody* b : owned_)
            qBodyDestroy(b);
        owned_.clear();
        if (world)
            qSimulationDestroy(world);
        world = nullptr;
    }

    void TearDown() override
    {
        Unmade();
        SimStepWorld::TearDown();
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

    // The floor: a plane through the origin, or a static box whose top face is at y = 0.
    void Floor(bool box)
    {
        if (!box)
        {
            Add(ShapePlane, &plane_, {0, 0, 0, 1}, 0.0f);
            return;
        }
        boxes_.push_back({{0, 0, 0, 1}, qmIdentityQuat, {5.0f, 0.5f, 5.0f}});
        Add(ShapeOrientedBox, &boxes_.back(), {0, -0.5f, 0, 1}, 0.0f);
    }

    SimulationBody* Box(const Vec4& p, float half = 0.5f)
    {
        boxes_.push_back({{0, 0, 0, 1}, qmIdentityQuat, {half, half, half}});
        return Add(ShapeOrientedBox, &boxes_.back(), p, 1.0f);
    }

    SimulationBody* Ball(const Vec4& p, float mass, float r, int material = 0)
    {
        balls_.push_back({{0, 0, 0, 1}, r});
        return Add(ShapeSphere, &balls_.back(), p, mass, material);
    }

    JointRow* Joint(JointRow* j)
    {
        qSimulationAddJoint(world, j, 1);
        joints_.push_back(j);
        return j;
    }

  private:
    ShapePlaneData plane_ = {0, 1, 0, 0};
    std::deque<ShapeOrientedBoxData> boxes_;
    std::deque<ShapeSphereData> balls_;
    std::deque<CollisionGeometry> geometries_;
    std::vector<SimulationBody*> owned_;
    std::vector<JointRow*> joints_;
};

// Steps a world for n fixed steps and gives the largest distance of any box from its place, and the
// deepest any box went below it.
float SqWorstDrift(SimulationWorld* w, const std::vector<SimulationBody*>& boxes,
                   const std::vector<Vec4>& places, int steps, float* sink = nullptr)
{
    float worst = 0.0f, deepest = 0.0f;
    for (int s = 0; s < steps; ++s)
    {
        qSimulationStep(w, kSqStep, -1, 0);
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const Vec4 d = qSimSub3(boxes[i]->position, places[i]);
            worst = std::max(worst, std::sqrt(qSimDot3(d, d)));
            deepest = std::max(deepest, -d.y);
        }
    }
    if (sink)
        *sink = deepest;
    return worst;
}

// The period of a swing of amplitude a (radians) over the small-swing period: 1 + a^2/16 + 11 a^4/3072.
double SqAmplitudeFactor(double a)
{
    return 1.0 + a * a / 16.0 + 11.0 * a * a * a * a / 3072.0;
}
} // namespace

// Five and ten boxes of half extent 0.5 placed touching on a plane and on a static box floor, stepped 10 s.
// Presets 0 and 1 hold contacts only by the pre-pass's depth spring: the solver constant 2000 times the
// depth curve's first slope 0.3, 600 per metre for each kilogram held, so a box sinks 1.6 cm under each
// box's weight it carries, and a stack stood upright sinks into itself and out through its floor: their
// box pairs keep the pair test's one point, the boxes lean and fall, and lying side by side on the plane
// five of them touch at more points than 16 contacts hold. Preset 4 leaves shallow contacts (depth at most
// 0.1) out of its solver passes and recovers depth only past 2.0, so each contact sinks about 0.11 before it
// holds. Those rows check only that no box passes through the floor. Under presets 2, 3 and 5 a box pair
// meeting face to face stands on the face's outline (four points, in arrays of 64 and more), and bounds that
// only touch pair: the strict bounds test once found each layer only after it had fallen into the one
// below, and the top of ten ended 31 mm low. Each pair's ring of contacts used to be kept twice over until
// the next check, so five boxes on 16 contacts lost the ones they stood on and were thrown out (179 m).
// The stack's first step of falling leaves its boxes a rounding apart (2.5e-7), which the pair test finds
// apart: they now touch, and every touching pair is relaxed with the bottom box's impact, where once each box
// above the second fell on for a step per box beneath it (the top of five 2.0 mm, of ten 9.2 mm; now 1.1 and
// 5.4). The ten end a few millimetres high (up to 6.6 under preset 5), held apart by the step-late hold.
//
// The rows of presets 0, 1 and 4 fail on their own numbers (10 s; most any box leaves its place / deepest
// it sinks): preset 0 and 1, five on a plane 6.8 m / 4.0 m (the stack falls and a box is thrown), five on
// a box 0.46 m / 0.46 m, ten on a plane 16.4 m / 9.0 m, ten on a box 2.27 m / 2.27 m; preset 4, five 0.34 m
// and ten 0.45 m sunk on either floor, every box standing.
TEST_F(SimQuality, StacksStandUnderEveryPreset)
{
    struct Row
    {
        int preset;
        float five, ten;           // the most any box leaves its place; 0: not checked
        float floorFive, floorTen; // the lowest any box may end; a large negative value: not checked
        bool fits;                 // five boxes never fill the 16-contact array
        float rest, restTen;       // the most any box may end from its place after 10 s; 0: not checked
        float sink, sinkTen;       // the deepest any box may go below its place; 0: not checked
    };
    const Row rows[] = {{0, 0.0f, 0.0f, 0.3f, 0.25f, false, 0.0f, 0.0f, 0.0f, 0.0f},
                        {1, 0.0f, 0.0f, 0.3f, 0.25f, false, 0.0f, 0.0f, 0.0f, 0.0f},
                        {2, 0.02f, 0.05f, 0.45f, 0.45f, true, 0.001f, 0.006f, 0.0012f, 0.006f},
                        {3, 0.02f, 0.05f, 0.45f, 0.45f, true, 0.001f, 0.01f, 0.0012f, 0.006f},
                        {4, 0.6f, 0.0f, 0.3f, 0.3f, true, 0.0f, 0.0f, 0.0f, 0.0f},
                        {5, 0.02f, 0.05f, 0.45f, 0.45f, true, 0.001f, 0.007f, 0.0012f, 0.006f}};
    for (const Row& row : rows)
        for (int count : {5, 10})
            for (bool boxFloor : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "preset " << row.preset << ", " << count << " boxes on a "
                                                << (boxFloor ? "box" : "plane"));
                LogCapture log;
                Made(row.preset, count == 5 ? kSqKorvoContacts : 64);
                Floor(boxFloor);
                std::vector<SimulationBody*> boxes;
                std::vector<Vec4> places;
                for (int i = 0; i < count; ++i)
                {
                    places.push_back({0, 0.5f + float(i), 0, 1});
                    boxes.push_back(Box(places.back()));
                }
                float sink = 0.0f;
                const float worst = SqWorstDrift(world, boxes, places, 1200, &sink);
                const float deepest = count == 5 ? row.sink : row.sinkTen;
                if (deepest > 0.0f)
                {
                    EXPECT_LE(sink, deepest);
                }
                if (count == 5 && row.fits)
                {
                    EXPECT_EQ(LogCapture::Text().find("is full"), std::string::npos);
                }
                for (SimulationBody* b : boxes)
                    EXPECT_GT(b->position.y,
                              count == 5 ? row.floorFive : row.floorTen); // none through the floor
                const float most = count == 5 ? row.five : row.ten;
                if (most > 0.0f)
                {
                    EXPECT_LE(worst, most);
                }
                const float rest = count == 5 ? row.rest : row.restTen;
                if (rest > 0.0f)
                    for (size_t i = 0; i < boxes.size(); ++i)
                    {
                        const Vec4 d = qSimSub3(boxes[i]->position, places[i]);
                        EXPECT_LE(std::sqrt(qSimDot3(d, d)), rest) << "box " << i;
                    }
                Unmade();
            }
}

// A box standing awake on a plane under preset 1 (its depth spring keeps it bouncing) has one ring of
// contacts at a time: the ring its new contacts make replaces the one of the step before.
TEST_F(SimQuality, APairKeepsOneRingOfContacts)
{
    for (bool boxFloor : {false, true})
    {
        SCOPED_TRACE(boxFloor ? "on a box" : "on a plane");
        Made(1, kSqKorvoContacts);
        Floor(boxFloor);
        SimulationBody* box = Box({0, 0.5f, 0, 1});
        int most = 0;
        for (int s = 0; s < 30; ++s)
        {
            qSimulationStep(world, kSqStep, -1, 0);
            if (!(box->state & BodyAsleep))
                most = std::max(most, world->contactCount);
        }
        EXPECT_GT(most, 0);
        EXPECT_LE(most, 4);
        Unmade();
    }
}

// A box dropped from 2 m comes to rest on the floor, level, and sleeps within 2 s; a box placed at rest
// stays where it was put.
TEST_F(SimQuality, BoxesRestUnderEveryPreset)
{
    struct Row
    {
        int preset;
        float low, high; // where the dropped box may rest
        float moved;     // the most the placed box may move
    };
    // Presets 0 and 1: the depth spring (600 per metre for each kilogram) holds a box's weight 1.6 cm deep,
    // and its bounce puts the box to sleep 2.2 cm deep (the sleep test's thresholds, 0.1 m/s and 5 m/s^2,
    // pass at the turn of the bounce). Preset 4: shallow contacts are left out of the solver passes, and
    // depth is recovered only past 2.0, so the box lands 14 cm deep.
    const Row rows[] = {{0, 0.47f, 0.51f, 0.003f}, {1, 0.47f, 0.51f, 0.003f}, {2, 0.49f, 0.51f, 0.001f},
                        {3, 0.49f, 0.51f, 0.001f}, {4, 0.35f, 0.51f, 0.11f},  {5, 0.49f, 0.51f, 0.001f}};
    for (const Row& row : rows)
        for (bool boxFloor : {false, true})
        {
            SCOPED_TRACE(testing::Message()
                         << "preset " << row.preset << " on a " << (boxFloor ? "box" : "plane"));
            Made(row.preset, kSqKorvoContacts);
            Floor(boxFloor);
            SimulationBody* box = Box({0, 2, 0, 1});
            float lowest = 2.0f;
            int asleepAt = -1;
            for (int s = 0; s < 600; ++s)
            {
                qSimulationStep(world, kSqStep, -1, 0);
                lowest = std::min(lowest, box->position.y);
                if (asleepAt < 0 && (box->state & BodyAsleep))
                    asleepAt = s;
            }
            EXPECT_GE(lowest, row.low);
            EXPECT_GE(box->position.y, row.low);
            EXPECT_LE(box->position.y, row.high);
            EXPECT_LE(SqTilt(box->orientation), 0.011f);
            EXPECT_GE(asleepAt, 0);
            EXPECT_LE(asleepAt, 240);
            Unmade();

            Made(row.preset, kSqKorvoContacts);
            Floor(boxFloor);
            box = Box({0, 0.5f, 0, 1});
            const float moved = SqWorstDrift(world, {box}, {{0, 0.5f, 0, 1}}, 600);
            EXPECT_LE(moved, row.moved);
            Unmade();
        }
}

// Two spheres of 1 and 3 kg meet head-on at 2 and -1 m/s (3.5 J) in a world whose one material has
// restitution 1, then 0. Momentum holds in every preset. The presets that answer impacts (2, 3, 5) keep the
// energy with restitution 1 and end at the common velocity with 0: the impact moves the pair out of its
// overlap, and the contacts it leaves keep only what overlap is left, where they once kept the whole of it
// and the pre-pass's depth spring of presets 2 and 3 pushed the pair apart at 0.125 m/s. Presets 0, 1 and 4
// answer contacts only through the pre-pass's depth spring or the solver's velocity pass, neither of which
// reads a material: both restitutions end alike there (4 % of the energy kept, parting at 0.15 m/s under
// presets 0 and 1).
TEST_F(SimQuality, HeadOnSpheresKeepTheirMaterialsRestitution)
{
    struct Row
    {
        int preset;
        bool impacts;
        float mostParting; // the fastest the pair may part with restitution 0 (m/s)
    };
    const Row rows[] = {{0, false, 0.16f}, {1, false, 0.16f}, {2, true, 0.01f},
                        {3, true, 0.01f},  {4, false, 0.01f}, {5, true, 0.01f}};
    for (const Row& row : rows)
    {
        float kept[2] = {0, 0}, parting[2] = {0, 0};
        for (int elastic = 0; elastic < 2; ++elastic)
        {
            SCOPED_TRACE(testing::Message() << "preset " << row.preset << " restitution " << elastic);
            SimMaterial material = {float(elastic), 0.0f, 0.0f, 1.0f, 1.0f};
            Made(row.preset, kSqKorvoContacts, kSqKorvoFlags | SimCreateNeverSleep, &material, 1);
            qSimulationSetGravity(world, {0, 0, 0, 1});
            world->stepFlags |= 0x200u; // no drag
            SimulationBody* a = Ball({-1, 0, 0, 1}, 1.0f, 0.25f);
            SimulationBody* b = Ball({1, 0, 0, 1}, 3.0f, 0.25f);
            a->linearVelocity = {2, 0, 0, 1};
            b->linearVelocity = {-1, 0, 0, 1};
            for (int s = 0; s < 120; ++s)
            {
                qSimulationStep(world, kSqStep, -1, 0);
                ASSERT_NEAR(a->linearVelocity.x + 3.0f * b->linearVelocity.x, -1.0f, 1e-3f) << "step " << s;
            }
            EXPECT_LT(a->position.x, b->position.x);
            kept[elastic] = (0.5f * qSimDot3(a->linearVelocity, a->linearVelocity) +
                             1.5f * qSimDot3(b->linearVelocity, b->linearVelocity)) /
                            3.5f;
            parting[elastic] = b->linearVelocity.x - a->linearVelocity.x;
            Unmade();
        }
        SCOPED_TRACE(testing::Message() << "preset " << row.preset);
        EXPECT_GE(parting[0], -1e-3f);
        EXPECT_LE(parting[0], row.mostParting);
        if (row.impacts)
        {
            EXPECT_GE(kept[1], 0.97f);
            EXPECT_LE(kept[1], 1.01f);
        }
        else
        {
            EXPECT_NEAR(kept[1], kept[0], 1e-4f);
        }
    }
}

// A 1 kg bob on a 1 m arm to a fixed pivot, through a ball joint and through a hinge, released at 5 and 30
// degrees and swung for 25 s: it gains no energy (kinetic, linear and angular, plus potential), keeps its
// length, and swings with the physical pendulum's period. A bob of radius 0.05 has a turning inertia of
// 0.001, so the impulses that hold its arm are a thousandth of the speeds they give: those once fell under
// the velocity pass's threshold and were dropped from the solution, and the rest of it threw the bob up
// (+0.1 J on a swing of 0.037 J).
// Preset 0 has no solver passes: its joints are held by the drive pass's spring alone, 1500 per metre for
// each kilogram at 1/120 s, pulling at a lever shortened to 0.125. Pulled at once with the whole force, a
// spring that turns a small bob about a lever so much shorter than its arm overshoots every step: a bob of
// radius 0.05 or a hinged one of 0.1 flew off (+148 J). The bob released at the spring's rest length
// bounces along the arm; pulled by the separation the step started from, each spring gave the bob back up
// to 16 % (ball) or 13 % (hinge, two springs) of a 5 degree swing's small energy (0.037 J) at the top of
// each bounce. Every row now pulls by the separation the step ends with along the bob's arm, and gains
// nothing; taken along the whole separation instead, a hinge's springs pulled on the bob's spin and a
// 30 degree swing flew off. The spring's own figures: the arm stretches up to 1.2 % (ball) or 0.6 % (hinge)
// under the bob's weight and swing, and the short lever turns the bob as if its inertia were eight times
// its own, so a bob of radius 0.25 swings 8.5 % slow.
TEST_F(SimQuality, PendulumsKeepTheirEnergyUnderEveryPreset)
{
    struct Tolerance
    {
        float gain;   // the most energy gained, as a share of the swing's own energy
        float length; // the most the arm's length may change (m)
        float period; // the most the period may differ, as a share
    };
    const Tolerance rigid = {0.02f, 0.01f, 0.02f}; // rows held by the solver passes (presets 1 to 5)
    struct Row
    {
        bool hinge;
        float r, degrees;
        Tolerance spring; // preset 0, held by the drive spring alone
    };
    const Row rows[] = {
        {false, 0.05f, 5.0f, {0.01f, 0.012f, 0.02f}}, {false, 0.05f, 30.0f, {0.01f, 0.012f, 0.02f}},
        {false, 0.1f, 5.0f, {0.01f, 0.012f, 0.02f}},  {false, 0.1f, 30.0f, {0.01f, 0.012f, 0.02f}},
        {false, 0.25f, 5.0f, {0.01f, 0.012f, 0.09f}}, {false, 0.25f, 30.0f, {0.01f, 0.012f, 0.09f}},
        {true, 0.05f, 5.0f, {0.01f, 0.007f, 0.02f}},  {true, 0.05f, 30.0f, {0.01f, 0.007f, 0.02f}},
        {true, 0.1f, 5.0f, {0.01f, 0.007f, 0.02f}},   {true, 0.1f, 30.0f, {0.01f, 0.007f, 0.02f}},
        {true, 0.25f, 5.0f, {0.01f, 0.007f, 0.09f}},  {true, 0.25f, 30.0f, {0.01f, 0.007f, 0.09f}},
    };
    for (int preset = 0; preset < 6; ++preset)
        for (const Row& row : rows)
        {
            const Tolerance& most = preset == 0 ? row.spring : rigid;
            const bool hinge = row.hinge;
            const float r = row.r, degrees = row.degrees;
            SCOPED_TRACE(testing::Message() << "preset " << preset << (hinge ? " hinge" : " ball")
                                            << " radius " << r << " at " << degrees << " degrees");
            Made(preset, kSqKorvoContacts, kSqKorvoFlags | SimCreateNeverSleep);
            const double start = double(degrees) * M_PI / 180.0;
            const Vec4 at = {float(std::sin(start)), float(-std::cos(start)), 0, 1};
            SimulationBody* bob = Ball(at, 1.0f, r);
            const Vec4 anchorB = qSimScale3(at, -1.0f);
            const Vec4 pivot = {0, 0, 0, 1};
            Joint(hinge ? qJointCreateHinge(nullptr, nullptr, bob, &pivot, &anchorB, {0, 0, 1, 1},
                                            {0, 0, 1, 1}, JointEnabled, 0)
                        : qJointCreateBall(nullptr, nullptr, bob, &pivot, &anchorB, JointEnabled, 0));
            const float inertia = 0.4f * r * r;
            auto energy = [&]
            {
                const Vec4& v = bob->linearVelocity;
                const Vec4& w = bob->angularVelocity;
                return 0.5f * qSimDot3(v, v) + 0.5f * inertia * qSimDot3(w, w) + 9.8f * bob->position.y;
            };
            const float e0 = energy();
            const float swing = e0 + 9.8f; // above the lowest point
            float gain = 0.0f, worstLength = 0.0f;
            std::vector<double> crossings;
            float prev = bob->position.x;
            for (int i = 0; i < 120 * 25; ++i)
            {
                qSimulationStep(world, kSqStep, -1, 0);
                gain = std::max(gain, energy() - e0);
                const float length = std::sqrt(qSimDot3(bob->position, bob->position));
                worstLength = std::max(worstLength, std::fabs(length - 1.0f));
                const float x = bob->position.x;
                if (prev > 0.0f && x <= 0.0f)
                    crossings.push_back((i + prev / (prev - x)) * double(kSqStep));
                prev = x;
            }
            EXPECT_LE(gain, most.gain * swing);
            EXPECT_LE(worstLength, most.length);
            ASSERT_GE(crossings.size(), 10u);
            const double period = (crossings.back() - crossings.front()) / double(crossings.size() - 1);
            // The physical pendulum: I = m (l^2 + 2/5 r^2) about the pivot.
            const double expected =
                2.0 * M_PI * std::sqrt((1.0 + 0.4 * double(r * r)) / 9.8) * SqAmplitudeFactor(start);
            EXPECT_NEAR(period, expected, double(most.period) * expected);
            Unmade();
        }
}
