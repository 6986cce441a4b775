#include "WordSource.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>

#include "OutputFile.h"
#include "game/data/GlyphMetrics.h"

namespace
{
constexpr uint32_t kNounPos = 0;

uint32_t SynsetKey(uint32_t pos, uint32_t offset)
{
    return pos << 30 | offset;
}

const char* const kBlockNames[kWordBlocks] = {"uk", "us", "fr", "de", "it", "es"};

// What a block's words may look like and what is known about them.
struct BlockRules
{
    bool wordnet;      // English: commonness and nouns from WordNet, plain a-z only
    bool capitalNouns; // German: nouns start with a capital
    bool marks;        // French and Italian: '-' and apostrophes inside a word
};
const BlockRules kBlockRules[kWordBlocks] = {
    {true, false, false}, {true, false, false}, {false, false, true},
    {false, true, false}, {false, false, true}, {false, false, false},
};

// The engine's generator step, seeded, so every build chooses alike.
struct WordRandom
{
    uint32_t state;
    uint32_t Step()
    {
        state = state * 214013u + 2531011u;
        return (state >> 16) & 0x7fff;
    }
    uint32_t Key() { return Step() << 15 | Step(); }
};

std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

std::vector<std::string_view> Tokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    size_t at = 0;
    while (at < line.size())
    {
        while (at < line.size() && line[at] == ' ')
            ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ')
            ++end;
        if (end > at)
            tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return tokens;
}

bool ParseNumber(std::string_view token, int base, uint32_t* value)
{
    if (token.empty() || token.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : token)
    {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        if (digit < 0 || digit >= base)
            return false;
        v = v * uint32_t(base) + uint32_t(digit);
    }
    *value = v;
    return true;
}

// UTF-8 to UTF-16 for Latin-1 text only; false for anything beyond U+00FF or broken sequences.
bool Latin1FromUtf8(std::string_view text, std::u16string* out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        const uint8_t c = uint8_t(text[i]);
        if (c < 0x80)
            out->push_back(char16_t(c));
        else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() && (uint8_t(text[i + 1]) & 0xC0) == 0x80)
            out->push_back(char16_t(((c & 0x1F) << 6) | (uint8_t(text[++i]) & 0x3F)));
        else
            return false;
    }
    return true;
}

bool LowerLetter(char16_t c, bool plain)
{
    if (c >= 'a' && c <= 'z')
        return true;
    return !plain && c >= 0xDF && c <= 0xFF && c != 0xF7;
}

