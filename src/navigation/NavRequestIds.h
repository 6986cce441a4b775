// The path finder's request id generator: each call gives the next id.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarsktech::gameai
{

struct NavRequestIdGenerator
{
    std::atomic<uint32_t> lastId{0};
    int32_t Next() { return int32_t(lastId.fetch_add(1, std::memory_order_relaxed) + 1); }
};

} // namespace tarsktech::gameai
