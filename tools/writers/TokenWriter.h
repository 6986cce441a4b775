// Writes token streams: the binary form (a type byte before every value), the text form (white-space
// separated tokens, quoted strings) or raw little-endian words for readers that take no type bytes; and
// parameter values by their kind. Header-only; names hash through the kernel's qkNameHash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"

class TokenWriter
{
  public:
    enum Form
    {
        Raw,    // untyped words, bytes and fixed-size string fields
        Binary, // type bytes 0-7 before the values
        Text,   // tokens separated by spaces
    };
    // The two forms a token reader takes.
    static constexpr Form kTokenForms[] = {Binary, Text};

    explicit TokenWriter(Form form = Binary) : m_form(form) {}

    // An integer as type 4 (binary), a decimal token (text) or a word (raw).
    TokenWriter& Int(int32_t v) { return IntOfType(4, v); }
    // An integer stored with the binary type byte 0 to 4 (text and raw: as Int).
    TokenWriter& IntOfType(uint8_t type, int32_t v)
    {
        if (m_form == Text)
            return Word(std::to_string(v));
        if (m_form == Raw)
            return Put(&v, 4);
        static const size_t widths[5] = {1, 1, 2, 2, 4};
        ++m_tokens;
        Put(&type, 1);
        return Put(&v, type <= 4 ? widths[type] : 4);
    }
    TokenWriter& Hex(uint32_t v)
    {
        if (m_form == Text)
        {
            char text[16];
            snprintf(text, sizeof text, "0x%.8x", v);
            return Word(text);
        }
        return Typed(5, &v, 4);
    }
    TokenWriter& Float(float v)
    {
        if (m_form == Text)
        {
            char text[64];
            snprintf(text, sizeof text, "%.9g", double(v));
            return Word(text);
        }
        return Typed(6, &v, 4);
    }
    // Raw: one byte. Otherwise an integer.
    TokenWriter& Byte(uint8_t v) { return m_form == Raw ? Put(&v, 1) : Int(v); }
    // Raw: count bytes, the text cut to count - 1 characters, then zeros. Binary: type 7 and the text
    // with its zero. Text: a quoted token (double quotes escaped).
    TokenWriter& String(const char* text, uint32_t count = 0)
    {
        if (m_form == Raw)
        {
            std::vector<uint8_t> field(count, 0);
            if (count)
                strncpy(reinterpret_cast<char*>(field.data()), text, count - 1);
            return Put(field.data(), count);
        }
        if (m_form == Binary)
            return Typed(7, text, strlen(text) + 1);
        std::string quoted = "\"";
        for (const char* c = text; *c; ++c)
            quoted += (*c == '"') ? std::string("\\\"") : std::string(1, *c);
        return Word(quoted + "\"");
    }
    // Text only: a token or a line exactly as given (comments, odd spacing).
    TokenWriter& Verbatim(const std::string& text) { return Put(text.data(), text.size()); }

    // --- Records of the world file (compact layout unless verbose) -------------------------------------