bool UpperLetter(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

// A word the table can hold for the block: 3 to 14 characters of its alphabet. The game refuses
// U+00EE and U+00A3 in any word, so they are left out here.
bool TableWord(const std::u16string& w, const BlockRules& rules)
{
    if (w.size() < 3 || w.size() > 14)
        return false;
    for (size_t i = 0; i < w.size(); ++i)
    {
        const char16_t c = w[i];
        if (c == 0xEE)
            return false;
        if (LowerLetter(c, rules.wordnet))
            continue;
        if (i == 0 && rules.capitalNouns && UpperLetter(c))
            continue;
        const bool inside = i > 0 && i + 1 < w.size() && LowerLetter(w[i - 1], false);
        if (rules.marks && inside && (c == '-' || c == '\''))
            continue;
        return false;
    }
    return true;
}

// A database word: plain a-z, 3 to maxLength characters.
bool PlainWord(std::string_view w, size_t maxLength)
{
    if (w.size() < 3 || w.size() > maxLength)
        return false;
    for (char c : w)
        if (c < 'a' || c > 'z')
            return false;
    return true;
}

std::string Narrow(const std::u16string& w)
{
    return std::string(w.begin(), w.end());
}

uint32_t Commonness(const WordNet& wordnet, const std::string& word)
{
    const auto it = wordnet.lemmas.find(word);
    if (it == wordnet.lemmas.end())
        return 0;
    const uint32_t* t = it->second.tagged;
    return t[0] + t[1] + t[2] + t[3];
}

uint32_t NounCommonness(const WordNet& wordnet, const std::string& word)
{
    const auto it = wordnet.lemmas.find(word);
    return it == wordnet.lemmas.end() ? 0 : it->second.tagged[0];
}

// A noun first: listed as one, and tagged as a noun at least as often as as anything else.
bool MainlyNoun(const WordNet& wordnet, const std::string& word)
{
    const auto it = wordnet.lemmas.find(word);
    if (it == wordnet.lemmas.end() || !it->second.listed[0])
        return false;
    const uint32_t* t = it->second.tagged;
    return t[0] >= t[1] && t[0] >= t[2] && t[0] >= t[3];
}

// A word whose commonest noun sense is this synset: "apple" belongs to the fruit, "run" not to the activity.
bool FirstSenseIn(const WordNet& wordnet, const std::string& word, uint32_t key)
{
    const auto it = wordnet.lemmas.find(word);
    return it != wordnet.lemmas.end() && it->second.firstNounSense == key;
}

void GradeBand(int grade, size_t* lo, size_t* hi)
{
    // The length game asks grade g for g + 3 to g + 4 letters, and 11 to 12 from grade 8 on.
    *lo = grade < 8 ? size_t(grade + 3) : 11;
    *hi = grade < 8 ? size_t(grade + 4) : grade < 10 ? 12 : 14;
}

bool ChooseBlock(int b, const std::string& list, const WordNet& wordnet, WordRandom& random,
                 std::vector<WordEntry>* block, std::string* why)
{
    const BlockRules& rules = kBlockRules[b];
    struct Candidate
    {
        std::u16string word;
        uint32_t commonness, key;
        bool used;
    };
    std::vector<Candidate> candidates;
    std::set<std::u16string> seen;
    std::u16string word;
    for (std::string_view line : Lines(list))
    {
        if (!Latin1FromUtf8(line, &word) || !TableWord(word, rules) || !seen.insert(word).second)
            continue;
        const uint32_t commonness = rules.wordnet ? Commonness(wordnet, Narrow(word)) : 0;
        candidates.push_back({word, commonness, random.Key(), false});
    }
    block->clear();
    for (int grade = 0; grade < kWordGrades; ++grade)
    {
        size_t lo, hi;
        GradeBand(grade, &lo, &hi);
        std::vector<size_t> band;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (!candidates[i].used && candidates[i].word.size() >= lo && candidates[i].word.size() <= hi)
                band.push_back(i);
        if (band.size() < size_t(kWordGradeCounts[grade]))
        {
            *why = std::string("the ") + kBlockNames[b] + " list has only " + std::to_string(band.size()) +
                   " unused words of " + std::to_string(lo) + " to " + std::to_string(hi) + " letters for grade " +
                   std::to_string(grade) + ", which needs " + std::to_string(kWordGradeCounts[grade]);
            return false;
        }
        // The commonest first; the generator orders the rest and every list without WordNet.
        std::sort(band.begin(), band.end(), [&](size_t x, size_t y) {
            if (candidates[x].commonness != candidates[y].commonness)
                return candidates[x].commonness > candidates[y].commonness;
            return candidates[x].key != candidates[y].key ? candidates[x].key < candidates[y].key
                                                          : candidates[x].word < candidates[y].word;
        });
        for (int n = 0; n < kWordGradeCounts[grade]; ++n)
        {
            Candidate& c = candidates[band[size_t(n)]];
            c.used = true;
            WordEntry entry;
            entry.word = c.word;
            entry.grade = uint8_t(grade);
            if (rules.wordnet)
                entry.noun = MainlyNoun(wordnet, Narrow(c.word)) ? 1 : 0;
            else if (rules.capitalNouns)
                entry.noun = UpperLetter(c.word[0]) ? 1 : 0;
            const bool marked = c.word.find_first_of(u"-'") != std::u16string::npos;
            entry.missingLetters = entry.noun && !marked && c.word.size() >= 7 && c.word.size() <= 14 ? 1 : 0;
            block->push_back(entry);
        }
    }
    return true;
}

// Shuffle words by section from the UK block's grades, and deductions from its nouns (number: letter count).
void ChooseFromTable(const std::vector<WordEntry>& uk, WordData* data)
{
    // Section s holds the (6 + s)-letter words; within a length the table's order puts the commonest first.
    for (int s = 0; s < 7; ++s)
        for (const WordEntry& e : uk)
        {
            const std::string w = Narrow(e.word);
            if (w.size() == size_t(6 + s) && PlainWord(w, 12) &&
                data->shuffle.sections[s].size() < 150)
                data->shuffle.sections[s].push_back(w);
        }
    static const int kListGrades[3][2] = {{0, 2}, {4, 6}, {8, 10}};
    for (int l = 0; l < 3; ++l)
        for (const WordEntry& e : uk)
        {
            const std::string w = Narrow(e.word);
            if (e.noun && e.grade >= kListGrades[l][0] && e.grade <= kListGrades[l][1] && PlainWord(w, 15) &&
                data->deductions.lists[l].size() < 50)
                data->deductions.lists[l].push_back({uint32_t(w.size()), w});
        }
}

// The width the odd-one-out games give a word, and the widest word the opposites game shows when several
// play (one player's limit is wider).
constexpr float kGroupWordWidth = 80.0f;
constexpr float kOppositeWordWidth = 85.0f;

// A plain word's width in the 3D text's layout units, as the game measures it.
float WordWidth(const std::string& word)
{
    const GlyphMetrics metrics;
    float width = 0.0f;
    for (char c : word)
        width += metrics.GetAdvance(char16_t(uint8_t(c)));
    return width;
}

// Antonym pairs, commonest first (by the rarer word), 75 a section. A question shows a pair beside words of
// other pairs, so no word is in two pairs and no pair holds an antonym of another pair's word: the pair shown
// is then the only opposite among the four words.
void ChooseOpposites(const WordNet& wordnet, OppositesData* out)
{
    struct Pair
    {
        std::string first, second;
        uint32_t commonness;
    };
    std::vector<Pair> pairs;
    std::set<std::pair<std::string, std::string>> seen;
    std::map<std::string, std::set<std::string>> antonyms; // every link, of whatever commonness or width
    for (const auto& [key, synset] : wordnet.synsets)
        for (const WordNetSynset::Antonym& a : synset.antonyms)
        {
            const auto target = wordnet.synsets.find(a.target);
            if (target == wordnet.synsets.end() || a.from == 0 || a.from > synset.words.size() || a.to == 0 ||
                a.to > target->second.words.size())
                continue;
            const std::string& x = synset.words[a.from - 1];
            const std::string& y = target->second.words[a.to - 1];
            antonyms[x].insert(y);
            antonyms[y].insert(x);
            if (!PlainWord(x, 15) || !PlainWord(y, 15) || x == y || WordWidth(x) > kOppositeWordWidth ||
                WordWidth(y) > kOppositeWordWidth)
                continue;
            const uint32_t commonness = std::min(Commonness(wordnet, x), Commonness(wordnet, y));
            if (commonness == 0 || !seen.insert(std::minmax(x, y)).second)
                continue;
            pairs.push_back({x, y, commonness});
        }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& p, const Pair& q) { return p.commonness > q.commonness; });
    std::set<std::string> taken; // the chosen pairs' words and all their antonyms
    size_t chosen = 0;
    for (const Pair& pair : pairs)
    {
        if (chosen == 4 * 75)
            break;
        if (taken.count(pair.first) || taken.count(pair.second))
            continue;
        for (const std::string* w : {&pair.first, &pair.second})
        {
            taken.insert(*w);
            const auto links = antonyms.find(*w);
            if (links != antonyms.end())
                taken.insert(links->second.begin(), links->second.end());
        }
        out->sections[chosen / 75].push_back({pair.first, pair.second});
        ++chosen;
    }
}

