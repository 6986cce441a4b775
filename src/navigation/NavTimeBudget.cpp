// Time budget over the kernel's ticks (tests step them through the kernel's ticks hook).
#include "navigation/NavTimeBudget.h"

#include "kernel/qkKernel.h"

namespace tarsktech::gameai
{

void NavTimeBudget::Start()
{
    startTicks.store(qkKernelTicksNow(), std::memory_order_relaxed);
}

double NavTimeBudget::ElapsedMs() const
{
    const uint64_t now = qkKernelTicksNow();
    const uint64_t start = startTicks.load(std::memory_order_relaxed);
    return qkKernelTicksToMilliseconds(now - start);
}

double NavTimeBudget::Scale() const
{
    double scale = 1.0;
    // The scale is the product of the ancestors' factors, not the budget's own: parents with 0.5
    // and 0.5 give 0.25.
    for (const NavTimeBudget* p = parent; p; p = p->parent)
        scale *= p->factor;
    return scale;
}

bool NavTimeBudget::IsExpired() const
{
    return ElapsedMs() >= Scale() * budgetMs.load(std::memory_order_relaxed);
}

int32_t NavTimeBudget::Check(NavBudgetCheck* check) const
{
    // The check refuses once elapsed reaches scale x budget x weight - predicted: with budget 10
    // ms, scale 1, weight 1 and predicted 2, it refuses from 8 ms. result is only ever lowered, so
    // a refused check stays refused.
    if (ElapsedMs() >= Scale() * budgetMs.load(std::memory_order_relaxed) * check->weight - check->predictedMs)
        check->result = 0;
    return check->result;
}

int32_t NavBudgetAllows(const NavTimeBudget* budget, double predictedMs)
{
    // A null budget always allows.
    if (!budget)
        return 1;
    NavBudgetCheck check;
    check.predictedMs = predictedMs;
    return budget->Check(&check);
}

} // namespace tarsktech::gameai
