// Reads the word database files from their loaded bytes: big-endian 32-bit counts and numbers, and
// 8-bit strings each ended by the character '0'. Nothing is read past the bytes; a problem is logged
// once per file and section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class WordDatabaseReader
{
  public:
    WordDatabaseReader(const uint8_t* bytes, uint32_t size, const char* fileName)
        : m_bytes(bytes), m_size(bytes ? size : 0), m_fileName(fileName)
    {
    }

    // Problems found from here on are logged under this section.
    void SetSection(int32_t section);
    // False (logged) when fewer than four bytes are left.
    bool ReadNumber(uint32_t* value);
    // Copies up to slotSize - 1 characters into the zero-filled slot (slot may be null to skip); a longer
    // string is cut (logged). False (logged) when the bytes end before the '0'.
    bool ReadString(char* slot, size_t slotSize);
    // A count above capacity is cut to it (logged); the entries past it are still read and dropped, so
    // the sections after it stay in place.
    uint32_t CutCount(uint32_t count, uint32_t capacity);
    bool AtEnd() const { return m_offset >= m_size; }
    bool HasFailed() const { return m_failed; }

  private:
    void Complain(const char* why);

    const uint8_t* m_bytes;
    uint32_t m_size;
    uint32_t m_offset = 0;
    const char* m_fileName;
    int32_t m_section = 0;
    bool m_complained = false;
    bool m_failed = false;
};

// A database string as a wide string, each byte one Latin-1 character.
std::u16string WidenDatabaseString(const char* text);