// The plain, tagged words of a noun synset's hyponyms, two levels down, commonest first; only words the
// odd-one-out games can show.
std::vector<std::string> GroupMembers(const WordNet& wordnet, uint32_t key, uint32_t skip,
                                      const std::set<std::string>& exclude)
{
    std::vector<std::pair<uint32_t, std::string>> found;
    std::set<std::string> seen(exclude);
    auto take = [&](uint32_t synsetKey, const WordNetSynset& s) {
        for (const std::string& w : s.words)
            if (PlainWord(w, 15) && WordWidth(w) <= kGroupWordWidth && NounCommonness(wordnet, w) > 0 &&
                MainlyNoun(wordnet, w) && FirstSenseIn(wordnet, w, synsetKey) && seen.insert(w).second)
                found.push_back({NounCommonness(wordnet, w), w});
    };
    const auto root = wordnet.synsets.find(key);
    if (root == wordnet.synsets.end())
        return {};
    for (uint32_t child : root->second.hyponyms)
    {
        const auto c = wordnet.synsets.find(child);
        if (child == skip || c == wordnet.synsets.end())
            continue;
        take(child, c->second);
        for (uint32_t grandchild : c->second.hyponyms)
        {
            const auto g = wordnet.synsets.find(grandchild);
            if (grandchild != skip && g != wordnet.synsets.end())
                take(grandchild, g->second);
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& p, const auto& q) { return p.first > q.first; });
    std::vector<std::string> words;
    for (const auto& [commonness, w] : found)
        words.push_back(w);
    return words;
}

