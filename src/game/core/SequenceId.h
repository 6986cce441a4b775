// Sequence ids: identity numbers handed out in construction order, the game's flow events.
#pragma once

#include <cstdint>

class SequenceId
{
  public:
    // The next number of the global counter (the game's static ids get 0, 1, 2 ... before main).
    SequenceId();
    // An id of that value; takes no number from the counter.
    explicit constexpr SequenceId(int32_t value) : m_value(value) {}
    // Starts invalid, then takes the source's value.
    SequenceId(const SequenceId& other);
    // Assigning an id to itself changes nothing.
    SequenceId& operator=(const SequenceId& other);

    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }
    bool Equals(const SequenceId& other) const { return m_value == other.m_value; }
    bool IsValid() const;

  private:
    int32_t m_value;
};

// The invalid id: value -1.
extern const SequenceId kInvalidSequenceId;
constexpr int32_t kInvalidSequenceValue = -1;
