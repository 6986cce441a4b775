// The stored parameters of a framework data type (its ancestors' first), their values parsed from a world
// source by kind, and their stream form: the defaults of the engine's rows unless the source gives one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/data/FrameworkTypeRows.h"
#include "writers/TokenWriter.h"

struct ParamSetting
{
    uint32_t hash = 0;
    uint32_t a = 0; // integers, flags, hashes, colours (r | g << 8 | b << 16 | a << 24)
    uint32_t b = 0; // a node's search mode
    float f = 0.0f;
};

// Rows of the class's parameters in stored order; empty for an unknown class.
std::vector<const FrameworkParamRow*> ClassParamRows(const std::string& className);
// The row a source names, by member ("m_" optional) or as "0x<hash>"; null when the class has none.
const FrameworkParamRow* FindClassParam(const std::vector<const FrameworkParamRow*>& rows,
                                        const std::string& key);
// Parses text by the row's kind; false with the reason.
bool ParseParamSetting(const FrameworkParamRow& row, const std::string& text, ParamSetting* out,
                       std::string* why);
// Whether contentc can write values of the row's kind.
bool CanWriteParam(const FrameworkParamRow& row);
// Tokens the value takes in the stream (the record's value count).
int32_t ParamTokenCount(const FrameworkParamRow& row);
// The value in compact stream form: the setting when given, else the row's default.
void WriteParamValue(TokenWriter& w, const FrameworkParamRow& row, const ParamSetting* setting);
