// Response curves and force generators: curve values by segment and clamp, parameter blocks by kind, lift and
// drag of a surface, and the speed-dependent force.
#include "SimTestWorld.h"

#include "../PhysicsTestUtil.h"

#include "kernel/qkMemory.h"
#include "physics/dynamics/ResponseCurve.h"
#include "physics/dynamics/qForceGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(qResponseCurve, ValuesBySegmentAndClamp)
{
    const SimCurvePoint points[] = {{0, 10}, {10, 100}};
    ResponseCurve c;
    ASSERT_EQ(qResponseCurveCreate(&c, 2, points, 2.0f), &c);
    EXPECT_EQ(c.minimum, 20.0f);
    EXPECT_EQ(c.maximum, 200.0f);
    EXPECT_EQ(c.firstX, 0.0f);
    EXPECT_EQ(c.lastX, 10.0f);
    struct Case
    {
        float x;
        int clamp;
        float value;
    } cases[] = {{5, 0, 110}, {20, 0, 0}, {20, 1, 200}, {-1, 0, 0}, {-1, 1, 20}, {0, 0, 20}, {10, 0, 200}};
    for (const Case& k : cases)
        EXPECT_FLOAT_EQ(qResponseCurveEvaluate(&c, k.x, k.clamp), k.value) << k.x << " " << k.clamp;

    // A shared end point belongs to the earlier segment.
    const SimCurvePoint drive[] = {{-1, 0}, {0, 400}, {200, 400}};
    qResponseCurveCreate(&c, 3, drive, 0.5f);
    EXPECT_FLOAT_EQ(qResponseCurveEvaluate(&c, 0.0f, 0), 200.0f);
    EXPECT_FLOAT_EQ(qResponseCurveEvaluate(&c, -0.5f, 0), 100.0f);

    // A negative scale leaves the larger product in the minimum.
    qResponseCurveCreate(&c, 2, points, -1.0f);
    EXPECT_EQ(c.minimum, -10.0f);
    EXPECT_EQ(c.maximum, -100.0f);

    // One point: no segment, the end value only with clamp.
    qResponseCurveCreate(&c, 1, points, 1.0f);
    EXPECT_EQ(qResponseCurveEvaluate(&c, 0.0f, 0), 0.0f);
    EXPECT_EQ(qResponseCurveEvaluate(&c, 3.0f, 1), 10.0f);
    EXPECT_EQ(qResponseCurveCreate(&c, 0, points, 1.0f), nullptr);

    ResponseCurve* owned = qResponseCurveCreate(nullptr, 2, points, 1.0f);
    ASSERT_NE(owned, nullptr);
    EXPECT_FLOAT_EQ(qResponseCurveEvaluate(owned, 2.5f, 0), 32.5f);
    qkFree(owned);
}

TEST(qResponseCurve, ZeroLengthSegmentTakesItsLeftValue)
{
    // x not ascending is kept (and logged); a segment of no length that holds x gives its left value.
    const SimCurvePoint points[] = {{0, 1}, {2, 5}, {2, 9}, {4, 9}};
    ResponseCurve c;
    qResponseCurveCreate(&c, 4, points, 1.0f);
    EXPECT_FLOAT_EQ(qResponseCurveEvaluate(&c, 2.0f, 0), 5.0f); // first segment's end wins
    const SimCurvePoint flat[] = {{3, 7}, {3, 8}};
    qResponseCurveCreate(&c, 2, flat, 1.0f);
    const float v = qResponseCurveEvaluate(&c, 3.0f, 0);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(v, 7.0f);
}

namespace
{
float Doubled(float x, void*)
{
    return 2.0f * x;
}
} // namespace

TEST(qResponseCurve, FunctionForm)
{
    ResponseCurve c = {};
    c.flags = ResponseCurveFunction;
    c.function = Doubled;
    c.scale = 100.0f; // not used by the function form
    EXPECT_EQ(qResponseCurveEvaluate(&c, 3.0f, 1), 6.0f);
}

TEST(qForceGenerator, ParameterBlocksByKind)
{
    const int bytes[10] = {64, 48, 48, 48, 176, 80, 120, 56, 64, 16};
    unsigned char source[176];
    for (int i = 0; i < 176; ++i)
        source[i] = uint8_t(i + 1);
    for (int kind = 0; kind < 10; ++kind)
    {
        SimulationForceGenerator g = {};
        g.kind = kind;
        std::memset(g.parameters, 0xEE, sizeof g.parameters);
        EXPECT_EQ(qForceGeneratorParamBytes(kind), bytes[kind]);
        qForceGeneratorSetParams(&g, source);
        // Beyond the kind's bytes nothing is touched.
        for (int i = bytes[kind]; i < 176; ++i)
            ASSERT_EQ(g.parameters[i], 0xEE) << kind << " " << i;
        if (kind != 0 && kind != 4)
        {
            EXPECT_EQ(std::memcmp(g.parameters, source, size_t(bytes[kind])), 0) << kind;
        }
        // A null block zeroes all 176 bytes; kind 4 then sets 0x20 | 0x40 of its word at byte 76.
        qForceGeneratorSetParams(&g, nullptr);
        for (int i = 0; i < 176; ++i)
        {
            const unsigned char expected = (kind == 4 && i == 76) ? 0x60 : 0;
            ASSERT_EQ(g.parameters[i], expected) << kind << " " << i;
        }
    }
    SimulationForceGenerator g = {};
    g.kind = 12;
    qForceGeneratorSetParams(&g, source);
    EXPECT_EQ(g.parameters[0], 0);
    EXPECT_EQ(qForceGeneratorParamBytes(-1), 0);

    // Kind 0 derives the pressure factor.
    g.kind = 0;
    ForceGeneratorAeroParams aero = {};
    aero.factor1 = 1.2f;
    aero.factor2 = 2.0f;
    qForceGeneratorSetParams(&g, &aero);
    EXPECT_FLOAT_EQ(reinterpret_cast<const ForceGeneratorAeroParams*>(g.parameters)->pressureFactor, 1.2f);
}

