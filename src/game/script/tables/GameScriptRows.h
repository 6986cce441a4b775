// The game's script actions, conditions and data types as generated rows, in the framework's row forms
// so that the content compiler reads them as it reads the framework's.
#pragma once

#include <cstdint>

#include "framework/actions/FrameworkActionRows.h"
#include "framework/data/FrameworkTypeRows.h"

constexpr uint32_t kGameScriptActionCount = 70;
constexpr uint32_t kGameScriptConditionCount = 8;
constexpr uint32_t kGameScriptActionParamCount = 72;
constexpr uint32_t kGameScriptConditionParamCount = 4; // 76 in the shared store
constexpr uint32_t kGameTypeCount = 4;
constexpr uint32_t kGameTypeParamCount = 6;

extern const FrameworkClassRow kGameScriptActionRows[kGameScriptActionCount];
extern const FrameworkClassParamRow kGameScriptActionParamRows[kGameScriptActionParamCount];
extern const FrameworkClassRow kGameScriptConditionRows[kGameScriptConditionCount];
extern const FrameworkClassParamRow kGameScriptConditionParamRows[kGameScriptConditionParamCount];
extern const FrameworkTypeRow kGameTypeRows[kGameTypeCount];
extern const FrameworkParamRow kGameTypeParamRows[kGameTypeParamCount];
