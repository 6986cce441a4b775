// The font resource (type 3) over a loaded font, with a serial that changes whenever it binds or unloads,
// so that texts laid out with it know to lay out again.
#pragma once

#include <cstdint>

#include "runtime/resourcesystem/CFTypedResources.h"

struct Font;

// The shared serial counter: each call answers a fresh value (string overlays start their caches with one).
uint32_t NextFontSerial();

class CFFontResource : public CFRecordResource
{
  public:
    CFFontResource();
    CFFontResource(uint32_t package, uint32_t nameHash);
    int BindWarehouse(QkPackage* context) override;
    void Unload() override;

    // The font when loaded, else null.
    const Font* LoadedFont() const;
    // Points the resource at a font held elsewhere (null: none), as a bind does.
    void SetFont(const Font* font);

    uint32_t m_serial;

  protected:
    CFRecordResource* MakeEmpty() const override { return new CFFontResource(); }
};
