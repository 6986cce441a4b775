// Force generators' parameter blocks by kind, the aerodynamic law of kind 0 and the speed-dependent law of
// kind 7. The world's generator step applies the results to the body.
#pragma once

#include "kernel/qmTypes.h"
#include "physics/dynamics/SimulationForceGenerator.h"

#include <cstdint>

struct ResponseCurve;

// Kind 0: an aerodynamic surface. factor 1 a density and factor 2 an area give the pressure factor.
struct ForceGeneratorAeroParams
{
    float factor1;
    float factor2;
    float pressureFactor; // factor 2 x 0.5 x factor 1, computed when the block is set
    float unused;
    Vec4 axisB; // generator frame: the surface normal (lift direction and angle)
    Vec4 axisA; // generator frame: the airspeed counts along it
    ResponseCurve* liftCurve;
    ResponseCurve* dragCurve;
};

// Speed-dependent force flags.
enum : uint32_t
{
    ForceSpeedWorldFrame = 0x1, // velocity and direction in the world frame (else the body's)
    ForceSpeedAcrossAxis = 0x2, // the speed across the axis (else along it)
};

// Kind 7: a magnitude interpolated over a speed range, times the gain and the body's mass.
struct ForceGeneratorSpeedParams
{
    Vec4 direction;
    Vec4 axis;
    float lowValue;
    float highValue;
    float lowSpeed;
    float highSpeed;
    float gain;
    uint32_t flags;
};

// Bytes copied when a block of the kind is set (0 outside 0..9).
int qForceGeneratorParamBytes(int32_t kind);
// Copies the kind's bytes from block; null zeroes the whole block. Kind 0 derives its pressure factor, kind 4
// sets bits 0x20 and 0x40 of its flag word at byte 76.
void qForceGeneratorSetParams(SimulationForceGenerator* generator, const void* block);
// Lift and drag of a kind-0 generator in the world frame; returns the angle of attack (radians).
float qForceGeneratorAerodynamics(const SimulationForceGenerator* generator, float lift[3], float drag[3]);
// Speed and force magnitude of a kind-7 block for the body.
void qForceGeneratorSpeedForce(const ForceGeneratorSpeedParams* params, const SimulationBody* body,
                               float* speed, float* magnitude);
