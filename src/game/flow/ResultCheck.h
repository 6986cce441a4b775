// A level's result against its target, as the script conditions and the results pages ask for it:
// the solo level check and the coach check answer the same questions.
#pragma once

#include <cstdint>

// The last solo level of a category (0-based).
constexpr int32_t kLastSoloLevel = 19;

class ResultCheck
{
  public:
    virtual ~ResultCheck() = default;
    // False on the last level; otherwise whether bonus + points reach the target.
    virtual bool CanAdvance() const = 0;
    virtual int32_t GetTarget() const = 0;
    virtual int32_t GetPoints() const = 0;
    virtual int32_t GetBonus() const = 0;
    virtual bool IsLastLevel() const = 0;
};
