/*
 * Parses a glyph set source line by line into a GlyphSource and stops at the first bad line. Each
 * line is split on whitespace, and its first word picks the handler. The font and pictures lines
 * take key=value settings through GlyphSettings, and Whole checks each value against its range.
 * Entries go into source->glyphs in file order, with names unique across all kinds. After the last
 * line, the whole set is checked: characters need a font line, symbols need a pictures line, and
 * there must be at least one entry.
 */
#include "GlyphSource.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "SourceNumber.h"

namespace
{
// Reads a whole number in [low, high] into *out. Base 0 lets strtoul read "0x41" as hex and a
// leading 0 as octal, so "010" is 8. It refuses empty text, a leading minus (strtoul would wrap it
// to a huge value), trailing characters as in "12px", and anything out of range. On failure *out
// is left untouched.
bool Whole(const std::string& text, uint32_t low, uint32_t high, uint32_t* out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || text[0] == '-' || *end || v < low || v > high)
        return false;
    *out = uint32_t(v);
    return true;
}

// A name is 1 to 47 ASCII letters, digits or underscores; 48 characters or more are refused.
bool GlyphValidName(const std::string& name)
{
    if (name.empty() || name.size() >= 48)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The font comes from the system's Debian font folder only.
bool SystemFont(const std::string& path)
{
    const std::string folder = "/usr/share/fonts/";
    // A plain prefix test on the text, then a refusal of any ".." component, so
    // "/usr/share/fonts/../lib/x.ttf" fails although it begins with the folder.
    if (path.compare(0, folder.size(), folder) != 0)
        return false;
    for (const auto& part : std::filesystem::path(path))
        if (part == "..")
            return false;
    return true;
}

// key=value words from `from` on, each key once and all of them given.
bool GlyphSettings(const std::vector<std::string>& words, size_t from, const std::vector<std::string>& keys,
                   std::vector<std::string>* values, std::string* reason)
{
    // Each value sits at its key's index in keys, whatever order the words come in. For example,
    // keys {pixels, line, outline} with "outline=2 pixels=40 line=32" give {"40", "32", "2"}. A
    // word with no '=', an unknown key or a repeated key stops at that word. "key=" gives an empty
    // value, which Whole later refuses.
    values->assign(keys.size(), "");
    std::set<std::string> seen;
    for (size_t i = from; i < words.size(); ++i)
    {
        const size_t eq = words[i].find('=');
        const std::string key = eq == std::string::npos ? words[i] : words[i].substr(0, eq);
        size_t k = 0;
        while (k < keys.size() && keys[k] != key)
            ++k;
        if (eq == std::string::npos || k == keys.size() || !seen.insert(key).second)
        {
            *reason = "unexpected '" + words[i] + "'";
            return false;
        }
        (*values)[k] = words[i].substr(eq + 1);
    }
    for (size_t k = 0; k < keys.size(); ++k)
        if (!seen.count(keys[k]))
        {
            *reason = "needs " + keys[k] + "=";
            return false;
        }
    return true;
}
} // namespace

