// A 10,000-node world loaded from its file to the running state (budget 0), in the text and the binary
// form, and its teardown. Beside them: a plain std::from_chars parse of the same text into structs (a
// floor that makes no nodes), and a plain load of the same binary bytes that makes the same nodes: each
// with its transform, box and radius, linked under its parent, indexed by name hash, listed in its
// sector and taken through the stage passes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <deque>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/PackageEntry.h"
#include "LargeWorld.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/WorldNodePools.h"

namespace
{

// ---- the plain parse: the same text, tokens converted with std::from_chars into structs ----

struct PlainHeader
{
    int32_t version, variant, defaultRegion, region;
    char label[64], worldClass[64];
    float screen[2];
};
struct PlainSettings
{
    int32_t values[8];
    float extent;
    int32_t more[4];
    char sound[128];
    int32_t callbacks, targets;
    float vectors[6];
    int32_t expectedSectors;
};
struct PlainSector
{
    char name[64], entityClass[64], sectorClass[64], path[128];
    int32_t items[22];
    float environment[3];
    uint32_t heap;
    float bounds[6];
    int32_t batches, nodeTotal;
};
struct PlainNode
{
    char type[64], name[64], cls[128], entityClass[64];
    int32_t drawable, outside, transformKind, parent;
    float position[3], scale[3], rotation[4], bounds[6], radius;
    int32_t flags[12];
    uint32_t extraFlags, observed, hash;
    int32_t counts[16];
};
struct PlainWorld
{
    PlainHeader header;
    PlainSettings settings;
    PlainSector sector;
    std::vector<PlainNode> nodes;
};

class PlainReader
{
  public:
    // Reads tokens from the range [text, text + size) without copying it, so the buffer must
    // outlive the reader.
    PlainReader(const char* text, size_t size) : m_at(text), m_end(text + size) {}
    // Only ever goes from true to false: every read ANDs its own result in, so one check after a
    // whole parse covers every token read.
    bool ok = true;

    int32_t Int()
    {
        Token();
        int32_t v = 0;
        // Only the error code is checked, so a token with extra characters after a valid number
        // still counts as read. On failure from_chars leaves v alone, and the value returned is 0.
        ok &= std::from_chars(m_token, m_tokenEnd, v).ec == std::errc();
        return v;
    }
    uint32_t Hex()
    {
        Token();
        uint32_t v = 0;
        // A leading "0x" is skipped only when the token has more than two characters and the
        // second is 'x'. For example, "0x1F" parses "1F" as 31, while "1F" without the prefix is
        // also read as 31.
        const char* from = m_token + (m_tokenEnd - m_token > 2 && m_token[1] == 'x' ? 2 : 0);
        ok &= std::from_chars(from, m_tokenEnd, v, 16).ec == std::errc();
        return v;
    }
    float Float()
    {
        Token();
        float v = 0;
        ok &= std::from_chars(m_token, m_tokenEnd, v).ec == std::errc();
        return v;
    }
    void String(char* out, size_t capacity)
    {
        Token();
        const char* from = m_token;
        const char* to = m_tokenEnd;
        // A quoted token loses its first and last character, so "\"abc\"" gives abc. Backslash
        // escapes are copied as they stand.
        if (to - from >= 2 && *from == '"')
            ++from, --to;
        // Keeps at most capacity - 1 characters and always writes a terminator, so capacity must
        // be at least 1. A 70-character name in a 64-byte field keeps 63.
        const size_t n = std::min(size_t(to - from), capacity - 1);
        std::memcpy(out, from, n);
        out[n] = '\0';
    }

