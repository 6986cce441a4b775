// Sequence ids: the global counter and the invalid id.
#include "game/core/SequenceId.h"

namespace
{
// A function-local counter, so ids built by static constructors in any unit see it initialised.
int32_t& SequenceCounter()
{
    static int32_t counter = 0;
    return counter;
}
} // namespace

constinit const SequenceId kInvalidSequenceId(kInvalidSequenceValue); // ready before any static id copies it

SequenceId::SequenceId() : m_value(SequenceCounter()++) {}

SequenceId::SequenceId(const SequenceId& other) : m_value(kInvalidSequenceValue)
{
    m_value = other.m_value;
}

SequenceId& SequenceId::operator=(const SequenceId& other)
{
    if (this != &other)
        m_value = other.m_value;
    return *this;
}

bool SequenceId::IsValid() const
{
    return m_value != kInvalidSequenceValue;
}
