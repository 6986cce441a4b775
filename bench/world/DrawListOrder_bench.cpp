// The draw list's per-frame sort, as a frame finds the list: last frame's order, each item refreshed in
// place with this frame's depth. Side by side: every key the same (the view test once wrote one depth for
// every node, so the list kept whatever order nodes had entered in) and the depths along the view with
// solid items nearest first and see-through ones farthest first. A level holds some tens of items; the
// larger sizes show how the sort grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "world/WorldDrawList.h"

namespace
{
enum class Keys
{
    AllTheSame,
    Depths,
};

// Items over three priorities, a quarter of them see-through, at depths that move a little each frame.
struct Frame
{
    std::vector<DrawItem> items, scratch, order;
    std::vector<float> depth, drift;
    std::vector<bool> seeThrough;
    std::vector<int8_t> priority;

    Frame(int count, Keys keys) : items(size_t(count)), scratch(size_t(count))
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(10.0f, 1000.0f), move(-0.5f, 0.5f);
        for (int i = 0; i < count; ++i)
        {
            depth.push_back(place(random));
            drift.push_back(move(random));
            seeThrough.push_back(i % 4 == 0);
            priority.push_back(int8_t(i % 7 == 0 ? 21 : i % 11 == 0 ? 2 : 0));
            items[size_t(i)] = Item(i, keys, 0);
        }
        SortDrawItems(items.data(), scratch.data(), count);
        this->keys = keys;
    }
    DrawItem Item(int i, Keys k, int frame) const
    {
        const uint32_t renderWord = uint32_t(uint8_t(priority[size_t(i)])) << 8;
        const float d = k == Keys::AllTheSame ? -1.0f : depth[size_t(i)] + drift[size_t(i)] * float(frame & 63);
        DrawItem item = MakeDrawItem(nullptr, d, renderWord, 1, DRAW_ITEM_LIVE, seeThrough[size_t(i)]);
        item.node = reinterpret_cast<CFWorldNode*>(uintptr_t(i + 1) * 64); // which node, for the refresh
        return item;
    }
    // The items refreshed in place: each keeps its slot and takes this frame's key.
    void Refresh(int frame)
    {
        for (DrawItem& item : items)
        {
            const int i = int(reinterpret_cast<uintptr_t>(item.node) / 64) - 1;
            item = Item(i, keys, frame);
        }
    }
    Keys keys = Keys::Depths;
};

void BM_DrawListSort(benchmark::State& state, Keys keys)
{
    const int count = int(state.range(0));
    Frame f(count, keys);
    int frame = 0;
    for (auto _ : state)
    {
        f.Refresh(++frame);
        SortDrawItems(f.items.data(), f.scratch.data(), count);
        benchmark::DoNotOptimize(f.items.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK_CAPTURE(BM_DrawListSort, AllKeysTheSame, Keys::AllTheSame)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_DrawListSort, DepthsAlongTheView, Keys::Depths)->Arg(64)->Arg(512)->Arg(4096);
} // namespace
