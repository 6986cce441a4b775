// The processor features the kernel checks once at start-up.
#pragma once

#include <cstdint>

enum : uint32_t
{
    QK_CPU_MMX = 0x1,
    QK_CPU_SSE = 0x2,
    QK_CPU_ENHANCED_CLOCK_STEPPING = 0x4,
};

// Reads the feature word from the processor (0 when it cannot be read) and keeps it.
uint32_t qkDetectCpuFeatures();
uint32_t qkGetCpuFeatures();
// The feature word of CPUID leaf 1's ECX and EDX.
uint32_t qkCpuFeaturesFromRegisters(uint32_t ecx, uint32_t edx);
