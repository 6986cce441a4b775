// Letting go of a lock record's critical section.
#pragma once

#include <cstdint>

struct KernelLock;

// When the section was created, deletes it and clears the created bit, answering 1; otherwise marks
// the record deleted early (0x20) and answers 0.
int32_t ReleaseSectionLock(KernelLock* lock);
