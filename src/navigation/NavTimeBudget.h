// The per-behaviour time budget that bounds navigation work per run, in milliseconds over the kernel's
// tick count.
#pragma once

#include <atomic>
#include <cstdint>

namespace tarsktech::gameai
{

// One question to the budget: may a step of the predicted cost still run? result starts at 1.
struct NavBudgetCheck
{
    float weight = 1.0f;
    double predictedMs = 0.0;
    int32_t result = 1;
};

class NavTimeBudget
{
  public:
    virtual ~NavTimeBudget() = default;
    // Records the current tick count.
    virtual void Start();
    // Elapsed milliseconds since the start reach scale x budget.
    virtual bool IsExpired() const;
    // Elapsed >= scale x budget x weight - predicted: the result becomes 0. Answers the result.
    virtual int32_t Check(NavBudgetCheck* check) const;

    // Product of the parent chain's factors (1 without a parent).
    double Scale() const;
    double ElapsedMs() const;

    NavTimeBudget* parent = nullptr;
    double factor = 1.0;
    // Written on the main thread, read by the task in pool 4.
    std::atomic<double> budgetMs{1.0};
    std::atomic<uint64_t> startTicks{0};
};

// The budget a run is bounded by, when there is one: refusal (0) means stop before the step.
int32_t NavBudgetAllows(const NavTimeBudget* budget, double predictedMs);

} // namespace tarsktech::gameai
