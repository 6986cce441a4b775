// Small services the framework, the menus and parts of the engine call from many places: float
// choices, screen-space conversions, a stopwatch, node references, log names and build-date texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/utils/ScreenRect.h"

class CFBehaviour;
class CFWorldNode;
struct NodeReference;

// b when b is less than a, else a; b when a is less than b, else a.
inline float qmMinF(float a, float b)
{
    return b < a ? b : a;
}
inline float qmMaxF(float a, float b)
{
    return a < b ? b : a;
}

// The framework's virtual screen.
constexpr float kVirtualScreenWidth = 1280.0f;
constexpr float kVirtualScreenHeight = 720.0f;

// Each takes an optional width and height; 0 means the virtual screen's.
// x / display width x width, y / display height x height (the display manager's size; unchanged without one).
void ScreenPixelsToVirtual(Vec2f* v, float width = 0.0f, float height = 0.0f);
void VirtualToNormalised(Vec2f* v, float width = 0.0f, float height = 0.0f);
void VirtualToNormalisedCopy(Vec2f* dst, const Vec2f& src, float width = 0.0f, float height = 0.0f);
void NormalisedToVirtual(Vec2f* v, float width = 0.0f, float height = 0.0f);

// A stopwatch on the kernel's tick counter.
class Stopwatch
{
  public:
    void Reset();
    // With restart the start moves to now; when not running it starts now.
    void Start(bool restart);
    void Pause();
    // 0 while not running.
    float ElapsedSeconds() const;
    void ElapsedHoursMinutesSeconds(int32_t* hours, int32_t* minutes, int32_t* seconds) const;
    bool IsRunning() const { return (flags & 0x2) != 0; }

    uint8_t flags = 0; // bit 1 running
    uint64_t startTicks = 0;
    // Tick source (tests put a fake clock here); null: the kernel's.
    uint64_t (*getTicks)() = nullptr;
};
// Whole seconds as hours, minutes (0-59) and seconds (0-59).
void SplitSeconds(float elapsed, int32_t* hours, int32_t* minutes, int32_t* seconds);

// The node's name hash, search mode 0 and its handle packed as pool | slot << 8 | (serial & 0xFF) << 16;
// a null node gives name hash 0 and handle 0xFFFF.
void SetNodeReference(NodeReference* reference, CFWorldNode* node);
uint32_t PackNodeReferenceHandle(uint8_t pool, uint8_t slot, uint16_t serial);

// The menu-page behaviour (kind 24) of the nearest ancestor whose data is of the type, or null.
CFBehaviour* GetAncestorPageBehaviour(CFWorldNode* node, uint32_t typeHash, int32_t exact);
// GetAncestorPageBehaviour of the behaviour's node for "Framework_MenuPage"; null for a null behaviour.
CFBehaviour* GetOwningMenuPage(CFBehaviour* behaviour);

// The name, or "NULL" when the object is null (for log lines).
const char* NameOrNull(const void* object, const char* name);

// Month (1 to 12, 13 when no name matches) and day of a compiler date text "Mmm dd yyyy".
int32_t BuildDateMonth(const char* date);
int32_t BuildDateDay(const char* date);
// "%02d%02d.%02d.%04d" with month, day, b and a; "%02d.%02d.%02d.%04d" with the year's last two digits,
// month, day and a. Both answer the buffer.
char* FormatBuildNumber(char* out, size_t size, const void* ignored, int32_t a, int32_t b, const char* date);
char* FormatBuildVersion(char* out, size_t size, const void* ignored, int32_t a, int32_t b, const char* date);
