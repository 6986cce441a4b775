// The bounded reader of the word database files.
#include "game/data/WordDatabaseReader.h"

#include <cstring>

#include "kernel/services/qkLog.h"

void WordDatabaseReader::SetSection(int32_t section)
{
    m_section = section;
    // Clearing the flag lets the new section log its own first problem; a failure from an earlier
    // section stays set.
    m_complained = false;
}

void WordDatabaseReader::Complain(const char* why)
{
    if (m_complained)
        return;
    m_complained = true;
    qkLog("word databases: %s section %d: %s\n", m_fileName, m_section, why);
}

bool WordDatabaseReader::ReadNumber(uint32_t* value)
{
    // The second test catches an offset past the end, where the unsigned subtraction would wrap;
    // once failed, every later read fails too.
    if (m_failed || m_size - m_offset < 4 || m_offset > m_size)
    {
        m_failed = true;
        // The size is 0 also when the constructor got null bytes.
        Complain(m_size == 0 ? "the file is missing or empty" : "the file ends early");
        return false;
    }
    const uint8_t* p = m_bytes + m_offset;
    *value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    m_offset += 4;
    return true;
}

bool WordDatabaseReader::ReadString(char* slot, size_t slotSize)
{
    if (slot)
        memset(slot, 0, slotSize);
    if (m_failed)
        return false;
    size_t length = 0;
    for (uint32_t i = m_offset; i < m_size; ++i)
    {
        if (m_bytes[i] == '0')
        {
            m_offset = i + 1;
            // The length counts every byte up to the '0', so with a 16-byte slot a 20-character
            // word keeps 15 and is logged.
            if (length >= slotSize)
                Complain("a word is cut to its slot");
            return true;
        }
        // Stopping at slotSize - 1 keeps the slot's last byte zero from the memset.
        if (slot && length + 1 < slotSize)
            slot[length] = char(m_bytes[i]);
        ++length;
    }
    m_failed = true;
    // Parking at the end makes AtEnd true.
    m_offset = m_size;
    Complain("a word has no end before the file ends");
    return false;
}

uint32_t WordDatabaseReader::CutCount(uint32_t count, uint32_t capacity)
{
    if (count <= capacity)
        return count;
    Complain("the count is above the section's capacity");
    return capacity;
}

std::u16string WidenDatabaseString(const char* text)
{
    std::u16string wide;
    for (const char* p = text; *p; ++p)
        wide += char16_t(uint8_t(*p)); // Latin-1, never sign-extended
    return wide;
}
