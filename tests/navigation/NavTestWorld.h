// A box query over a list of shapes and kernel ticks that tests step by hand.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "kernel/qkKernel.h"
#include "navigation/NavShapeQuery.h"
#include "physics/collision/ShapeData.h"
#include "physics/dynamics/SimulationWorld.h"

namespace navtest
{

using tarsktech::gameai::NavShapeOwner;
using tarsktech::gameai::NavShapeVisitor;

// Holds the owners that ListQuery hands out and the box data they point at; queries counts calls
// to ListQuery and visited counts owners handed to the visitor, so tests can check how much was
// searched.
struct ShapeList
{
    std::vector<NavShapeOwner> owners;
    std::vector<ShapeBoxData> boxes; // reserved so pointers hold
    int queries = 0;
    int visited = 0;
};

// The list ListQuery reads; it is a function-local static in an inline function, so every file
// including this header shares one pointer, and null makes ListQuery report nothing.
inline ShapeList*& CurrentShapes()
{
    static ShapeList* list = nullptr;
    return list;
}

// The world, bounds and masks are ignored: every owner in the current list goes to the visitor in
// order, and a false return stops the walk, with the owner that stopped it already counted in
// visited.
inline void ListQuery(SimulationWorld*, const float*, const float*, uint32_t, uint32_t, NavShapeVisitor visit,
                      void* user)
{
    ShapeList* list = CurrentShapes();
    if (!list)
        return;
    ++list->queries;
    for (const NavShapeOwner& o : list->owners)
    {
        ++list->visited;
        if (!visit(o, user))
            return;
    }
}

// Ticks in milliseconds; each read advances them by `step`.
struct Clock
{
    static std::atomic<uint64_t>& Now()
    {
        static std::atomic<uint64_t> now{1000};
        return now;
    }
    static std::atomic<uint64_t>& Step()
    {
        static std::atomic<uint64_t> step{0};
        return step;
    }
};

inline uint64_t ClockTicks()
{
    // fetch_add returns the value before the step is added: with Now at 1000 and Step at 5, three
    // reads give 1000, 1005 and 1010, and with Step 0 time stands still.
    return Clock::Now().fetch_add(Clock::Step().load());
}

class NavWorld : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Only the two tick hooks are replaced, so ticks read as milliseconds one to one; the
        // saved copy lets TearDown put every hook back.
        saved = qkGetServiceHooks();
        KernelServiceHooks h = saved;
        h.ticksNow = ClockTicks;
        h.ticksToMilliseconds = [](uint64_t ticks) { return double(ticks); };
        qkSetServiceHooks(h);
        // The clock statics outlive each test, so both are reset here.
        Clock::Now() = 1000;
        Clock::Step() = 0;
        qSimulationWorldSetDefaults(&world);
        // With room for 512 boxes reserved, push_back in AddBox does not move earlier boxes, so
        // shapeData pointers hold for up to 512 boxes.
        shapes.boxes.reserve(512);
        CurrentShapes() = &shapes;
        tarsktech::gameai::SetNavBoxQuery(ListQuery);
    }
    void TearDown() override
    {
        // SetUp's steps are undone in reverse order.
        tarsktech::gameai::SetNavBoxQuery(nullptr);
        CurrentShapes() = nullptr;
        qkSetServiceHooks(saved);
    }
    // An axis-aligned box shape owned by a fresh owner id.
    NavShapeOwner& AddBox(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        shapes.boxes.push_back(ShapeBoxData{{x0, y0, z0, 1}, {x1, y1, z1, 1}});
        NavShapeOwner o;
        // Owner ids are distinct made-up addresses 16 apart: 0x1000, 0x1010, 0x1020, and node is
        // the owner's index.
        o.owner = reinterpret_cast<void*>(uintptr_t(0x1000 + shapes.owners.size() * 16));
        o.node = uint32_t(shapes.owners.size());
        o.shapeType = ShapeBox;
        o.shapeData = &shapes.boxes.back();
        shapes.owners.push_back(o);
        // The reference points into owners, which is not reserved, so it stays usable only until
        // the next AddBox.
        return shapes.owners.back();
    }

    KernelServiceHooks saved{};
    SimulationWorld world{};
    ShapeList shapes;
};

} // namespace navtest