bool ReadGlyphSource(const std::string& path, const std::string& text, GlyphSource* source,
                     SourceError* error)
{
    *source = GlyphSource();
    std::stringstream in(text);
    std::string line;
    int number = 0;
    std::set<std::string> names;
    auto fail = [&](int at, const std::string& reason)
    {
        *error = {path, at, reason};
        return false;
    };
    while (std::getline(in, line))
    {
        ++number;
        std::stringstream split(line);
        std::vector<std::string> words;
        std::string word;
        while (split >> word)
            words.push_back(word);
        // Skips blank lines and lines whose first word starts with '#'. A '#' later on the line is
        // just another word and gets checked.
        if (words.empty() || words[0][0] == '#')
            continue;
        const std::string& head = words[0];
        std::string reason;
        std::vector<std::string> values;
        if (head == "font")
        {
            // A repeat is caught because the field is set only once its line has passed every
            // check.
            if (!source->font.empty())
                return fail(number, "a second font line");
            if (words.size() < 2 || !SystemFont(words[1]))
                return fail(number, "font wants a path under /usr/share/fonts/");
            if (!GlyphSettings(words, 2, {"pixels", "line", "outline"}, &values, &reason))
                return fail(number, reason);
            if (!Whole(values[0], 8, 200, &source->emPixels) ||
                !Whole(values[1], 8, 256, &source->linePixels) ||
                !Whole(values[2], 0, 16, &source->outlinePixels))
                return fail(number, "pixels wants 8-200, line 8-256 and outline 0-16");
            source->font = words[1];
        }
        else if (head == "pictures")
        {
            if (!source->picture.empty())
                return fail(number, "a second pictures line");
            // A file beside the source, never a path that could lead elsewhere.
            if (words.size() < 2 || words[1].find_first_of("/\\") != std::string::npos ||
                words[1][0] == '.' || words[1].size() < 5 ||
                words[1].compare(words[1].size() - 4, 4, ".svg") != 0)
                return fail(number, "pictures wants an .svg file beside the source");
            if (!GlyphSettings(words, 2, {"cell"}, &values, &reason))
                return fail(number, reason);
            if (!Whole(values[0], 8, 512, &source->cellPixels))
                return fail(number, "cell wants 8-512 pixels");
            // Kept joined to the source's folder: "icons.svg" beside "content/ui.glyphs" becomes
            // "content/icons.svg".
            source->picture = (std::filesystem::path(path).parent_path() / words[1]).string();
        }
        else if (head == "glyph" || head == "empty" || head == "symbol")
        {
            GlyphEntry g;
            g.line = number;
            // Word counts include the head: glyph takes name, code and advance (4); empty and
            // symbol take a name and one number (3).
            const size_t count = head == "glyph" ? 4 : 3;
            // A symbol may end with the word "card" or with its side in units.
            const bool more = head == "symbol" && words.size() == 4;
            const bool card = more && words[3] == "card";
            // For example, "symbol star 7 card" is a card of side 24 and "symbol star 7 32" is a
            // plain symbol of side 32. "symbol star 7 card 2" is refused.
            if (words.size() != count + (more ? 1 : 0) || !GlyphValidName(words[1]))
                return fail(number, head == "glyph"   ? "glyph wants <name> <code> <advance>"
                                    : head == "empty" ? "empty wants <name> <advance>"
                                                      : "symbol wants <name> <cell> [card | <side>]");
            g.name = words[1];
            if (!names.insert(g.name).second)
                return fail(number, "glyph '" + g.name + "' twice");
            if (head == "symbol")
            {
                g.kind = GlyphKind::Symbol;
                g.card = card;
                if (!Whole(words[2], 0, 4095, &g.cell))
                    return fail(number, "a symbol's cell is a whole number");
                // A symbol's advance is its square's side: 24 unless a number follows.
                g.advance = kGlyphSymbolUnits;
                if (more && !card &&
                    (!ParseFiniteFloat(words[3], &g.advance) || g.advance < 8 || g.advance > 96))
                    return fail(number, "a symbol's side is 8-96 units");
            }
            else
            {
                g.kind = head == "glyph" ? GlyphKind::Character : GlyphKind::Empty;
                if (head == "glyph" && !Whole(words[2], 33, 0xFFFF, &g.code))
                    return fail(number, "a glyph's code is a printable character's, 33-0xFFFF");
                // The advance is the last word: the fourth for glyph, the third for empty.
                if (!ParseFiniteFloat(words.back(), &g.advance) || g.advance <= 0 || g.advance > 64)
                    return fail(number, "an advance is above 0 and at most 64 units");
            }
            source->glyphs.push_back(g);
        }
        else
            return fail(number, "unknown line '" + head + "'");
    }
    // Checked only after the last line, because a font or pictures line may come after the entries
    // that need it. Empty entries need neither.
    bool characters = false, symbols = false;
    for (const GlyphEntry& g : source->glyphs)
    {
        characters = characters || g.kind == GlyphKind::Character;
        symbols = symbols || g.kind == GlyphKind::Symbol;
    }
    if (characters && source->font.empty())
        return fail(0, "glyphs without a font line");
    if (symbols && source->picture.empty())
        return fail(0, "symbols without a pictures line");
    if (source->glyphs.empty())
        return fail(0, "no glyphs");
    return true;
}
