// The stock materials stereoscopy draws with: made when it is first switched on, released when it is
// switched off. Main thread only.
#pragma once

class CFMaterialResource;

class StereoscopyMaterials
{
  public:
    ~StereoscopyMaterials() { SwitchOff(); }

    // Makes and registers the three package-less materials (shared, de-duplicated) unless they exist.
    // Special clearing stays on only while its material has data.
    void SwitchOn();
    // Unregisters and releases all three.
    void SwitchOff();
    // The oscillating material while the oscillating mode is on, else the plain one; null while off.
    CFMaterialResource* Current(bool oscillating) const { return oscillating ? m_oscillating : m_plain; }
    bool SpecialClear() const { return m_specialClearOn; }
    bool On() const { return m_plain != nullptr; }

    CFMaterialResource* m_plain = nullptr;
    CFMaterialResource* m_oscillating = nullptr;
    CFMaterialResource* m_specialClear = nullptr;

  private:
    bool m_specialClearOn = false;
};
