// Gaussian blur kernels.
#include "render/GaussianKernel.h"

#include <cmath>

namespace
{
void BuildKernelAlong(float (*taps)[4], uint32_t count, float step, float scale, uint32_t axis)
{
    // A null tap array or a count of 0 writes nothing.
    if (!taps || count == 0)
        return;
    // k runs from -half upwards: count 5 gives k = -2..2, and count 4 gives -2..1.
    const int32_t half = int32_t(count / 2);
    const double norm = 1.0 / std::sqrt(2.0 * 3.14159265358979323846);
    // An even count stops one short of +n/2: the room holds n taps.
    for (uint32_t i = 0; i < count; ++i)
    {
        const int32_t k = int32_t(i) - half;
        // Only the offset on `axis` (0 for x, 1 for y) is set; the other offset and the fourth
        // value stay zero.
        taps[i][0] = taps[i][1] = taps[i][3] = 0.0f;
        taps[i][axis] = float(k) * step * scale;
        // The weight is the standard normal density at k, e^(-k²/2)/√(2π), so k = ±1 gives about
        // 0.242 before normalising.
        taps[i][2] = float(std::exp(-double(k) * k / 2.0) * norm);
    }
    NormaliseKernel(taps, count);
}
} // namespace

void NormaliseKernel(float (*taps)[4], uint32_t count)
{
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i)
        sum += taps[i][2];
    // A sum of zero or less leaves the weights as they are, so nothing is divided by zero.
    if (sum <= 0.0)
        return;
    for (uint32_t i = 0; i < count; ++i)
        taps[i][2] = float(taps[i][2] / sum);
}

void BuildGaussianKernel(float (*taps)[4], uint32_t count, float step, float scale)
{
    BuildKernelAlong(taps, count, step, scale, 0);
}

void BuildGaussianKernelSampled(float (*taps)[4], uint32_t count, float step, float scale)
{
    BuildKernelAlong(taps, count, step, scale, 1);
}