    // An entity-class record up to its values: name, kind, behaviour class (verbose: its name), the
    // ignored hash, layout hash and value count. The values follow by the caller.
    TokenWriter& EntityClassRecord(const char* name, int32_t kind, const char* behaviourClass,
                                   uint32_t layout, int32_t count, bool verbose = false)
    {
        String(name).Int(kind);
        if (verbose)
            String(behaviourClass).String("ignored");
        else
            Hex(behaviourClass && *behaviourClass ? NameHashOf(behaviourClass) : 0).Hex(0);
        return Hex(layout).Int(count);
    }
    // The compact record with the behaviour class given by its name hash.
    TokenWriter& EntityClassRecord(const char* name, int32_t kind, uint32_t behaviourClassHash, uint32_t layout,
                                   int32_t count)
    {
        return String(name).Int(kind).Hex(behaviourClassHash).Hex(0).Hex(layout).Int(count);
    }
    // One stored value of the verbose layout: a label and a type word before it.
    TokenWriter& VerboseLabel(const char* label) { return String(label).String("type"); }
    // One action-list record up to its parameters: name hash, group, (verbose: one more hash), wait-for
    // index, delay and period (each: in frames?, value), repeats, repeat forever, token count n and
    // the layout hash; the n - 1 parameter tokens follow by the caller.
    TokenWriter& ActionRecord(uint32_t nameHash, uint32_t group, int32_t waitFor, int32_t delayInFrames,
                              int32_t delay, int32_t periodInFrames, int32_t period, int32_t repeats,
                              int32_t forever, int32_t tokens, uint32_t layout, bool verbose = false)
    {
        Hex(nameHash).Hex(group);
        if (verbose)
            Hex(0);
        Int(waitFor).Int(delayInFrames).Int(delay).Int(periodInFrames).Int(period).Int(repeats).Int(forever);
        return Int(tokens).Hex(layout);
    }
    // A condition leaf up to its parameters: kind 0, name hash, group, (verbose: one more hash), token
    // count and layout hash; the parameters and the child's mode follow by the caller.
    TokenWriter& ConditionLeaf(uint32_t nameHash, uint32_t group, int32_t tokens, uint32_t layout,
                               bool verbose = false)
    {
        Int(0).Hex(nameHash).Hex(group);
        if (verbose)
            Hex(0);
        return Int(tokens).Hex(layout);
    }
    // An expression node up to its children: op, (ops 4-6: threshold), mode, (verbose: one hash), count.
    TokenWriter& ExpressionNode(int32_t op, int32_t threshold, int32_t mode, int32_t children,
                                bool verbose = false)
    {
        Int(op);
        if (op >= 4 && op <= 6)
            Int(threshold);
        Int(mode);
        if (verbose)
            Hex(0);
        return Int(children);
    }
    // A state-machine state header: key, class, fallback class (verbose: the three as names); the
    // state's entity-class record and data follow by the caller.
    TokenWriter& StateHeader(const char* key, const char* stateClass, const char* fallbackClass,
                             bool verbose = false)
    {
        if (verbose)
            return String(key).String(stateClass).String(fallbackClass);
        return Hex(NameHashOf(key)).Hex(NameHashOf(stateClass)).Hex(NameHashOf(fallbackClass));
    }

