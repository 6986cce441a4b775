// The 153 registrations the framework's registration makes, in order: registry, class name, flags.
#pragma once

#include <cstdint>

struct ClassFactoryEntry;

enum ClassRowRegistry : uint8_t
{
    kClassRowObject,
    kClassRowBehaviour,
    kClassRowMode,
};

struct RuntimeClassRow
{
    uint16_t row;
    ClassRowRegistry registry;
    const char* className;
    uint32_t flags;
};

constexpr uint32_t kRuntimeClassRowCount = 153;
extern const RuntimeClassRow kRuntimeClassRows[kRuntimeClassRowCount];

// The registered entry of a row's class in its registry, or null while the class is not built.
const ClassFactoryEntry* FindRuntimeClassRow(const RuntimeClassRow& row);
