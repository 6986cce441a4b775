// Processor feature bits from CPUID registers.
#include "kernel/qkCpuFeatures.h"

TEST(CpuFeatures, BitsFromRegisters)
{
    struct Case
    {
        uint32_t ecx;
        uint32_t edx;
        uint32_t features;
    };
    const Case cases[] = {
        {0, 0, 0},
        {0, 1u << 23, QK_CPU_MMX},
        {0, 1u << 25, QK_CPU_SSE},
        {1u << 7, 0, QK_CPU_ENHANCED_CLOCK_STEPPING},
        {0xFFFFFFFFu, 0xFFFFFFFFu, QK_CPU_MMX | QK_CPU_SSE | QK_CPU_ENHANCED_CLOCK_STEPPING},
        {~(1u << 7), ~((1u << 23) | (1u << 25)), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qkCpuFeaturesFromRegisters(c.ecx, c.edx), c.features) << std::hex << c.ecx << " " << c.edx;
    // Every machine that runs this build has SSE2, so MMX and SSE are there.
    uint32_t detected = qkDetectCpuFeatures();
    EXPECT_EQ(detected & (QK_CPU_MMX | QK_CPU_SSE), QK_CPU_MMX | QK_CPU_SSE);
    EXPECT_EQ(qkGetCpuFeatures(), detected);
}
