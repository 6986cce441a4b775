// Arrays of owned pointers: each element is let go through the array's deleter, the last first.
#pragma once

#include "game/core/VectorArray.h"

// Deletes the element's object through its virtual destructor (which also finds the complete object
// from an interface that is a virtual base) and stores null; a null element is skipped.
template <class T> void DeleteOwnedElement(T** element)
{
    if (*element)
    {
        delete *element;
        *element = nullptr;
    }
}

// Null elements are allowed (owners reserve positions with them).
template <class T> class OwningArray : public VectorArray<T*>
{
  public:
    // deleter: deletes *element and stores null there; owners of records without a virtual
    // destructor give their own.
    using Deleter = void (*)(T** element);

    explicit OwningArray(Deleter deleter = DeleteOwnedElement<T>) : m_deleter(deleter) {}
    ~OwningArray() override
    {
        DeleteAll();
        this->FreeStorage();
    }

    // From the last element to the first: the deleter, then the element is erased. The storage stays.
    void DeleteAll()
    {
        for (uint32_t i = this->Size(); i-- > 0;)
        {
            if (this->At(i))
                m_deleter(&this->At(i));
            this->EraseAt(i);
        }
    }
    // DeleteAll, then the storage is freed.
    void Release()
    {
        DeleteAll();
        this->FreeStorage();
    }

  private:
    Deleter m_deleter;
};
