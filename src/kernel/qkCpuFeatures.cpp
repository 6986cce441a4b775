// Processor features from CPUID leaf 1.
#include "kernel/qkCpuFeatures.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace
{
// Set by qkDetectCpuFeatures; it reads 0 until that runs.
uint32_t g_features = 0;
}

uint32_t qkCpuFeaturesFromRegisters(uint32_t ecx, uint32_t edx)
{
    uint32_t features = 0;
    // In CPUID leaf 1, EDX bit 23 is MMX and bit 25 is SSE. ECX bit 7 is reported as
    // QK_CPU_ENHANCED_CLOCK_STEPPING.
    if (edx & (1u << 23))
        features |= QK_CPU_MMX;
    if (edx & (1u << 25))
        features |= QK_CPU_SSE;
    if (ecx & (1u << 7))
        features |= QK_CPU_ENHANCED_CLOCK_STEPPING;
    return features;
}

uint32_t qkDetectCpuFeatures()
{
    // Cleared first, so a failed read, or a build for a non-x86 target, leaves 0.
    g_features = 0;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid answers 0 when leaf 1 is above the highest leaf the processor reports.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        g_features = qkCpuFeaturesFromRegisters(ecx, edx);
#endif
    return g_features;
}

uint32_t qkGetCpuFeatures()
{
    return g_features;
}
