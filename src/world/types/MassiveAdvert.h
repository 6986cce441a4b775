// Default objects of entity classes: the one class that makes one ("MassiveAdvert").
#pragma once

#include <cstddef>
#include <cstdint>

class CFEntityClass;

// Interface of a default object.
class EntityDefaultObject
{
  public:
    static void* operator new(std::size_t size) noexcept; // null when out of memory
    static void operator delete(void* memory);

    virtual ~EntityDefaultObject() = default;
    virtual void InitParams() {}
    virtual void UpdateParams(CFEntityClass*, void*, void*, void*) {}
    virtual void ReleaseParamRefs(CFEntityClass*) {}
    virtual uint32_t TypeHash() { return 0; }
    virtual int Reserved5() { return 0; }

    void* owner = nullptr;
};

class MassiveAdvertDefaultObject final : public EntityDefaultObject
{
  public:
    void InitParams() override;
    // Update and release every parameter of the class through the per-kind operations, when the
    // class's loaded reference data has flag bit 0 set.
    void UpdateParams(CFEntityClass* cls, void* a, void* b, void* c) override;
    void ReleaseParamRefs(CFEntityClass* cls) override;
    uint32_t TypeHash() override; // name hash of "MassiveAdvert"

    uint32_t zone = 0;
    char placement[60] = {};
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mode = 4;
    char comment[64] = {};
    uint32_t impressions = 0;
    uint32_t enabled = 1;
};

// The default object of a type-table row: a new MassiveAdvertDefaultObject for "MassiveAdvert"
// (parameters initialised), null for every other row or when memory runs out.
void* CreateDefaultObjectOf(uint32_t row);
