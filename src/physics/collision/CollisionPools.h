// Start and stop of the two process-wide collision handle pools, for the kernel's collision layer.
#pragma once

struct AllocDesc;

// Kernel start-up: (100, 128, 0, 1, null). desc null: the "Collision" descriptor. Non-zero on success.
int qCollisionPoolsInit(int pages, int slotsPerPage, int pagesWithStorage, int freeEmptyPages,
                        const AllocDesc* desc);
// Releases both pools, nodes first.
void qCollisionPoolsShutdown();
