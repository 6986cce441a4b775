// Application globals: a small map from a service type's identity to the service object.
#pragma once

#include <cstdint>

// Options of the shared resource warehouse created with the first table.
struct ResourceWarehouseOptions
{
    int32_t entriesPerPage = 0;
    int32_t pages = 0;
    int32_t preallocatedPages = 0;
};

class AppGlobals
{
  public:
    struct Entry
    {
        const void* key; // address of a static object unique to the service type
        void* value;
    };

    explicit AppGlobals(const ResourceWarehouseOptions& options = {});
    ~AppGlobals();
    AppGlobals(const AppGlobals&) = delete;
    AppGlobals& operator=(const AppGlobals&) = delete;

    void Set(const void* key, void* value);
    Entry* Find(const void* key);
    // Reallocates to capacity, keeping the first min(used, capacity) entries; 0 frees the array.
    void Reserve(uint32_t capacity);

    uint32_t Count() const { return m_used; }
    uint32_t Capacity() const { return m_capacity; }

    // Uses of the shared resource warehouse (destroyed when the last table goes).
    static int WarehouseUses();

  private:
    Entry* m_entries = nullptr;
    uint32_t m_used = 0;
    uint32_t m_capacity = 0;
};

// Identity of a service type: the address of a static object unique to T.
template <class T> const void* AppGlobalsKey()
{
    static const char key = 0;
    return &key;
}
