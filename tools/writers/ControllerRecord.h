// The world-file record of a controller behaviour: pad code, per-pad switch, the named channels with
// their repeat, range and bindings, then two stick records. Header-only, over TokenWriter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writers/TokenWriter.h"

struct ControllerBinding
{
    int32_t first = 0, second = 0, modifiers = 0, flagA = 0, flagB = 0;
};

struct ControllerChannel
{
    std::string name;
    int32_t repeat = 0;
    float delay = 0.0f, interval = 0.0f; // seconds, used with repeat
    int32_t range = 0;                   // 0: the full range
    std::vector<ControllerBinding> bindings;
};

struct ControllerStick
{
    int32_t first = 0, second = 0;
    float t = 0.0f;
};

struct ControllerRecordDesc
{
    int32_t padCode = 0xE0000; // any pad
    int32_t perPad = 0;
    std::vector<ControllerChannel> channels;
    ControllerStick sticks[2];
};

inline void WriteControllerRecord(TokenWriter& w, const ControllerRecordDesc& d)
{
    w.Int(d.padCode).Int(d.perPad).Int(int32_t(d.channels.size()));
    for (const ControllerChannel& c : d.channels)
    {
        w.String(c.name.c_str()).Int(c.repeat).Float(c.delay).Float(c.interval).Int(c.range);
        w.Int(int32_t(c.bindings.size()));
        for (const ControllerBinding& b : c.bindings)
            w.Int(b.first).Int(b.second).Int(b.modifiers).Int(b.flagA).Int(b.flagB);
    }
    for (const ControllerStick& s : d.sticks)
        w.Int(s.first).Int(s.second).Float(s.t);
}
