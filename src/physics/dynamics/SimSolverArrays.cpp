// Solver arrays of a world carved from one caller-owned block.
#include "physics/dynamics/SimSolverArrays.h"

#include "physics/dynamics/SimulationWorld.h"

#include <cstdint>
#include <cstring>

namespace
{
// Rounds up to a multiple of 16: 20 gives 32, 32 stays 32.
size_t Round16(size_t n)
{
    return (n + 15) & ~size_t(15);
}

// Walks the block handing out aligned pieces; with a null base it only counts.
struct Carver
{
    unsigned char* base;
    size_t used = 0;
    // Each piece starts 16 bytes on from a multiple of 16, so the pieces are aligned when base is;
    // with a null base only used grows.
    void* Take(size_t bytes)
    {
        void* p = base ? base + used : nullptr;
        used += Round16(bytes);
        return p;
    }
};

// One sequence serves both sizing and binding, so the size and the layout always agree; an array
// added or reordered here changes both.
void Carve(SimulationWorld* w, Carver& c, size_t n)
{
    const size_t f = n * sizeof(float);
    auto* rowFlags = static_cast<uint32_t*>(c.Take(n * sizeof(uint32_t)));
    auto* rowState = static_cast<int32_t*>(c.Take(n * sizeof(int32_t)));
    auto* rowSkip = static_cast<int32_t*>(c.Take(n * sizeof(int32_t)));
    auto* rowFriction = static_cast<float*>(c.Take(f));
    auto* lambda = static_cast<float*>(c.Take(f));
    auto* wv = static_cast<float*>(c.Take(f));
    auto* deltaLambda = static_cast<float*>(c.Take(f));
    auto* deltaW = static_cast<float*>(c.Take(f));
    auto* inverseDiagonal = static_cast<float*>(c.Take(f));
    auto* rhs = static_cast<float*>(c.Take(f));
    auto* dir = static_cast<Vec4*>(c.Take(n * sizeof(Vec4)));
    auto* leverA = static_cast<Vec4*>(c.Take(n * sizeof(Vec4)));
    auto* leverB = static_cast<Vec4*>(c.Take(n * sizeof(Vec4)));
    // The three n x n matrices take n x n floats each; every other piece takes n entries.
    auto* matrix = static_cast<float*>(c.Take(n * f));
    auto* reduced = static_cast<float*>(c.Take(n * f));
    auto* reducedRhs = static_cast<float*>(c.Take(f));
    auto* reducedSolution = static_cast<float*>(c.Take(f));
    auto* elimination = static_cast<float*>(c.Take(n * f));
    auto* eliminationRhs = static_cast<float*>(c.Take(f));
    auto* reducedRows = static_cast<int32_t*>(c.Take(n * sizeof(int32_t)));
    auto* rowOwner = static_cast<void**>(c.Take(n * sizeof(void*)));
    // A null world means the sizing pass: only c.used has advanced.
    if (!w)
        return;
    w->rowFlags = rowFlags;
    w->rowState = rowState;
    w->rowSkip = rowSkip;
    w->rowFriction = rowFriction;
    w->lambda = lambda;
    w->w = wv;
    w->deltaLambda = deltaLambda;
    w->deltaW = deltaW;
    w->inverseDiagonal = inverseDiagonal;
    w->rhs = rhs;
    w->rowDirection = dir;
    w->rowLeverA = leverA;
    w->rowLeverB = leverB;
    w->matrix = matrix;
    w->reduced = reduced;
    w->reducedRhs = reducedRhs;
    w->reducedSolution = reducedSolution;
    w->eliminationCopy = elimination;
    w->eliminationRhs = eliminationRhs;
    w->reducedRows = reducedRows;
    w->rowOwner = rowOwner;
}
} // namespace

size_t qSolverArraysSize(int capacity)
{
    if (capacity < 1)
        return 0;
    Carver c{nullptr};
    // Example with a 16-byte Vec4: capacity 1 gives 21 pieces each rounded to 16 bytes, 336 in
    // all.
    Carve(nullptr, c, size_t(capacity));
    return c.used;
}

void qSolverArraysBind(SimulationWorld* w, int capacity, void* block)
{
    // The null-based carver hands out null for every piece, so all the world's row arrays are
    // cleared; w itself must not be null.
    if (capacity < 1 || !block)
    {
        Carver none{nullptr};
        Carve(w, none, 0);
        w->rowCapacity = 0;
        return;
    }
    Carver c{static_cast<unsigned char*>(block)};
    Carve(w, c, size_t(capacity));
    // Zeroes exactly the carved bytes, the same count qSolverArraysSize(capacity) returns; the
    // block must be at least that large.
    std::memset(block, 0, c.used);
    w->rowCapacity = capacity;
}
