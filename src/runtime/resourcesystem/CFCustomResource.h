// A resource of any type made at run time by name hash (the script behaviours' LuaScript resources).
#pragma once

#include "runtime/resourcesystem/CFResource.h"

class CFCustomResource : public CFResource
{
  public:
    CFCustomResource(uint32_t package, uint32_t nameHash, int type) : CFResource(package, nameHash, type)
    {
        m_flags |= RESF_VARIANT; // custom resources are found apart from package-made ones
    }
};
