// The engine's data table: rows of entity-class records, as a data-table behaviour or an entity-class-list
// parameter holds them.
#pragma once

#include "world/CFEntityClass.h"

#include <cstdint>

// A data table is the entity-class list record {table, count, rows}: one type for both, so a parameter's
// list reaches scripts as a table without a copy. A new one is empty (count 0, no rows).
using CFDataTable = EntityClassList;

// The row count as scripts read it (signed 32-bit).
inline int32_t DataTableRowCount(const CFDataTable& table)
{
    return int32_t(table.count);
}

// Row index counted from 1; null outside 1..count.
inline CFEntityClass* DataTableRow(const CFDataTable& table, int32_t index)
{
    if (index < 1 || index > DataTableRowCount(table) || !table.entries)
        return nullptr;
    return table.entries[index - 1];
}