    // Writes the parameter's value as it stands in memory, in the stream form of its kind; false for
    // kinds that have their own readers (lists, expressions, reader-made objects) or are never stored.
    bool Param(const ReflectedParam& p)
    {
        if (p.flags & kParamFlagNotStored)
            return true;
        const auto* v = static_cast<const uint8_t*>(p.Element());
        auto word = [&](int at)
        {
            uint32_t x;
            memcpy(&x, v + at * 4, 4);
            return x;
        };
        auto floatAt = [&](int at)
        {
            float x;
            memcpy(&x, v + at * 4, 4);
            return x;
        };
        if (m_form == Raw &&
            (p.kindHash == ParamKindHash::HashArray || p.kindHash == ParamKindHash::Quaternion ||
             p.kindHash == ParamKindHash::FloatsInts || p.kindHash == ParamKindHash::VectorInts ||
             p.kindHash == ParamKindHash::Plane))
            return false; // the raw readers take none of these
        switch (p.kindHash)
        {
        case ParamKindHash::Float:
        case ParamKindHash::FloatB:
            Float(floatAt(0));
            return true;
        case ParamKindHash::Int32:
        case ParamKindHash::Enum:
            Int(int32_t(word(0)));
            return true;
        case ParamKindHash::UInt32:
        case ParamKindHash::NameHash:
            Hex(word(0));
            return true;
        case ParamKindHash::Byte:
            Byte(*v);
            return true;
        case ParamKindHash::Int8:
            Int(static_cast<int8_t>(*v));
            return true;
        case ParamKindHash::UInt8:
            Int(*v);
            return true;
        case ParamKindHash::Int16:
        case ParamKindHash::UInt16:
        {
            uint16_t x;
            memcpy(&x, v, 2);
            Int(p.kindHash == ParamKindHash::Int16 ? static_cast<int16_t>(x) : x);
            return true;
        }
        case ParamKindHash::FlagWord:
        case ParamKindHash::OpaqueWord:
        case ParamKindHash::Pointer:
            return true; // nothing stored: the bits follow as their own parameters
        case ParamKindHash::FlagBit:
            Int((word(0) & p.bitMask) ? 1 : 0);
            return true;
        case ParamKindHash::String:
            String(reinterpret_cast<const char*>(v), p.count);
            return true;
        case ParamKindHash::Colour:
            if (m_form == Raw)
                Put(v, 4);
            else
                Int(v[0]).Int(v[1]).Int(v[2]).Int(v[3]);
            return true;
        case ParamKindHash::Vector3:
            Float(floatAt(0)).Float(floatAt(1)).Float(floatAt(2));
            return true;
        case ParamKindHash::Node:
        {
            const auto* ref = reinterpret_cast<const NodeReference*>(v);
            Hex(ref->nameHash);
            Int(ref->searchMode);
            return true;
        }
        case ParamKindHash::HashPair:
            Hex(word(0)).Hex(word(1));
            return true;
        case ParamKindHash::HashArray:
            for (uint32_t i = 0; i < p.count; ++i)
                Hex(word(int(i)));
            return true;
        case ParamKindHash::Quaternion:
            Float(floatAt(0)).Float(floatAt(1)).Float(floatAt(2)).Float(floatAt(3));
            return true;
        case ParamKindHash::FloatsInts:
            Float(floatAt(0)).Float(floatAt(1)).Int(int32_t(word(2))).Int(int32_t(word(3)));
            return true;
        case ParamKindHash::VectorInts:
            Float(floatAt(0)).Float(floatAt(1)).Float(floatAt(2)).Int(int32_t(word(4))).Int(int32_t(word(5)));
            return true;
        case ParamKindHash::Plane:
            Float(floatAt(0)).Float(floatAt(1)).Int(int32_t(word(4)));
            return true;
        case ParamKindHash::Resource:
        {
            const auto* r = reinterpret_cast<const ResourceRef*>(v);
            Hex(r->nameHash);
            if (m_form == Raw)
            {
                Hex(r->packageWord);
                return true;
            }
            auto* element = const_cast<uint8_t*>(v);
            if (const char* name = ResourceRefName(element, p.flags))
                String(name, kResourceRefNameSize);
            Int(int32_t(r->packageWord));
            const ResourceRefExtended* x = ResourceRefExtension(element, p.flags);
            if (x && (p.flags & kParamFlagResourceFloats))
            {
                Int(int32_t(x->floatCount));
                for (uint32_t i = 0; i < x->floatCount && i < kResourceRefMaxFloats; ++i)
                    Float(x->floatValues[i]).Hex(x->floatNames[i]);
            }
            if (x && (p.flags & kParamFlagResourceSecond))
            {
                Hex(x->secondHash).Int(x->secondPackageWord);
                if (x->secondHash)
                {
                    Int(int32_t(x->wordCount));
                    for (uint32_t i = 0; i < x->wordCount; ++i)
                        Hex(x->words[i]);
                }
            }
            return true;
        }
        case ParamKindHash::Curve:
        {
            if (m_form == Raw)
                return false;
            const auto* c = reinterpret_cast<const CurveRef*>(v);
            for (int i = 0; i < ((p.flags & kParamFlagCurvePair) ? 2 : 1); ++i)
            {
                Hex(c[i].nameHash);
                if (c[i].nameHash == 0)
                    Float(c[i].constant);
            }
            return true;
        }
        default:
            return false;
        }
    }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    // Values written so far (binary and text forms): a record's value count.
    size_t Tokens() const { return m_tokens; }
    size_t Size() const { return m_bytes.size(); }
    // The text form's block, zero-terminated as world files are.
    std::vector<uint8_t> TextBlock() const
    {
        std::vector<uint8_t> block = m_bytes;
        block.push_back(0);
        return block;
    }

  private:
    // Names of "" hash to 0, as the engine's reader expects.
    static uint32_t NameHashOf(const char* name) { return name && *name ? qkNameHash(name) : 0; }

    TokenWriter& Put(const void* data, size_t size)
    {
        const auto* b = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), b, b + size);
        return *this;
    }
    TokenWriter& Typed(uint8_t type, const void* data, size_t size)
    {
        ++m_tokens;
        if (m_form == Binary)
            Put(&type, 1);
        return Put(data, size);
    }
    TokenWriter& Word(const std::string& token)
    {
        ++m_tokens;
        if (!m_bytes.empty())
            m_bytes.push_back(' ');
        return Put(token.data(), token.size());
    }

    Form m_form;
    size_t m_tokens = 0;
    std::vector<uint8_t> m_bytes;
};