namespace
{
// A kind-0 generator on a body with flat curves: lift 1 and drag 0.5 at every angle in [-2, 2].
struct AeroScene
{
    SimTestWorld t;
    SimulationBody* body;
    SimulationForceGenerator g = {};
    SimCurvePoint liftPoints[2] = {{-2, 1}, {2, 1}};
    SimCurvePoint dragPoints[2] = {{-2, 0.5f}, {2, 0.5f}};
    ResponseCurve lift, drag;

    explicit AeroScene(const Vec4& normal)
    {
        body = t.AddBox(V(0, 0, 0), V(0.5f, 0.1f, 1), 2.0f);
        qResponseCurveCreate(&lift, 2, liftPoints, 1.0f);
        qResponseCurveCreate(&drag, 2, dragPoints, 1.0f);
        g.kind = 0;
        g.body = body;
        g.orientation = qmIdentityQuat;
        ForceGeneratorAeroParams p = {};
        p.factor1 = 1.2f;
        p.factor2 = 2.0f;
        p.axisB = normal;
        p.axisA = V(1, 0, 0);
        p.liftCurve = &lift;
        p.dragCurve = &drag;
        qForceGeneratorSetParams(&g, &p);
    }
};
} // namespace

TEST(qForceGenerator, AerodynamicsLiftAndDrag)
{
    float l[3], d[3];
    {
        // At rest: nothing, angle 0.
        AeroScene s(V(0, 1, 0));
        EXPECT_EQ(qForceGeneratorAerodynamics(&s.g, l, d), 0.0f);
        EXPECT_EQ(l[0] * l[0] + l[1] * l[1] + l[2] * l[2], 0.0f);
        EXPECT_EQ(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 0.0f);
    }
    {
        // Flying along +x with the normal up: angle 0, lift along the normal, drag against the motion.
        AeroScene s(V(0, 1, 0));
        s.body->linearVelocity = V(10, 0, 0);
        EXPECT_FLOAT_EQ(qForceGeneratorAerodynamics(&s.g, l, d), 0.0f);
        const float pressure = 1.2f * 100.0f;
        EXPECT_NEAR(l[0], 0.0f, 1e-4f);
        EXPECT_NEAR(l[1], pressure, 1e-3f);
        EXPECT_NEAR(d[0], -0.5f * pressure, 1e-3f);
    }
    {
        // The surface facing the airflow: no lift, angle -90 degrees.
        AeroScene s(V(1, 0, 0));
        s.body->linearVelocity = V(10, 0, 0);
        const float angle = qForceGeneratorAerodynamics(&s.g, l, d);
        EXPECT_NEAR(angle, -1.5707964f, 1e-6f);
        EXPECT_EQ(l[0], 0.0f);
        EXPECT_EQ(l[1], 0.0f);
        EXPECT_EQ(l[2], 0.0f);
    }
    {
        // The body turned a quarter about z: its velocity along world +y is along its own +x; forces come
        // back in the world frame.
        AeroScene s(V(0, 1, 0));
        qmQuatFromAxisAngle(s.body->orientation, V(0, 0, 1), -1.5707964f);
        SimTestWorld::Refresh(s.body);
        s.body->linearVelocity = V(0, 10, 0);
        qForceGeneratorAerodynamics(&s.g, l, d);
        EXPECT_NEAR(d[1], -0.5f * 120.0f, 1e-2f);
        EXPECT_NEAR(std::fabs(l[0]), 120.0f, 1e-2f);
    }
}

TEST(qForceGenerator, SpeedForceByRange)
{
    SimTestWorld t;
    SimulationBody* b = t.AddBox(V(0, 0, 0), V(0.5f, 0.5f, 0.5f), 3.0f);
    ForceGeneratorSpeedParams p = {};
    p.axis = V(1, 0, 0);
    p.lowValue = 10.0f;
    p.highValue = 30.0f;
    p.lowSpeed = 2.0f;
    p.highSpeed = 6.0f;
    p.gain = 0.5f;
    p.flags = ForceSpeedWorldFrame;
    struct Case
    {
        Vec4 velocity;
        uint32_t flags;
        float speed, value;
    } cases[] = {
        {V(2, 0, 0), ForceSpeedWorldFrame, 2, 10},
        {V(-6, 5, 0), ForceSpeedWorldFrame, 6, 30},
        {V(4, 0, 0), ForceSpeedWorldFrame, 4, 20},
        {V(1, 0, 0), ForceSpeedWorldFrame, 1, 10},
        {V(9, 3, 4), ForceSpeedWorldFrame | ForceSpeedAcrossAxis, 5, 25},
    };
    for (const Case& c : cases)
    {
        b->linearVelocity = c.velocity;
        p.flags = c.flags;
        float s, f;
        qForceGeneratorSpeedForce(&p, b, &s, &f);
        EXPECT_NEAR(s, c.speed, 1e-3f);
        EXPECT_NEAR(f, 0.5f * c.value * 3.0f, 2e-2f);
    }
}
