// A 10,000-node world loaded from its file to the running state (budget 0), in the text and the binary
// form, beside a plain std::from_chars parse of the same text into structs; and its teardown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigStore.h"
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
    PlainReader(const char* text, size_t size) : m_at(text), m_end(text + size) {}
    bool ok = true;

    int32_t Int()
    {
        Token();
        int32_t v = 0;
        ok &= std::from_chars(m_token, m_tokenEnd, v).ec == std::errc();
        return v;
    }
    uint32_t Hex()
    {
        Token();
        uint32_t v = 0;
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
        if (to - from >= 2 && *from == '"')
            ++from, --to;
        const size_t n = std::min(size_t(to - from), capacity - 1);
        std::memcpy(out, from, n);
        out[n] = '\0';
    }

  private:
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
        ok &= m_token != m_tokenEnd;
    }

    const char* m_at;
    const char* m_end;
    const char* m_token = nullptr;
    const char* m_tokenEnd = nullptr;
};

void PlainNodes(PlainReader& r, PlainWorld& w, int32_t parent, int depth)
{
    const int32_t count = r.Int();
    for (int32_t i = 0; i < count && r.ok && depth < 64; ++i)
    {
        PlainNode& n = w.nodes.emplace_back();
        n.parent = parent;
        r.String(n.type, sizeof n.type);
        r.String(n.name, sizeof n.name);
        r.String(n.cls, sizeof n.cls);
        n.drawable = r.Int();
        n.outside = r.Int();
        r.String(n.entityClass, sizeof n.entityClass);
        n.transformKind = r.Int();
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
        const int32_t self = int32_t(w.nodes.size() - 1);
        if (r.Int())
            PlainNodes(r, w, self, depth + 1);
    }
}

bool PlainParse(const std::vector<uint8_t>& text, PlainWorld& w)
{
    PlainReader r(reinterpret_cast<const char*>(text.data()), text.size());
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
    w.nodes.reserve(size_t(c.nodeTotal > 0 ? c.nodeTotal : 0));
    PlainNodes(r, w, -1, 0);
    r.String(tag, sizeof tag);
    return r.ok && std::strcmp(tag, "end") == 0;
}

void BM_PlainParse(benchmark::State& state)
{
    const std::vector<uint8_t> text = LargeWorld().Text();
    for (auto _ : state)
    {
        PlainWorld w;
        if (!PlainParse(text, w) || w.nodes.size() != size_t(kGroups * (kChildren + 1)))
        {
            state.SkipWithError("the plain parse failed");
            break;
        }
        benchmark::DoNotOptimize(w.nodes.data());
    }
}
BENCHMARK(BM_PlainParse)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

// From the file and the reference package in hand to load state 4, budget 0.
void LoadWorld(benchmark::State& state, bool text)
{
    const std::vector<uint8_t> bytes = LargeWorld().Form(text);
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
        state.ResumeTiming();
        for (int i = 0; i < 64 && world->loadState != 4 && world->loadState != 2; ++i)
            world->RunLoadStates();
        state.PauseTiming();
        const bool running = world->loadState == 4;
        world->worldFileResource = nullptr;
        world.reset();
        state.ResumeTiming();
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

// The same world, loaded untimed, then torn down: every node freed with its world.
void BM_UnloadWorld(benchmark::State& state)
{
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
    LoadWorld(state, true);
}
BENCHMARK(BM_LoadWorldText)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

void BM_LoadWorldBinary(benchmark::State& state)
{
    LoadWorld(state, false);
}
BENCHMARK(BM_LoadWorldBinary)->MinWarmUpTime(0.2)->Unit(benchmark::kMillisecond);

} // namespace
