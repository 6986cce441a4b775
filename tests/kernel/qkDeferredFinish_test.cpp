// Completion of deferred reads: each read kind reaches only the handler set for it.
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Each handler call is recorded as kind × 100 + read index, negated for handler B. One vector thus
// shows which handler ran, for which read, and in what order.
std::vector<int> g_deferredFinishSeen;

void DeferredFinishA(int kind, QkDeferredRead* read)
{
    g_deferredFinishSeen.push_back(kind * 100 + static_cast<int>(reinterpret_cast<intptr_t>(read->object)));
}

void DeferredFinishB(int kind, QkDeferredRead* read)
{
    g_deferredFinishSeen.push_back(
        -(kind * 100 + static_cast<int>(reinterpret_cast<intptr_t>(read->object))));
}

TEST(DeferredFinish, EachKindHasItsOwnHandler)
{
    // Five reads are chained in array order with kinds 3, 1, 0, 3 and 4. Each object holds its own
    // index.
    QkDeferredRead reads[5];
    const int kinds[5] = {3, 1, 0, 3, 4};
    for (int i = 0; i < 5; ++i)
    {
        reads[i].kind = kinds[i];
        reads[i].object = reinterpret_cast<void*>(intptr_t(i));
        reads[i].next = i < 4 ? &reads[i + 1] : nullptr;
    }
    QkPackage package;
    package.deferred = &reads[0];
    struct Case
    {
        QkDeferredFinish kind1, kind3, kind4;
        std::vector<int> seen;
    };
    // Expected lists follow chain order. For example, the second case gives 300 (kind 3, read 0),
    // then -101 (kind 1 through B), then 303. No entry ever comes from read 2 of kind 0 or from
    // the B handler set for 0 and 5, so handlers outside 1-4 are never stored.
    const Case cases[] = {
        {nullptr, DeferredFinishA, nullptr, {300, 303}},
        {DeferredFinishB, DeferredFinishA, nullptr, {300, -101, 303}},
        {DeferredFinishB, nullptr, DeferredFinishA, {-101, 404}},
        {nullptr, nullptr, nullptr, {}},
    };
    for (const Case& c : cases)
    {
        qkSetDeferredFinishHandler(1, c.kind1);
        qkSetDeferredFinishHandler(3, c.kind3);
        qkSetDeferredFinishHandler(4, c.kind4);
        qkSetDeferredFinishHandler(0, DeferredFinishB); // outside 1-4: ignored
        qkSetDeferredFinishHandler(5, DeferredFinishB);
        g_deferredFinishSeen.clear();
        qkFinishDeferredResources(&package);
        EXPECT_EQ(g_deferredFinishSeen, c.seen);
    }
    package.deferred = nullptr;
}
} // namespace
