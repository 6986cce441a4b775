// Writes valid reflection records, each after four bytes of compiled size and offset, as the seed
// corpus of the reflection-record target.
#include <cstdio>
#include <string>
#include <vector>

#include "support/RecordImage.h"

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: reflection_corpus <folder>\n");
        return 1;
    }
    const std::vector<std::vector<RecordEntryDef>> records = {
        {},
        {{"m_byte", PK_UINT8, 1, 255, 0, false}, {"m_float", PK_FLOAT, 1, 255, 0, true}},
        {{"m_bit", PK_FLAG_BIT, 1, 3, 0, false},
         {"m_name", PK_STRING, 24, 255, 0, true},
         {"m_node", PK_NODE, 1, 255, 0, false},
         {"m_hashes", PK_COUNTED_HASHES, 4, 255, 0x10, false}},
        {{"m_vector", PK_VECTOR3, 1, 255, 0, true}, {"m_resource", PK_RESOURCE, 1, 255, 0, true}},
    };
    int n = 0;
    for (const auto& fields : records)
    {
        // Lists of fewer than four fields get 4 as the second argument and the four-field list
        // gets 8, so the field counts 0, 2, 4 and 2 give 4, 4, 8 and 4.
        RecordImage image(fields, fields.size() < 4 ? 4 : 8);
        // The prefix is what the reflection target reads first: bytes 0 and 1 give the compiled
        // size 16 (masked there with 0x3FF), and bytes 2 and 3 give the offset 8 to try.
        std::vector<uint8_t> bytes = {16, 0, 8, 0};
        bytes.insert(bytes.end(), image.bytes.begin(), image.bytes.end());
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        // If a file cannot be opened its seed is skipped without a message, and the program still
        // returns 0.
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