  private:
    // Skips whitespace and NUL bytes, and skips '#' comments up to the newline. It loops because a
    // comment can be followed by more whitespace or another comment.
    void Token()
    {
        for (;;)
        {
            while (m_at < m_end &&
                   (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t' || !*m_at))
                ++m_at;
            if (m_at < m_end && *m_at == '#')
            {
                while (m_at < m_end && *m_at != '\n')
                    ++m_at;
                continue;
            }
            break;
        }
        m_token = m_at;
        // A quoted token runs to its closing quote and steps over a backslash and the character
        // after it, so an escaped quote does not end it. An unquoted token ends only at a space, a
        // newline or a NUL.
        if (m_at < m_end && *m_at == '"')
        {
            ++m_at;
            while (m_at < m_end && *m_at != '"')
                m_at += (*m_at == '\\' && m_at + 1 < m_end) ? 2 : 1;
            if (m_at < m_end)
                ++m_at;
        }
        else
            while (m_at < m_end && *m_at != ' ' && *m_at != '\n' && *m_at)
                ++m_at;
        m_tokenEnd = m_at;
        // At the end of input the token is empty, so any read past the last value clears ok.
        ok &= m_token != m_tokenEnd;
    }

    const char* m_at;
    const char* m_end;
    const char* m_token = nullptr;
    const char* m_tokenEnd = nullptr;
};

// The binary form: a type byte before each value, checked, and the value read in place.
class PlainBinaryReader
{
  public:
    // Same interface as PlainReader, so the templates below read both forms in the same order.
    PlainBinaryReader(const uint8_t* data, size_t size) : m_at(data), m_end(data + size) {}
    bool ok = true;

    // Each scalar has its own type byte: 4 for Int, 5 for Hex and 6 for Float. Strings use 7.
    int32_t Int() { return int32_t(Word(4)); }
    uint32_t Hex() { return Word(5); }
    // The four bytes are taken as the float's bit pattern without any conversion.
    float Float() { return std::bit_cast<float>(Word(6)); }
    void String(char* out, size_t capacity)
    {
        // A string needs at least the type byte 7 plus one byte, and ends at the next zero byte.
        // With no terminator the read fails, out becomes empty and the cursor stays where it was.
        const void* zero =
            m_end - m_at >= 2 && *m_at == 7 ? std::memchr(m_at + 1, 0, size_t(m_end - m_at - 1)) : nullptr;
        if (!zero)
        {
            ok = false;
            out[0] = '\0';
            return;
        }
        const char* from = reinterpret_cast<const char*>(m_at + 1);
        const size_t n = std::min(size_t(static_cast<const char*>(zero) - from), capacity - 1);
        std::memcpy(out, from, n);
        out[n] = '\0';
        // The cursor moves past the terminator even when the copy was truncated, so the next value
        // starts in the right place.
        m_at = static_cast<const uint8_t*>(zero) + 1;
    }

  private:
    uint32_t Word(uint8_t type)
    {
        // A scalar takes 5 bytes: the type byte, then a little-endian word. For example, 04 2A 00
        // 00 00 read as Int gives 42. On a wrong type or a short tail it returns 0 and does not
        // advance.
        if (m_end - m_at < 5 || *m_at != type)
        {
            ok = false;
            return 0;
        }
        const uint32_t v =
            uint32_t(m_at[1]) | uint32_t(m_at[2]) << 8 | uint32_t(m_at[3]) << 16 | uint32_t(m_at[4]) << 24;
        m_at += 5;
        return v;
    }

    const uint8_t* m_at;
    const uint8_t* m_end;
};

// One node record up to its children flag.
template <class Reader> void PlainNodeRecord(Reader& r, PlainNode& n)
{
    // The reads follow the file's value order exactly. A field read out of order would shift every
    // later value in the node.
    r.String(n.type, sizeof n.type);
    r.String(n.name, sizeof n.name);
    r.String(n.cls, sizeof n.cls);
    n.drawable = r.Int();
    n.outside = r.Int();
    r.String(n.entityClass, sizeof n.entityClass);
    n.transformKind = r.Int();
    // Position, scale and rotation are present only for transform kind 1. Any other kind goes
    // straight on to counts[0].
    if (n.transformKind == 1)
    {
        for (float& v : n.position)
            v = r.Float();
        for (float& v : n.scale)
            v = r.Float();
        for (float& v : n.rotation)
            v = r.Float();
    }
    n.counts[0] = r.Int();
    for (float& v : n.bounds)
        v = r.Float();
    for (int k = 0; k < 4; ++k)
        n.flags[k] = r.Int();
    n.extraFlags = r.Hex();
    n.flags[4] = r.Int();
    n.radius = r.Float();
    n.flags[5] = r.Int();
    n.flags[6] = r.Int();
    n.hash = r.Hex();
    for (int k = 1; k < 12; ++k)
        n.counts[k] = r.Int(); // six zeros, the action pair, the script pair and the attachment flag
    n.observed = r.Hex();
    n.counts[14] = r.Int();
    n.counts[15] = r.Int();
}

// Walks the nodes depth first: a count, then for each node its record and a children flag, and a
// nonzero flag means a nested list follows at once. At depth 64 the count is read but no records
// are.
void PlainNodes(PlainReader& r, PlainWorld& w, int32_t parent, int depth)
{
    const int32_t count = r.Int();
    for (int32_t i = 0; i < count && r.ok && depth < 64; ++i)
    {
        // emplace_back() value-initialises the node, so fields the record skips, such as the
        // transform arrays, stay zero.
        PlainNode& n = w.nodes.emplace_back();
        n.parent = parent;
        PlainNodeRecord(r, n);
        // The parent is stored as an index because the vector may reallocate as it grows, which
        // would move the nodes.
        const int32_t self = int32_t(w.nodes.size() - 1);
        if (r.Int())
            PlainNodes(r, w, self, depth + 1);
    }
}

// The header, the settings chunk and the sector record up to its node total.
template <class Reader> void PlainHead(Reader& r, PlainWorld& w)
{
    PlainHeader& h = w.header;
    h.version = r.Int();
    r.String(h.label, sizeof h.label);
    h.variant = r.Int();
    r.String(h.worldClass, sizeof h.worldClass);
    h.defaultRegion = r.Int();
    h.region = r.Int();
    h.screen[0] = r.Float();
    h.screen[1] = r.Float();
    char tag[64];
    r.String(tag, sizeof tag);
    PlainSettings& s = w.settings;
    for (int32_t& v : s.values)
        v = r.Int();
    s.extent = r.Float();
    for (int32_t& v : s.more)
        v = r.Int();
    r.String(s.sound, sizeof s.sound);
    s.callbacks = r.Int();
    s.targets = r.Int();
    for (float& v : s.vectors)
        v = r.Float();
    s.expectedSectors = r.Int();
    r.String(tag, sizeof tag);
    PlainSector& c = w.sector;
    r.String(c.name, sizeof c.name);
    r.String(c.entityClass, sizeof c.entityClass);
    r.String(c.sectorClass, sizeof c.sectorClass);
    r.String(c.path, sizeof c.path);
    for (int i = 0; i < 8; ++i)
        c.items[i] = r.Int();
    for (float& v : c.environment)
        v = r.Float();
    for (int i = 8; i < 22; ++i)
        c.items[i] = r.Int();
    c.heap = r.Hex();
    for (float& v : c.bounds)
        v = r.Float();
    c.batches = r.Int();
    c.nodeTotal = r.Int();
}

bool PlainParse(const std::vector<uint8_t>& text, PlainWorld& w)
{
    PlainReader r(reinterpret_cast<const char*>(text.data()), text.size());
    PlainHead(r, w);
    // A negative node total reserves nothing rather than wrapping around to a huge size.
    w.nodes.reserve(size_t(w.sector.nodeTotal > 0 ? w.sector.nodeTotal : 0));
    PlainNodes(r, w, -1, 0);
    char tag[64];
    r.String(tag, sizeof tag);
    // The parse only counts as successful when every token was read and the closing tag is "end".
    return r.ok && std::strcmp(tag, "end") == 0;
}

void BM_PlainParse(benchmark::State& state)
{
    // The text is built once before the loop, so each timed iteration is only the parse.
    const std::vector<uint8_t> text = LargeWorld().Text();
    for (auto _ : state)
    {
        PlainWorld w;
        // The node count must equal kGroups * (kChildren + 1). A short or failed parse stops the
        // benchmark with an error rather than timing partial work.
        if (!PlainParse(text, w) || w.nodes.size() != size_t(kGroups * (kChildren + 1)))
        {
            state.SkipWithError("the plain parse failed");
            break;
        }
        benchmark::DoNotOptimize(w.nodes.data());
    }
}
BENCHMARK(BM_PlainParse)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

// ---- the plain load: the binary bytes into live nodes, as a straightforward loader would make them ----

struct PlainTransform
{
    // The arrays are four wide. The loader copies three position and three scale values and sets
    // the fourth of each to 1, while all four rotation values are copied.
    float position[4], scale[4], rotation[4];
    uint16_t flags;
};

struct PlainLiveNode
{
    uint32_t nameHash, typeHash, classHash;
    uint32_t featureFlags, stateFlags;
    PlainLiveNode* parent;
    PlainLiveNode* firstChild;
    PlainLiveNode* nextSibling;
    PlainTransform* transform;
    float boxMin[3], boxMax[3], radius;
    uint8_t stage, active;
};

// Nodes and transforms in paged containers (their addresses hold as they grow), a name index, a
// sector's node list.
struct PlainLiveWorld
{
    PlainWorld head;
    std::deque<PlainLiveNode> nodes;
    std::deque<PlainTransform> transforms;
    std::unordered_map<uint32_t, PlainLiveNode*> byName;
    std::vector<PlainLiveNode*> sectorNodes;
    PlainLiveNode* firstRoot = nullptr;
    // Caches the last type string and its hash, so a run of nodes with the same type hashes it
    // only once.
    char lastType[64] = {};
    uint32_t lastTypeHash = 0;
};

// Bits of stateFlags. The first four are set from the record in PlainLoadNodes, and dormant is set
// only by the stage-4 pass in PlainLoad.
constexpr uint32_t kPlainEnabled = 0x200, kPlainVisible = 0x100, kPlainDriven = 0x400,
                   kPlainFixedBounds = 0x40000, kPlainDormant = 0x40000000;

// Makes the same depth-first walk as PlainNodes over the binary form, but builds live nodes. A
// negative count or a depth of 64 fails the whole load.
void PlainLoadNodes(PlainBinaryReader& r, PlainLiveWorld& w, PlainLiveNode* parent, int depth)
{
    const int32_t count = r.Int();
    if (count < 0 || depth >= 64)
        r.ok = false;
    for (int32_t i = 0; i < count && r.ok; ++i)
    {
        PlainNode rec;
        PlainNodeRecord(r, rec);
        if (!r.ok)
            return;
        PlainLiveNode& n = w.nodes.emplace_back();
        n.nameHash = qkNameHash(rec.name);
        if (std::strcmp(rec.type, w.lastType) != 0)
        {
            // Copies the full 64-byte buffer, terminator included, so the next strcmp compares
            // against the exact previous type.
            std::memcpy(w.lastType, rec.type, sizeof w.lastType);
            w.lastTypeHash = qkNameHash(rec.type);
        }
        n.typeHash = w.lastTypeHash;
        n.classHash = rec.cls[0] ? qkNameHash(rec.cls) : 0;
        n.parent = parent;
        // Each new node is pushed onto the front of its parent's child list, or onto firstRoot for
        // a top-level node. Children read as A, B, C therefore end up listed C, B, A.
        PlainLiveNode*& first = parent ? parent->firstChild : w.firstRoot;
        n.nextSibling = first;
        first = &n;
        n.transform = nullptr;
        if (rec.transformKind == 1)
        {
            PlainTransform& t = w.transforms.emplace_back();
            std::memcpy(t.position, rec.position, sizeof rec.position);
            std::memcpy(t.scale, rec.scale, sizeof rec.scale);
            std::memcpy(t.rotation, rec.rotation, sizeof rec.rotation);
            t.position[3] = t.scale[3] = 1.0f;
            // Bit 0 is set when any of the first three rotation components is nonzero; the fourth
            // is not checked.
            t.flags = rec.rotation[0] != 0.0f || rec.rotation[1] != 0.0f || rec.rotation[2] != 0.0f;
            n.transform = &t;
        }
        // The radius is the length of the per-axis largest absolute bound. For example, bounds
        // (-1, -2, -2) to (1, 2, 2) give maxima 1, 2 and 2, and sqrt(9) = 3.
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            n.boxMin[k] = rec.bounds[k];
            n.boxMax[k] = rec.bounds[k + 3];
            const float m = std::fmax(std::fabs(rec.bounds[k]), std::fabs(rec.bounds[k + 3]));
            sum += m * m;
        }
        n.radius = std::sqrt(sum);
        n.featureFlags = rec.extraFlags;
        // Bit 0 of counts[0] gives fixed bounds, and bit 0 of flags[0], flags[1] and flags[2]
        // gives enabled, visible and driven.
        n.stateFlags = (rec.counts[0] & 1 ? kPlainFixedBounds : 0) | (rec.flags[0] & 1 ? kPlainEnabled : 0) |
                       (rec.flags[1] & 1 ? kPlainVisible : 0) | (rec.flags[2] & 1 ? kPlainDriven : 0);
        n.stage = 0;
        n.active = 0;
        // emplace keeps the first node for a name hash, so a later node whose name hashes the same
        // is not indexed.
        w.byName.emplace(n.nameHash, &n);
        // The sector list keeps file order: each parent comes before its children.
        w.sectorNodes.push_back(&n);
        if (r.Int())
            PlainLoadNodes(r, w, &n, depth + 1);
    }
}

bool PlainLoad(const std::vector<uint8_t>& bytes, PlainLiveWorld& w)
{
    PlainBinaryReader r(bytes.data(), bytes.size());
    PlainHead(r, w.head);
    const int32_t total = w.head.sector.nodeTotal;
    // Checks the header before reserving anything. A node total larger than the whole byte count
    // is refused, so a bad total cannot force a huge reservation.
    if (!r.ok || w.head.header.version != 221 || total < 0 || size_t(total) > bytes.size())
        return false;
    w.byName.reserve(size_t(total));
    w.sectorNodes.reserve(size_t(total));
    PlainLoadNodes(r, w, nullptr, 0);
    char tag[64];
    r.String(tag, sizeof tag);
    if (!r.ok || std::strcmp(tag, "end") != 0)
        return false;
    // The stage passes: dormancy at 4, the fixed-bounds size at 6, activation at 8.
    for (uint8_t stage = 0; stage <= 9; ++stage)
        for (PlainLiveNode* n : w.sectorNodes)
        {
            // A node that is neither enabled nor already dormant becomes dormant.
            if (stage == 4 && !(n->stateFlags & (kPlainEnabled | kPlainDormant)))
                n->stateFlags |= kPlainDormant;
            else if (stage == 6 && (n->stateFlags & kPlainFixedBounds))
                n->radius = std::fmax(n->boxMax[0] - n->boxMin[0],
                                      std::fmax(n->boxMax[1] - n->boxMin[1], n->boxMax[2] - n->boxMin[2])) *
                            0.5f;
            else if (stage == 8)
                n->active = 1;
            n->stage = uint8_t(stage + 1);
        }
    return true;
}

void BM_PlainLoadBinary(benchmark::State& state)
{
    // Form(false) is the binary form, matching LoadWorld's text flag.
    const std::vector<uint8_t> bytes = LargeWorld().Form(false);
    for (auto _ : state)
    {
        auto w = std::make_unique<PlainLiveWorld>();
        const bool loaded = PlainLoad(bytes, *w);
        // The node count is taken before the world is freed, because the teardown runs untimed.
        const size_t made = w->nodes.size();
        // Freeing the world is left out of the timing, so only the load is measured.
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
        if (!loaded || made != size_t(kGroups * (kChildren + 1)))
        {
            state.SkipWithError("the plain load failed");
            break;
        }
    }
}
BENCHMARK(BM_PlainLoadBinary)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

// From the file and the reference package in hand to load state 4, budget 0.
void LoadWorld(benchmark::State& state, bool text)
{
    const std::vector<uint8_t> bytes = LargeWorld().Form(text);
    // The global setup runs once, outside the loop, and is undone in reverse order after it.
    ConfigStore::Create();
    ResetWorldNodeHooks();
    WorldNodePoolsInit(100, 128, 0, 1, 0);
    CFDataResource file;
    file.m_data = const_cast<uint8_t*>(bytes.data()); // read in place, never written
    file.m_size = uint32_t(bytes.size());
    PackageEntry reference{};
    reference.state = PKG_STATE_LOADED;
    reference.recordCount = 7;
    for (auto _ : state)
    {
        // Making and configuring each world is untimed; only the state steps are measured.
        state.PauseTiming();
        auto world = std::make_unique<CFMode_World>();
        snprintf(world->worldName, sizeof world->worldName, "benchworld");
        // With a budget of 0 the load runs as a series of RunLoadStates calls.
        world->loadBudgetMs = 0.0f;
        world->worldFileResource = &file;
        world->referencePackage = &reference;
        state.ResumeTiming();
        // Steps the load until state 4 or 2, or until 64 calls, so a load that never finishes
        // cannot loop forever.
        for (int i = 0; i < 64 && world->loadState != 4 && world->loadState != 2; ++i)
            world->RunLoadStates();
        state.PauseTiming();
        // Only state 4 counts as success; stopping at state 2 or after the call limit skips the
        // benchmark.
        const bool running = world->loadState == 4;
        // The world's file pointer is cleared before the world is destroyed.
        world->worldFileResource = nullptr;
        world.reset();
        state.ResumeTiming();
        if (!running)
        {
            state.SkipWithError("the world did not reach the running state");
            break;
        }
    }
    // The resource is emptied before the pools shut down; bytes is still alive at this point.
    file.m_data = nullptr;
    file.m_size = 0;
    WorldNodePoolsShutdown();
    ResetWorldNodeHooks();
    ConfigStore::Destroy();
}

// The same world, loaded untimed, then torn down: every node freed with its world.
void BM_UnloadWorld(benchmark::State& state)
{
    // The setup matches LoadWorld's, but here the whole load is untimed and only the teardown is
    // measured.
    const std::vector<uint8_t> bytes = LargeWorld().Form(false);
    ConfigStore::Create();
    ResetWorldNodeHooks();
    WorldNodePoolsInit(100, 128, 0, 1, 0);
    CFDataResource file;
    file.m_data = const_cast<uint8_t*>(bytes.data()); // read in place, never written
    file.m_size = uint32_t(bytes.size());
    PackageEntry reference{};
    reference.state = PKG_STATE_LOADED;
    reference.recordCount = 7;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto world = std::make_unique<CFMode_World>();
        snprintf(world->worldName, sizeof world->worldName, "benchworld");
        world->loadBudgetMs = 0.0f;
        world->worldFileResource = &file;
        world->referencePackage = &reference;
        for (int i = 0; i < 64 && world->loadState != 4 && world->loadState != 2; ++i)
            world->RunLoadStates();
        const bool running = world->loadState == 4;
        world->worldFileResource = nullptr;
        // Timing resumes just before reset, so the measured time is the world's destruction,
        // including every node it frees.
        state.ResumeTiming();
        world.reset();
        if (!running)
        {
            state.SkipWithError("the world did not reach the running state");
            break;
        }
    }
    file.m_data = nullptr;
    file.m_size = 0;
    WorldNodePoolsShutdown();
    ResetWorldNodeHooks();
    ConfigStore::Destroy();
}
BENCHMARK(BM_UnloadWorld)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

void BM_LoadWorldText(benchmark::State& state)
{
    // Measures the text form of the same world.
    LoadWorld(state, true);
}
BENCHMARK(BM_LoadWorldText)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

void BM_LoadWorldBinary(benchmark::State& state)
{
    // Measures the binary form, for comparison with BM_PlainLoadBinary.
    LoadWorld(state, false);
}
BENCHMARK(BM_LoadWorldBinary)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

} // namespace
