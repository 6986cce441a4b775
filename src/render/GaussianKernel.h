// Gaussian blur kernels written as shader-constant taps {x offset, y offset, weight, 0}.
#pragma once

#include <cstdint>

// n taps at k x step x scale along x (vertical: along y) for k = -(n/2) onwards, weighted by the standard
// normal density at k and normalised. Exactly n taps are written, also for an even n.
void BuildGaussianKernel(float (*taps)[4], uint32_t count, float step, float scale);
void BuildGaussianKernelSampled(float (*taps)[4], uint32_t count, float step, float scale);
// Divides the weight of each of the first n taps by their sum.
void NormaliseKernel(float (*taps)[4], uint32_t count);
