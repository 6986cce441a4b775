// Typed resources that hold one package record each: string tables, splashes, materials, anim trees,
// user properties, world and other data files, and animation data.
#pragma once

#include <cstdint>

#include "runtime/resourcesystem/CFResource.h"

struct QkResourceRecord;
struct ActorModel;

// Resource type ids of the typed classes beyond the kernel's package types.
enum : int
{
    RES_TYPE_ACTOR = 1,
    RES_TYPE_SAMPLE = 2,
    RES_TYPE_SPLASH = 5,
    RES_TYPE_MATERIAL = 16,
    RES_TYPE_RENDER_TARGET = 20,
    RES_TYPE_ANIM_TREE = 21,
    RES_TYPE_USER_PROPERTIES = 26,
    RES_TYPE_ANIM_DATA = 39,
};

// The record of {hash, type} serving the current language, else the language-neutral one.
QkResourceRecord* FindTypedRecord(uint32_t nameHash, int type);

// A resource whose bind looks its record up by {name hash, own type, current language}.
class CFRecordResource : public CFResource
{
  public:
    CFRecordResource() = default;
    CFRecordResource(uint32_t package, uint32_t nameHash, int type) : CFResource(package, nameHash, type) {}
    CFRecordResource(uint32_t package, const char* name, int type) : CFResource(package, name, type) {}

    int BindWarehouse(QkPackage* context) override;
    CFResource* Clone(CFResource* target) override;

    QkResourceRecord* Record() const { return m_record; }

    QkResourceRecord* m_record = nullptr;

  protected:
    virtual CFRecordResource* MakeEmpty() const { return new CFRecordResource(); }
    virtual void CopyFields(CFRecordResource* target) const { target->m_record = m_record; }
};

class CFStringTableResource : public CFRecordResource
{
  public:
    CFStringTableResource();
    CFStringTableResource(uint32_t package, uint32_t nameHash);
    int BindWarehouse(QkPackage* context) override;

    uint32_t m_serial = 0;

    // Shown where a string cannot be found.
    static const char* s_missingString;

  protected:
    CFRecordResource* MakeEmpty() const override { return new CFStringTableResource(); }
};

class CFSplashResource : public CFRecordResource
{
  public:
    CFSplashResource() = default;
    CFSplashResource(uint32_t package, const char* name) : CFRecordResource(package, name, RES_TYPE_SPLASH) {}

  protected:
    CFRecordResource* MakeEmpty() const override { return new CFSplashResource(); }
};

class CFMaterialResource : public CFRecordResource
{
  public:
    CFMaterialResource() = default;
    CFMaterialResource(uint32_t package, uint32_t nameHash)
        : CFRecordResource(package, nameHash, RES_TYPE_MATERIAL)
    {
    }
    CFMaterialResource(uint32_t package, const char* name) : CFRecordResource(package, name, RES_TYPE_MATERIAL)
    {
    }

  protected:
    CFRecordResource* MakeEmpty() const override { return new CFMaterialResource(); }
};

class CFAnimTreeResource : public CFRecordResource
{
  public:
    CFAnimTreeResource() = default;
    CFAnimTreeResource(uint32_t package, uint32_t nameHash)
        : CFRecordResource(package, nameHash, RES_TYPE_ANIM_TREE)
    {
    }

  protected:
    CFRecordResource* MakeEmpty() const override { return new CFAnimTreeResource(); }
};

// Builds one object from a user-property description (a token stream in its stored form, bounded by
// size); null when the description is refused. The layer that reads token streams installs it.
using PropertiesObjectReader = void* (*)(const uint8_t* description, uint32_t size);
using PropertiesObjectRelease = void (*)(void* object);
void SetPropertiesObjectHooks(PropertiesObjectReader read, PropertiesObjectRelease release);

// One per package, named by the package's name hash. The data's users are counted in the image; the
// first one builds an object from every entry with a description, the last one releases them.
class CFPropertiesResource : public CFRecordResource
{
  public:
    CFPropertiesResource() = default;
    CFPropertiesResource(uint32_t package, uint32_t nameHash)
        : CFRecordResource(package, nameHash, RES_TYPE_USER_PROPERTIES)
    {
    }
    ~CFPropertiesResource() override;
    int BindWarehouse(QkPackage* context) override;
    void Unload() override;

    uint32_t ObjectCount() const;
    // The object built from entry i, or null (no description, refused, or not bound).
    void* Object(uint32_t i) const;

  protected:
    CFRecordResource* MakeEmpty() const override { return new CFPropertiesResource(); }
    void CopyFields(CFRecordResource* target) const override;

  private:
    void Use();
    void Unuse();
    QkResourceRecord* m_used = nullptr; // the record whose use count this resource holds
};

// The animations of a model (type 1 data) offered to actors that link it.
class CFAnimDataResource : public CFRecordResource
{
  public:
    CFAnimDataResource();
    CFAnimDataResource(uint32_t package, uint32_t nameHash);
    CFAnimDataResource(uint32_t package, const char* name);
    int BindWarehouse(QkPackage* context) override;
    void Unload() override;
    // An anim-data dependency loading adds its animations to the count and its animated dependent actors
    // refresh their bounds; unloading takes them away and the actors drop the tracks playing them.
    void OnDependencyLoaded(CFResource* resource, int unloading) override;

    ActorModel* m_model = nullptr;
    const ActorModel* m_animSet = nullptr; // the model whose animation list is used
    int32_t m_addedAnimations = 0;         // added by loaded anim-data dependencies

  protected:
    CFRecordResource* MakeEmpty() const override { return new CFAnimDataResource(); }
    void CopyFields(CFRecordResource* target) const override;
};

// A package archive entry read whole into a buffer of its own (world files, "%s.fetm").
class CFDataResource : public CFResource
{
  public:
    CFDataResource();
    CFDataResource(uint32_t package, uint32_t nameHash);
    CFDataResource(uint32_t package, const char* name);
    ~CFDataResource() override;
    int BindWarehouse(QkPackage* context) override;
    void Unload() override;
    CFResource* Clone(CFResource* target) override;

    // The world file of a world: "<world>.fetm". Null for a name that does not fit.
    static CFDataResource* ForWorld(uint32_t package, const char* worldName);

    const uint8_t* Bytes() const { return m_data; }
    uint32_t Size() const { return m_size; }

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;

  private:
    void FreeData();
};
