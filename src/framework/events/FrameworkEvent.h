// Framework events: small value objects whose type is the address of a static word of its own.
// Posted by pointer on an event channel and never queued.
#pragma once

#include <cstdint>
#include <new>

// The identity of an event type; compared for equality only.
using EventTypeId = const uint32_t*;

class FrameworkEvent
{
  public:
    virtual ~FrameworkEvent() = default;
    // Copies the whole event into storage of SizeInBytes bytes and answers it; null storage gives null.
    virtual FrameworkEvent* CloneInto(void* storage) const = 0;
    virtual uint32_t SizeInBytes() const = 0;
    // 1 when the identity is the type's own, else 0: there is no inheritance between event types.
    virtual int32_t IsType(EventTypeId id) const = 0;
    virtual EventTypeId GetTypeId() const = 0;
};

// The common part of every concrete type T: its identity word and the copy.
template <class T> class FrameworkEventType : public FrameworkEvent
{
  public:
    static EventTypeId TypeId()
    {
        static const uint32_t word = 0;
        return &word;
    }
    FrameworkEvent* CloneInto(void* storage) const override
    {
        return storage ? new (storage) T(static_cast<const T&>(*this)) : nullptr;
    }
    uint32_t SizeInBytes() const override { return uint32_t(sizeof(T)); }
    int32_t IsType(EventTypeId id) const override { return id == TypeId() ? 1 : 0; }
    EventTypeId GetTypeId() const override { return TypeId(); }
};
