// Lists of wide strings.
#include "game/core/WStringList.h"

void WStringList::PushBack(const std::u16string& value)
{
    InsertAt(value, Size());
}

void WStringList::InsertAt(const std::u16string& value, uint32_t index)
{
    if (index > Size() || Size() >= kArrayMaxSize)
        return;
    std::u16string copy(value); // value may be one of ours, moved by the insertion
    m_strings.insert(m_strings.begin() + index, std::move(copy));
}

void WStringList::EraseAt(uint32_t index)
{
    if (index < Size())
        m_strings.erase(m_strings.begin() + index);
}
