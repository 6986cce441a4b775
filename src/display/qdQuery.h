// Occlusion queries and GPU timers: device queries kept in lists so that a reset can release and re-create
// them. Main thread only.
#pragma once

#include "platform/gfx/plGfxTypes.h"

#include <cstdint>

struct OcclusionQuery
{
    uint32_t keep;   // non-zero: no new query after a reset
    uint32_t pixels; // samples that passed
    OcclusionQuery* next;
    OcclusionQuery* prev;
    uint32_t flags; // bit 0: an end was issued and the result is still to be read
    plGfxHandle query;
    uint32_t frame;
};

struct GpuTimer
{
    uint32_t flags; // bit 0 in use this frame, bit 1 result valid
    uint32_t frame;
    uint32_t nameHash;
    uint16_t index, block;
    uint64_t beginTime, endTime;
    char name[32];
    plGfxHandle beginQuery, endQuery;
};

constexpr uint32_t QD_GPU_TIMER_IN_USE = 0x1;
constexpr uint32_t QD_GPU_TIMER_VALID = 0x2;

OcclusionQuery* qdCreateOcclusionQuery(int mustBeZero = 0);
void qdBeginOcclusionQuery(OcclusionQuery* q);
void qdEndOcclusionQuery(OcclusionQuery* q);
int qdOcclusionQueryReady(OcclusionQuery* q);
// Null destroys every record.
void qdDestroyOcclusionQuery(OcclusionQuery* q);
void qdSuspendOcclusionQueries();
void qdResumeOcclusionQueries();
uint32_t qdOcclusionQueryCount();

int qdCreateGpuTimers();
void qdFreeGpuTimers();
GpuTimer* qdGpuTimer(const char* name);
void qdSwitchGpuTimerBlock();
void qdCollectGpuTimers();
void qdSuspendGpuTimers();
void qdResumeGpuTimers();
// Records per block: 16 at start, kept when the blocks are freed; 0 or above 1024 turns the timers off.
uint32_t qdGpuTimerCount();
void qdSetGpuTimerCount(uint32_t count);
uint32_t qdGpuTimerBlock();
uint32_t qdGpuTimersInUse();
uint64_t qdGpuTimerFrequency();
// The present's frame timing: the end of "_frame" before Present, the collection, switch and the next
// "_frame" begin after it.
void qdGpuTimersBeforePresent();
void qdGpuTimersAfterPresent();
