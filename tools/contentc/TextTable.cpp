/*
 * Parses a tab-separated text table into rows of a key and two UTF-16 texts, then writes them in
 * two forms. ReadTextTable checks the header, turns each key into a 32-bit value (hexadecimal as
 * written, otherwise its name hash) and decodes both texts. CompileTextTable packs the rows into
 * one package with a string table per language, plus a .DAT per language. The game data form first
 * passes the rows through IndexTextRows, which reads keys as rising decimal indexes and fills
 * gaps, before CompileGameDataText writes its two files through TextDatBytes.
 */
#include "TextTable.h"

#include <cstdlib>
#include <set>
#include <sstream>

#include "kernel/qkNameHash.h"
#include "writers/PackageBuilder.h"
#include "writers/StringTableImage.h"

namespace
{
const char* const kLanguages[2] = {"uk", "us"};
// Used as bit positions in the package's language mask: uk gives 1u << 1 = 2 and us gives 1u << 11
// = 2048; index 0 is uk and 1 is us throughout.
const int kLanguageIds[2] = {1, 11};

// UTF-8 to UTF-16 with "\n", "\t" and "\\" escapes; false on a malformed sequence.
bool Decode(const std::string& in, std::u16string* out)
{
    out->clear();
    for (size_t i = 0; i < in.size();)
    {
        uint8_t c = uint8_t(in[i]);
        uint32_t code = 0;
        int extra = 0;
        // A backslash as the last byte has no letter after it and falls through as a literal
        // backslash.
        if (c == '\\' && i + 1 < in.size())
        {
            const char e = in[i + 1];
            if (e != 'n' && e != 't' && e != '\\')
                return false;
            out->push_back(e == 'n' ? u'\n' : e == 't' ? u'\t' : u'\\');
            i += 2;
            continue;
        }
        if (c < 0x80)
            code = c;
        else if ((c & 0xE0) == 0xC0)
            code = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0)
            code = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0)
            code = c & 0x07, extra = 3;
        else
            return false;
        // For a lead byte this needs all its continuation bytes inside the string; with extra 0
        // the bound is never reached.
        if (i + extra >= in.size() + (extra ? 0 : 1))
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const uint8_t next = uint8_t(in[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms, values past U+10FFFF, surrogate halves and NUL are all refused.
        if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0)
            return false;
        if (code >= 0x10000)
        {
            // Above the basic plane a surrogate pair is written: U+1F600 leaves 0xF600, giving
            // 0xD83D then 0xDE00.
            code -= 0x10000;
            out->push_back(char16_t(0xD800 + (code >> 10)));
            out->push_back(char16_t(0xDC00 + (code & 0x3FF)));
        }
        else
            out->push_back(char16_t(code));
        i += size_t(extra) + 1;
    }
    return true;
}

std::vector<std::string> Columns(const std::string& line)
{
    std::vector<std::string> columns;
    std::stringstream in(line);
    std::string column;
    while (std::getline(in, column, '\t'))
        columns.push_back(column);
    // getline yields nothing for a trailing empty field, so "a\tb\t" would give two columns
    // without this; with it, three.
    if (!line.empty() && line.back() == '\t')
        columns.push_back(std::string());
    return columns;
}
} // namespace

