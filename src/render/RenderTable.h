// A material description's render table: one MaterialInstance command whose data are the state records of
// pass type 4 of every pass of every row (material set), built once by its user and kept.
#pragma once

#include <cstdint>

struct BuildCursor;
struct Mesh;
struct StageMaskTable;

// Measures (out null, or too little room: nothing is written) or writes the table; answers its size, 0 for
// no description. Render states are never part of it; reference is the state the samplers' records
// are measured against (26 slot values, or null).
uint32_t BuildRenderTable(const Mesh* mesh, const uint32_t* reference, uint8_t* out, uint32_t room,
                          const StageMaskTable* stageMasks);
// The table at the cursor: its address, or null when measuring, when it did not fit or without a description.
uint8_t* AppendRenderTable(BuildCursor& c, const Mesh* mesh, const StageMaskTable* stageMasks);