// Steps up the first hypernyms to the root ("entity" is 0).
int HypernymDepth(const WordNet& wordnet, uint32_t key)
{
    int depth = 0;
    for (auto it = wordnet.synsets.find(key); it != wordnet.synsets.end() && !it->second.hypernyms.empty() && depth < 64;
         it = wordnet.synsets.find(it->second.hypernyms[0]))
        ++depth;
    return depth;
}

// Groups this far below the root are things a player can picture (fruit, vehicles, birds), not
// abstractions (acts, states, relations).
constexpr int kGroupDepth = 6;

// Every synset above key, by all its hypernyms.
std::set<uint32_t> Ancestors(const WordNet& wordnet, uint32_t key)
{
    std::set<uint32_t> found;
    std::vector<uint32_t> open = {key};
    while (!open.empty() && found.size() < 4096)
    {
        const auto it = wordnet.synsets.find(open.back());
        open.pop_back();
        if (it == wordnet.synsets.end())
            continue;
        for (uint32_t up : it->second.hypernyms)
            if (found.insert(up).second)
                open.push_back(up);
    }
    return found;
}

// A group's near misses and far misses (the harder levels' list): the commonest of its hypernym's other
// hyponyms, then the rarer ones after them and its grandparent's other hyponyms; none of them a word of
// `skip` (every group's members and names). False when either list would hold fewer than two words.
bool GroupMisses(const WordNet& wordnet, uint32_t key, const std::set<std::string>& skip, std::vector<std::string>* near,
                 std::vector<std::string>* far)
{
    const uint32_t parent = wordnet.synsets.at(key).hypernyms[0];
    *near = GroupMembers(wordnet, parent, key, skip);
    far->assign(near->size() > 8 ? near->begin() + 8 : near->end(), near->end());
    near->resize(std::min<size_t>(near->size(), 8));
    const auto p = wordnet.synsets.find(parent);
    if (far->size() < 8 && p != wordnet.synsets.end() && !p->second.hypernyms.empty())
    {
        std::set<std::string> taken(skip);
        taken.insert(near->begin(), near->end());
        taken.insert(far->begin(), far->end());
        for (const std::string& w : GroupMembers(wordnet, p->second.hypernyms[0], parent, taken))
            far->push_back(w);
    }
    far->resize(std::min<size_t>(far->size(), 8));
    return near->size() >= 2 && far->size() >= 2;
}

