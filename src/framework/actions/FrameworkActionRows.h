// The framework's actions and conditions as generated rows: names, handlers, parameter blocks with
// their keys, stored layout, defaults and editing limits, and each class's layout signature.
#pragma once

#include <cstdint>

constexpr uint32_t kFrameworkActionCount = 119;
constexpr uint32_t kFrameworkConditionCount = 24;
constexpr uint32_t kFrameworkActionParamCount = 298;
constexpr uint32_t kFrameworkConditionParamCount = 12;

// Which handler a record runs.
enum class FrameworkHandler : uint8_t
{
    Empty, // the shared no-operation
    False, // the shared constant-false condition
    True,  // the shared constant-true condition
    CanUserAccessAchievements,
    CheckEnrolmentState,
    IsEnrolmentIdle,
    IsEnrolmentSupported,
    IsHCIOptional,
    IsHCIRequired,
    IsHCISupported,
    IsControllerSetUpValidate,
    IsInBoot,
    IsInFrontEnd,
    IsInGame,
    IsInTransition,
    IsOnlineGameQuickMatch,
    IsPaused,
    IsStateItemSet,
    CanUserAccessLeaderboards,
    IsHandleEnabled,
    IsTriggerEnabled,
    Count,
};

// Class flags.
constexpr uint8_t kFrameworkClassPrepared = 0x1; // the per-parameter passes and releases run
constexpr uint8_t kFrameworkClassBindable = 0x2; // node, class, expression or action-list parameters

struct FrameworkClassRow
{
    const char* name;
    uint32_t nameHash;
    FrameworkHandler handler;
    uint8_t flags;
    uint16_t firstParam; // [first, end) in the class kind's parameter rows
    uint16_t endParam;
    uint32_t layoutSignature; // 0 without parameters
};

// Defaults: a holds integers, flags, colours (r | g << 8 | b << 16 | a << 24) and node-reference name
// hashes; f floats. Limits lo..hi where the tables give them.
struct FrameworkClassParamRow
{
    const char* name;
    uint32_t key; // copied from the key table, never computed
    uint8_t type; // basic parameter type index
    uint16_t storedOffset;
    uint16_t storedSize;
    uint32_t a;
    float f;
    bool hasLimits;
    float lo;
    float hi;
};

extern const FrameworkClassRow kFrameworkActionRows[kFrameworkActionCount];
extern const FrameworkClassParamRow kFrameworkActionParamRows[kFrameworkActionParamCount];
extern const FrameworkClassRow kFrameworkConditionRows[kFrameworkConditionCount];
extern const FrameworkClassParamRow kFrameworkConditionParamRows[kFrameworkConditionParamCount];
