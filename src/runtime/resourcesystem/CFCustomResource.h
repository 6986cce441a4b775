// A resource of a caller-given type (script behaviours' LuaScript resources and the like), found apart
// from package-made ones; and the typed resources' factory callbacks.
#pragma once

#include "runtime/resourcesystem/CFResource.h"

class CFCustomResource : public CFResource
{
  public:
    CFCustomResource();
    CFCustomResource(uint32_t package, uint32_t nameHash, int type);
    CFCustomResource(uint32_t package, const char* name, int type);
    int BindWarehouse(QkPackage* context) override;
    CFResource* Clone(CFResource* target) override;

    // Type 4 loads only when this is already set; other types point it at their record.
    void* m_data = nullptr;
};

// Hands the seven typed-resource factory callbacks to the stock registration (before start-up).
void RegisterTypedResourceFactories();