// Up to 20 groups of eight common hyponyms, each question drawing three members and two misses of a kind.
// No word is in two groups and no group lies inside another (an artist is a person too), so a member of
// one group never belongs to another; no miss is any group's member, so no miss list is another group's.
void ChooseOddOneOut(const WordNet& wordnet, OddOneOutData* out)
{
    struct Candidate
    {
        uint32_t key, score;
        std::string name;
        std::vector<std::string> members;
    };
    std::vector<Candidate> candidates;
    for (const auto& [key, synset] : wordnet.synsets)
    {
        if (key >> 30 != kNounPos || synset.words.empty() || !PlainWord(synset.words[0], 15) ||
            Commonness(wordnet, synset.words[0]) == 0 || synset.hypernyms.empty() ||
            HypernymDepth(wordnet, key) < kGroupDepth)
            continue;
        std::vector<std::string> members = GroupMembers(wordnet, key, ~0u, {synset.words[0]});
        if (members.size() < 8)
            continue;
        members.resize(8);
        uint32_t score = 0;
        for (const std::string& w : members)
            score += NounCommonness(wordnet, w);
        candidates.push_back({key, score, synset.words[0], members});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    // Choose the groups, then their misses away from every member; a group left short of misses is passed
    // over and the choice made again without it (fewer members only widen the others' misses).
    std::set<size_t> passedOver;
    for (;;)
    {
        std::vector<size_t> chosen;
        std::vector<std::set<uint32_t>> chosenAncestors;
        std::set<std::string> used;
        for (size_t i = 0; i < candidates.size() && chosen.size() < 20; ++i)
        {
            const Candidate& c = candidates[i];
            if (passedOver.count(i))
                continue;
            bool clash = used.count(c.name) > 0;
            for (const std::string& w : c.members)
                clash = clash || used.count(w) > 0;
            const std::set<uint32_t> ancestors = Ancestors(wordnet, c.key);
            for (size_t k = 0; k < chosen.size() && !clash; ++k)
                clash = ancestors.count(candidates[chosen[k]].key) || chosenAncestors[k].count(c.key);
            if (clash)
                continue;
            chosen.push_back(i);
            chosenAncestors.push_back(ancestors);
            used.insert(c.name);
            used.insert(c.members.begin(), c.members.end());
        }
        out->groups.clear();
        bool complete = true;
        for (size_t i : chosen)
        {
            const Candidate& c = candidates[i];
            OddOneOutGroup group;
            group.name = c.name;
            group.lists[0] = c.members;
            if (!GroupMisses(wordnet, c.key, used, &group.lists[1], &group.lists[2]))
            {
                passedOver.insert(i);
                complete = false;
                break;
            }
            out->groups.push_back(group);
        }
        if (complete)
            break;
    }
    for (size_t i = 0; i < out->groups.size(); ++i)
        for (uint32_t& number : out->groups[i].numbers)
            number = uint32_t(i); // the group index, until the games give the numbers a meaning
}

// Inputs are Debian's own data: the word lists and WordNet, and nothing else outside content/.
bool InDebianWordFolder(const std::string& path)
{
    static const char* const kFolders[] = {"/usr/share/dict/", "/usr/share/wordnet/"};
    bool inside = false;
    for (const char* folder : kFolders)
        inside = inside || path.compare(0, std::string(folder).size(), folder) == 0;
    for (const auto& part : std::filesystem::path(path))
        if (part == "..")
            return false;
    return inside;
}

void AppendUtf16Literal(std::string& out, const std::u16string& word)
{
    out += "u\"";
    for (char16_t c : word)
    {
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
            out += char(c);
        else
        {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
            out += escape;
        }
    }
    out += '"';
}
} // namespace

bool ReadWordNetIndex(const std::string& text, int pos, WordNet* wordnet, int* badLine)
{
    int number = 0;
    for (std::string_view line : Lines(text))
    {
        ++number;
        if (line.empty() || line[0] == ' ')
            continue; // the licence at the head of the file
        const std::vector<std::string_view> t = Tokens(line);
        uint32_t pointers = 0, tagged = 0, firstSense = 0;
        if (t.size() < 7 || !ParseNumber(t[3], 10, &pointers) || t.size() < 7 + size_t(pointers) ||
            !ParseNumber(t[5 + pointers], 10, &tagged) || !ParseNumber(t[6 + pointers], 10, &firstSense) ||
            firstSense >= (1u << 30))
        {
            *badLine = number;
            return false;
        }
        WordNetLemma& lemma = wordnet->lemmas[std::string(t[0])];
        lemma.tagged[pos] += tagged;
        lemma.listed[pos] = true;
        if (pos == int(kNounPos))
            lemma.firstNounSense = SynsetKey(kNounPos, firstSense);
    }
    return true;
}

