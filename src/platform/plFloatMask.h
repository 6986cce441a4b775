// Masks floating-point exceptions for the scope of a call into a driver or system library.
#pragma once

#include <xmmintrin.h>

// Saves the SSE control and status word, masks every exception, and puts the saved word back
// (flags raised inside are dropped, so nothing traps on the way out).
class plFloatMaskScope
{
  public:
    plFloatMaskScope() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x1F80u); }
    ~plFloatMaskScope() { _mm_setcsr(m_saved); }
    plFloatMaskScope(const plFloatMaskScope&) = delete;
    plFloatMaskScope& operator=(const plFloatMaskScope&) = delete;

  private:
    unsigned m_saved;
};