bool ReadTextTable(const std::string& path, const std::string& text, std::vector<TextTableRow>* rows,
                   SourceError* error)
{
    std::stringstream in(text);
    std::string line;
    int number = 0;
    bool header = false;
    std::set<uint32_t> keys;
    auto fail = [&](const std::string& reason)
    {
        *error = {path, number, reason};
        return false;
    };
    while (std::getline(in, line))
    {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> columns = Columns(line);
        if (!header)
        {
            // The first line that is neither blank nor a comment must be exactly the header; any
            // other first line fails.
            if (columns != std::vector<std::string>{"key", "uk", "us"})
                return fail("header must be key<TAB>uk<TAB>us");
            header = true;
            continue;
        }
        if (columns.size() != 3)
            return fail("expected 3 tab-separated columns, got " + std::to_string(columns.size()));
        TextTableRow row;
        row.line = number;
        row.keyText = columns[0];
        const std::string& key = columns[0];
        if (key.empty())
            return fail("empty key");
        if (key.size() > 2 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X'))
        {
            char* end = nullptr;
            const unsigned long value = strtoul(key.c_str() + 2, &end, 16);
            // More than eight hex digits after "0x" is refused so the value fits 32 bits; "0x1G"
            // fails on the leftover character.
            if (*end || key.size() > 10)
                return fail("bad hexadecimal key '" + key + "'");
            row.key = uint32_t(value);
        }
        else
            row.key = qkNameHash(key.c_str());
        // Uniqueness is by the key's value, so a hexadecimal key equal to another key's name hash
        // also counts as a repeat.
        if (!keys.insert(row.key).second)
            return fail("key '" + key + "' twice");
        for (int l = 0; l < 2; ++l)
        {
            // An empty "us" column repeats the "uk" text.
            const std::string& source = (l == 1 && columns[2].empty()) ? columns[1] : columns[1 + l];
            if (!Decode(source, &row.texts[l]))
                return fail(std::string("malformed UTF-8 or escape in the ") + kLanguages[l] + " text");
            // Length is counted in UTF-16 units after decoding, so a character above the basic
            // plane costs two.
            if (row.texts[l].size() >= kTextUnitLimit)
                return fail(std::string(kLanguages[l]) + " text of " + std::to_string(row.texts[l].size()) +
                            " units; fewer than 514 fit");
        }
        rows->push_back(std::move(row));
    }
    if (!header)
        return fail("no header line");
    return true;
}

std::vector<uint8_t> TextDatBytes(const std::vector<TextTableRow>& rows, int language)
{
    std::vector<uint8_t> bytes(rows.size() * 4, 0);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // Offsets count from the start of the file after a table of four bytes per row: with two
        // rows and "Hi" first, they are 8 and 14.
        PutImageU32(bytes, i * 4, uint32_t(bytes.size()));
        const std::u16string& text = rows[i].texts[language];
        bytes.push_back(uint8_t(text.size())), bytes.push_back(uint8_t(text.size() >> 8));
        for (char16_t unit : text)
            bytes.push_back(uint8_t(unit)), bytes.push_back(uint8_t(unit >> 8));
    }
    return bytes;
}

bool IndexTextRows(const std::string& path, const std::vector<TextTableRow>& rows,
                   std::vector<TextTableRow>* indexed, SourceError* error)
{
    indexed->clear();
    for (const TextTableRow& row : rows)
    {
        const std::string& key = row.keyText;
        char* end = nullptr;
        // Keys longer than eight characters or not starting with a digit are refused before
        // strtoul, which keeps the parsed value small.
        const unsigned long index = key.empty() || key.size() > 8 || key[0] < '0' || key[0] > '9'
                                        ? ~0ul
                                        : strtoul(key.c_str(), &end, 10);
        if (index == ~0ul || *end || index > kGameTextIndexLimit)
        {
            *error = {path, row.line,
                      "key '" + key + "' must be a text index 0.." + std::to_string(kGameTextIndexLimit)};
            return false;
        }
        if (index < indexed->size())
        {
            *error = {path, row.line, "index " + key + " comes after index " +
                                          std::to_string(indexed->size() - 1) + "; indexes must rise"};
            return false;
        }
        // Skipped indexes get empty rows: keys "0" and "3" give rows 0 to 3, the middle two empty
        // and carrying the line of the row after them.
        while (indexed->size() < index)
        {
            TextTableRow empty;
            empty.line = row.line;
            empty.key = uint32_t(indexed->size());
            empty.keyText = std::to_string(indexed->size());
            indexed->push_back(empty);
        }
        TextTableRow copy = row;
        copy.key = uint32_t(index);
        indexed->push_back(copy);
    }
    return true;
}

std::vector<CompiledFile> CompileGameDataText(const std::vector<TextTableRow>& indexed, const std::string& name)
{
    return {{"gamedata/text/" + name + "ENGLISH.DAT", TextDatBytes(indexed, 0)},
            {"gamedata/text/" + name + "USA.DAT", TextDatBytes(indexed, 1)}};
}

std::vector<CompiledFile> CompileTextTable(const std::vector<TextTableRow>& rows, const std::string& name)
{
    PackageBuilder package(16);
    std::vector<CompiledFile> files;
    // Entries go in name-hash order inside the builder; the languages in a fixed order here.
    for (int l = 0; l < 2; ++l)
    {
        std::vector<std::pair<uint32_t, std::u16string>> entries;
        for (const TextTableRow& row : rows)
            entries.push_back({row.key, row.texts[l]});
        // One name, each table marked with the language it serves: the engine picks the current one.
        package.Add(qkNameHash(name.c_str()), "STAB", StringTableImage(entries), false,
                    1u << kLanguageIds[l]);
        files.push_back({name + "_" + kLanguages[l] + ".DAT", TextDatBytes(rows, l)});
    }
    // The package goes to the front, so the list reads "<name>.pc", then the uk and us .DAT files.
    files.insert(files.begin(), CompiledFile{name + ".pc", package.Build()});
    return files;
}
