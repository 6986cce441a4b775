// Reader of world and behaviour data (binary form only, for now): typed reads and parameter values.
#pragma once

#include <cstddef>
#include <cstdint>

struct ReflectedParam;

// Values are little-endian: integers, hashes and floats 4 bytes, characters 1 byte each.
// Every read is bounds-checked; a read past the end fails the stream and yields zeros.
class TokenStream
{
  public:
    TokenStream(void* owner, const void* data, size_t size)
        : m_owner(owner), m_data(static_cast<const uint8_t*>(data)), m_size(size)
    {
    }

    int32_t ReadInt();
    uint32_t ReadHex();
    float ReadFloat();
    uint8_t ReadByte();
    // Reads count bytes into out and terminates within them (count 0 reads nothing).
    void ReadString(char* out, uint32_t count);

    // Reads one parameter value by its kind. Parameters with flag 0x10 are skipped. 0 when the
    // kind cannot be read here or the stream ran out.
    int ReadParamValue(const ReflectedParam& param);

    void* Owner() const { return m_owner; }
    bool Failed() const { return m_failed; }
    size_t Position() const { return m_pos; }

    void* m_owner; // first word: the world the data belongs to
    int m_mismatchCount = 0;

  private:
    bool Take(void* out, size_t bytes);

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

// Installs the token stream's hooks into the registry's parameter services.
void WorldInstallParamServices();
