// Tween values for the stock actions, each one value of the application's tween pool.
#include "registry/stock/StockAlterPool.h"

#include "app/support/AlterValue.h"

namespace
{
// Each tween is handled as a one-element batch of the pool's AlterValue calls, so every call
// passes a count of 1; null values are ignored throughout.
class AlterPoolServices final : public StockAlterServices
{
  public:
    AlterValue* Create() override
    {
        // The caller owns the returned value and hands it back through Destroy.
        auto* v = new AlterValue;
        AlterValuesInit(v, 1);
        return v;
    }
    void Destroy(AlterValue* v) override
    {
        if (!v)
            return;
        // Stopped before it is deleted, so the value is not freed while still running in the pool.
        AlterValuesStop(v, 1);
        delete v;
    }
    void FromTo(AlterValue* v, float from, float to, float duration, float startTime, uint32_t curve,
                uint32_t loopMode, bool relative) override
    {
        if (v)
            AlterValueFromTo(v, from, to, duration, startTime, curve, loopMode, relative);
    }
    void Stop(AlterValue* v) override
    {
        if (v)
            AlterValuesStop(v, 1);
    }
    void Update(AlterValue* v, float dt) override
    {
        if (v)
            AlterValuesUpdate(v, 1, dt, nullptr);
    }
    float Value(AlterValue* v) override { return v ? v->value : 0.0f; }
    // A value counts as running only while it holds a pool slot; null reports false.
    bool Running(AlterValue* v) override { return v && v->slot != ALTER_NO_SLOT; }
};
} // namespace

StockAlterServices* GetStockAlterPoolServices()
{
    // A function-local static, so every caller shares the one instance, built on first use.
    static AlterPoolServices services;
    return &services;
}
