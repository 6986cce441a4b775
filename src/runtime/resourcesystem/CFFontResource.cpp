// The font resource and its change serial.
#include "runtime/resourcesystem/CFFontResource.h"

#include "display/qdFont.h"

namespace
{
// One counter for every font resource; the first call answers 1.
uint32_t sFontSerial = 0;
} // namespace

uint32_t NextFontSerial()
{
    return ++sFontSerial;
}

CFFontResource::CFFontResource() : m_serial(NextFontSerial())
{
    m_type = QD_RES_FONT;
}

CFFontResource::CFFontResource(uint32_t package, uint32_t nameHash)
    : CFRecordResource(package, nameHash, QD_RES_FONT), m_serial(NextFontSerial())
{
}

int CFFontResource::BindWarehouse(QkPackage* context)
{
    // The serial moves before the base bind, so texts see a change even when the bind fails.
    m_serial = NextFontSerial();
    return CFRecordResource::BindWarehouse(context);
}

void CFFontResource::Unload()
{
    m_serial = NextFontSerial();
    CFRecordResource::Unload();
    // The record is cleared after the base unload.
    m_record = nullptr;
}

const Font* CFFontResource::LoadedFont() const
{
    // Null when not loaded or when no record is held.
    return Loaded() && m_record ? static_cast<const Font*>(m_record) : nullptr;
}

void CFFontResource::SetFont(const Font* font)
{
    m_record = const_cast<Font*>(font);
    // A null font clears the loaded flag.
    if (font)
        m_flags |= RESF_LOADED;
    else
        m_flags &= ~RESF_LOADED;
    m_serial = NextFontSerial();
}
