// Where the online layer's texts come from: the "OnlineStrings" string table once it has loaded.
#pragma once

#include <cstdint>

struct StringTable;

// The table (current language first, else any) and its entry count; null and 0 until it has loaded.
const StringTable* OnlineStringsTextSource(int32_t* count);
