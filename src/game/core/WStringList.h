// Lists of wide strings held by interface.
#pragma once

#include <string>
#include <vector>

#include "game/core/ArrayInterface.h"

class WStringList : public ArrayInterface<std::u16string>
{
  public:
    void PushBack(const std::u16string& value) override;
    uint32_t Size() const override { return uint32_t(m_strings.size()); }
    // Copies the string first, so a string of this list itself inserts correctly.
    void InsertAt(const std::u16string& value, uint32_t index) override;
    void EraseAt(uint32_t index) override;
    // Destroys every string.
    void Clear() override { m_strings.clear(); }
    std::u16string& At(uint32_t index) override { return m_strings[index]; }
    std::u16string* Data() override { return m_strings.data(); }

  private:
    std::vector<std::u16string> m_strings;
};