bool ReadWordNetData(const std::string& text, int pos, WordNet* wordnet, int* badLine)
{
    int number = 0;
    for (std::string_view line : Lines(text))
    {
        ++number;
        if (line.empty() || line[0] == ' ')
            continue;
        const size_t gloss = line.find(" | ");
        const std::vector<std::string_view> t = Tokens(line.substr(0, gloss));
        uint32_t offset = 0, wordCount = 0, pointerCount = 0;
        auto fail = [&] {
            *badLine = number;
            return false;
        };
        if (t.size() < 4 || !ParseNumber(t[0], 10, &offset) || offset >= (1u << 30) ||
            !ParseNumber(t[3], 16, &wordCount))
            return fail();
        size_t at = 4 + 2 * size_t(wordCount);
        if (t.size() <= at || !ParseNumber(t[at], 10, &pointerCount) || t.size() < at + 1 + 4 * size_t(pointerCount))
            return fail();
        WordNetSynset& synset = wordnet->synsets[SynsetKey(uint32_t(pos), offset)];
        for (uint32_t w = 0; w < wordCount; ++w)
        {
            std::string word(t[4 + 2 * w]);
            const size_t marker = word.find('('); // adjectives' position markers: "(a)", "(p)", "(ip)"
            if (marker != std::string::npos)
                word.resize(marker);
            synset.words.push_back(word);
        }
        ++at;
        for (uint32_t p = 0; p < pointerCount; ++p, at += 4)
        {
            const std::string_view symbol = t[at], targetPos = t[at + 2];
            uint32_t target = 0, ends = 0;
            if (!ParseNumber(t[at + 1], 10, &target) || target >= (1u << 30) || !ParseNumber(t[at + 3], 16, &ends))
                return fail();
            static const std::string_view kPos = "nvar";
            const size_t targetIndex = targetPos == "s" ? 2 : kPos.find(targetPos);
            if (targetPos.size() != 1 || targetIndex == std::string_view::npos)
                return fail();
            const uint32_t key = SynsetKey(uint32_t(targetIndex), target);
            if (symbol == "!")
                synset.antonyms.push_back({key, uint8_t(ends >> 8), uint8_t(ends & 0xFF)});
            else if (symbol == "@" && pos == int(kNounPos) && targetIndex == kNounPos)
                synset.hypernyms.push_back(key);
            else if (symbol == "~" && pos == int(kNounPos) && targetIndex == kNounPos)
                synset.hyponyms.push_back(key);
        }
    }
    return true;
}

bool ChooseWords(const std::string (&lists)[kWordBlocks], const WordNet& wordnet, uint32_t seed, WordData* data,
                 std::string* why)
{
    *data = WordData();
    WordRandom random{seed};
    for (int b = 0; b < kWordBlocks; ++b)
        if (!ChooseBlock(b, lists[b], wordnet, random, &data->blocks[b], why))
            return false;
    ChooseFromTable(data->blocks[0], data);
    ChooseOpposites(wordnet, &data->opposites);
    ChooseOddOneOut(wordnet, &data->oddOneOut);
    return true;
}

std::string WordTableSource(const WordData& data)
{
    std::string out = "// Generated by contentc from content/words: do not edit.\n"
                      "#include \"game/data/WordTable.h\"\n\n"
                      "const WordRecord WordTable[kWordTableBlocks][kWordTableBlockSize] = {\n";
    for (const std::vector<WordEntry>& block : data.blocks)
    {
        out += "{\n";
        for (const WordEntry& e : block)
        {
            out += "{";
            AppendUtf16Literal(out, e.word);
            out += ", " + std::to_string(e.grade) + ", " + std::to_string(e.missingLetters) + ", " +
                   std::to_string(e.noun) + ", 0},\n";
        }
        out += "},\n";
    }
    out += "};\n";
    return out;
}

