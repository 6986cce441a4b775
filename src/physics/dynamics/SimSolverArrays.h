// The world's solver arrays carved from one block: the per-row arrays, the island matrix, the reduced
// system and the elimination copies, all sized for the world's row capacity.
#pragma once

#include <cstddef>

struct SimulationWorld;

// Bytes of the block for capacity rows (every array 16-byte aligned in a 16-byte aligned block).
size_t qSolverArraysSize(int capacity);
// Points the world's arrays into block (16-byte aligned, qSolverArraysSize bytes) and sets rowCapacity; a
// capacity below 1 or a null block leaves the world without arrays (capacity 0).
void qSolverArraysBind(SimulationWorld* world, int capacity, void* block);
