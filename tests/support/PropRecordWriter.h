// Moved to the shared writers library; kept so existing includes still work.
#pragma once
#include "writers/PropRecordWriter.h"