bool BuildWords(const std::string& source, const std::string& name, const std::string& outFolder,
                SourceError* error)
{
    std::string text;
    if (!ReadSourceFile(source, &text))
    {
        *error = {source, 0, "cannot read the source"};
        return false;
    }
    std::string lists[kWordBlocks];
    int listLines[kWordBlocks] = {};
    std::string wordnetFolder;
    int wordnetLine = 0;
    uint32_t seed = 0;
    bool seeded = false;
    int number = 0;
    auto fail = [&](int line, const std::string& reason) {
        *error = {source, line, reason};
        return false;
    };
    for (std::string_view line : Lines(text))
    {
        ++number;
        const std::vector<std::string_view> t = Tokens(line);
        if (t.empty() || t[0][0] == '#')
            continue;
        if (t[0] == "seed" && t.size() == 2)
        {
            if (!ParseNumber(t[1], 10, &seed))
                return fail(number, "the seed must be a number of up to 8 digits");
            seeded = true;
        }
        else if (t[0] == "wordnet" && t.size() == 2)
        {
            wordnetFolder = std::string(t[1]);
            wordnetLine = number;
            if (!InDebianWordFolder(wordnetFolder + "/"))
                return fail(number, "'" + wordnetFolder + "' is not a Debian word folder");
        }
        else if (t[0] == "list" && t.size() == 3)
        {
            const auto block = std::find(std::begin(kBlockNames), std::end(kBlockNames), t[1]);
            if (block == std::end(kBlockNames))
                return fail(number, "unknown block '" + std::string(t[1]) + "'");
            const std::string path(t[2]);
            const size_t b = size_t(block - std::begin(kBlockNames));
            if (!InDebianWordFolder(path))
                return fail(number, "'" + path + "' is not in a Debian word folder");
            if (listLines[b] != 0)
                return fail(number, "block '" + std::string(t[1]) + "' has a list already");
            if (!ReadSourceFile(path, &lists[b]))
                return fail(number, "cannot read '" + path + "'");
            listLines[b] = number;
        }
        else
            return fail(number, "expected 'wordnet <folder>', 'list <block> <file>' or 'seed <number>'");
    }
    for (int b = 0; b < kWordBlocks; ++b)
        if (listLines[b] == 0)
            return fail(number, std::string("no list for block '") + kBlockNames[b] + "'");
    if (wordnetLine == 0 || !seeded)
        return fail(number, "the source needs a 'wordnet' and a 'seed' line");

    WordNet wordnet;
    static const char* const kPosNames[4] = {"noun", "verb", "adj", "adv"};
    for (int pos = 0; pos < 4; ++pos)
    {
        int bad = 0;
        std::string index, data;
        const std::string indexPath = wordnetFolder + "/index." + kPosNames[pos];
        const std::string dataPath = wordnetFolder + "/data." + kPosNames[pos];
        if (!ReadSourceFile(indexPath, &index) || !ReadSourceFile(dataPath, &data))
            return fail(wordnetLine, "cannot read WordNet's " + std::string(kPosNames[pos]) + " files");
        if (!ReadWordNetIndex(index, pos, &wordnet, &bad))
            return fail(wordnetLine, indexPath + " is damaged at line " + std::to_string(bad));
        if (!ReadWordNetData(data, pos, &wordnet, &bad))
            return fail(wordnetLine, dataPath + " is damaged at line " + std::to_string(bad));
    }

    WordData data;
    std::string why;
    if (!ChooseWords(lists, wordnet, seed, &data, &why))
        return fail(number, why);
    if (data.oddOneOut.groups.size() < 2)
        return fail(wordnetLine, "WordNet gives fewer than two odd-one-out groups");

    const std::string databases = outFolder + "/gamedata/databases/";
    const std::pair<const char*, std::vector<uint8_t>> files[] = {
        {"Eu_ooo_relationships_e.ini", OddOneOutImage(data.oddOneOut)},
        {"Eu_opposites_e.ini", OppositesImage(data.opposites)},
        {"Eu_shufflewords_e.ini", ShuffleWordsImage(data.shuffle)},
        {"Eu_word_deductions_e.ini", DeductionsImage(data.deductions)},
    };
    for (const auto& [file, bytes] : files)
        if (!WriteOutputFile(databases + file, bytes))
            return fail(0, "could not write " + databases + file);

    const std::string table = WordTableSource(data);
    const std::string tablePath = outFolder + "/" + name + ".cpp";
    std::string old;
    if (ReadSourceFile(tablePath, &old) && old == table)
        return true;
    if (!WriteOutputFile(tablePath, std::vector<uint8_t>(table.begin(), table.end())))
        return fail(0, "could not write " + tablePath);
    return true;
}
