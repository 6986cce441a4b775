// The stored parameters of a framework data type (its ancestors' first), their values parsed from a world
// source by kind, and their stream form: the defaults of the engine's rows unless the source gives one.
// Actions and conditions carry parameter blocks of the same kinds, so they are read and written here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/data/FrameworkTypeRows.h"
#include "writers/TokenWriter.h"

struct ParamSetting;

// The values a call's parameter may take, as its script table gives them.
struct CallParamRange
{
    uint32_t hash = 0;
    float lo = 0.0f, hi = 0.0f;
};

// One action of an action list, or one condition of an expression, with the values its source gives.
struct SourceCall
{
    std::string name;
    uint32_t hash = 0;
    uint32_t layout = 0; // the class's layout signature (0 without parameters)
    uint32_t group = 0;  // the table group the engine finds the class in
    int32_t delayMs = 0; // an action's start delay in its list
    std::vector<FrameworkParamRow> rows;
    std::vector<CallParamRange> ranges; // the parameters whose table limits them
    std::vector<ParamSetting> settings;
};

struct ParamSetting
{
    uint32_t hash = 0;
    uint32_t a = 0; // integers, flags, hashes, colours (r | g << 8 | b << 16 | a << 24)
    uint32_t b = 0; // a node's search mode, an asset's package word
    float f = 0.0f;
    std::string text;             // texts
    std::vector<SourceCall> calls; // action-list entries, or an expression's conditions
    int32_t op = 0;               // expression: 0 all of the conditions, 1 any of them
};

// Rows of the class's parameters in stored order: a framework data type's, else an engine class's; empty
// for an unknown class.
std::vector<const FrameworkParamRow*> ClassParamRows(const std::string& className);
// The framework data type of that name, else the engine class as a row of the same form; null when neither.
const FrameworkTypeRow* FindClassType(const std::string& className);
// Whether a node of this data type gets a data table as its behaviour (a populator: Framework_PopulatorNode or
// a type derived from it), whose record is a row count and the rows.
bool ClassIsDataTable(const std::string& className);
// The row a source names, by member ("m_" optional) or as "0x<hash>"; null when the class has none.
const FrameworkParamRow* FindClassParam(const std::vector<const FrameworkParamRow*>& rows,
                                        const std::string& key);
// Parses text by the row's kind; false with the reason. Action lists are given by ParseCall instead.
bool ParseParamSetting(const FrameworkParamRow& row, const std::string& text, ParamSetting* out,
                       std::string* why);
// An action ("fa...") or condition ("ff...") of the framework or the stock tables, and its values,
// positional or key=value after the name (stock parameters by member or key); an action may be led by
// "after=<seconds>", its start delay in the list. False with the reason.
bool ParseCall(const std::vector<std::string>& words, bool condition, SourceCall* out, std::string* why);
// Whether contentc can write values of the row's kind.
bool CanWriteParam(const FrameworkParamRow& row);
// The value in compact stream form: the setting when given, else the row's default.
void WriteParamValue(TokenWriter& w, const FrameworkParamRow& row, const ParamSetting* setting);
// A whole parameter block: each row's value, given or default, in order.
void WriteParamBlock(TokenWriter& w, const std::vector<const FrameworkParamRow*>& rows,
                     const std::vector<ParamSetting>& given);
// The records of a non-empty action list after its count: the immediate word, then each action.
void WriteActionRecords(TokenWriter& w, const std::vector<SourceCall>& actions);
// An action list's stored form: the count, then (when not empty) the immediate word and the records.
void WriteActionList(TokenWriter& w, const std::vector<SourceCall>& actions);
// Values the block takes in the stream (the entity-class record's value count).
int32_t ParamBlockTokens(const std::vector<const FrameworkParamRow*>& rows, const std::vector<ParamSetting>& given);
