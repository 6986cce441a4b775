// A scene indicator: a shown flag, a per-update step, a refresh of its display and one value setter.
#pragma once

#include <cstdint>

class IndicatorBase
{
  public:
    virtual ~IndicatorBase() = default;
    virtual void Show() { m_shown = 1; }
    virtual void Hide() { m_shown = 0; }
    virtual void Step(float) {}
    virtual void Refresh() = 0;
    virtual void SetValue(float value) = 0;

    bool IsShown() const { return m_shown != 0; }

  protected:
    uint8_t m_shown = 0;
};
