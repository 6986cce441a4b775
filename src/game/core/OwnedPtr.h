// One-object holders whose class fixes what happens to the held object when it is let go.
#pragma once

#include <type_traits>

// Set takes the object without letting go of the one held before; Reset lets go first.
template <class T> class OwnedPtr
{
  public:
    explicit OwnedPtr(T* object = nullptr) : m_object(object) {}
    virtual ~OwnedPtr() = default;
    OwnedPtr(const OwnedPtr&) = delete;
    OwnedPtr& operator=(const OwnedPtr&) = delete;

    virtual void Set(T* object) { m_object = object; }
    // Lets go of the held object by the class's policy; the holder is empty afterwards.
    virtual void Release() = 0;
    virtual void Reset(T* object)
    {
        Release();
        Set(object);
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }

  protected:
    T* m_object;
};

// Forgets the object; someone else owns it.
template <class T> class UnownedPtr final : public OwnedPtr<T>
{
  public:
    explicit UnownedPtr(T* object = nullptr) : OwnedPtr<T>(object) {}
    ~UnownedPtr() override { Release(); }
    void Release() override { this->m_object = nullptr; }
};

// Deletes the object through its virtual destructor.
template <class T> class OwningPtr final : public OwnedPtr<T>
{
  public:
    explicit OwningPtr(T* object = nullptr) : OwnedPtr<T>(object) {}
    ~OwningPtr() override { Release(); }
    void Release() override
    {
        delete this->m_object;
        this->m_object = nullptr;
    }
};

// Holds an interface that is a virtual base of the object; deleting through the interface's virtual
// destructor finds the complete object, wherever the interface sits in it.
template <class T> class VirtualBaseOwningPtr final : public OwnedPtr<T>
{
    static_assert(std::has_virtual_destructor_v<T>, "the interface must delete the complete object");

  public:
    explicit VirtualBaseOwningPtr(T* object = nullptr) : OwnedPtr<T>(object) {}
    ~VirtualBaseOwningPtr() override { Release(); }
    void Release() override
    {
        delete this->m_object;
        this->m_object = nullptr;
    }
};

// The same for an interface that is the object's leading virtual base.
template <class T> class LeadingVirtualBaseOwningPtr final : public OwnedPtr<T>
{
    static_assert(std::has_virtual_destructor_v<T>, "the interface must delete the complete object");

  public:
    explicit LeadingVirtualBaseOwningPtr(T* object = nullptr) : OwnedPtr<T>(object) {}
    ~LeadingVirtualBaseOwningPtr() override { Release(); }
    void Release() override
    {
        delete this->m_object;
        this->m_object = nullptr;
    }
};
