// Waits for a condition another thread or process makes true. The bound is no measure of speed: it only
// turns a hang into a failure long before the test runner's own time-out.
#pragma once

#include <chrono>
#include <thread>

// Seconds a wait may take before it counts as a hang; generous for sanitizers on a loaded machine.
constexpr int kWaitUntilBoundSeconds = 30;

// Polls the condition until it holds (true) or the bound has passed (false).
template <typename Condition> bool WaitUntil(Condition condition, int boundSeconds = kWaitUntilBoundSeconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
