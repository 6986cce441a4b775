/*
 * Reads a text world source into a WorldSource, one line at a time, and stops at the first line
 * that fails, with the reason stored through Fail. ReadWorldSource passes each line to
 * WorldReader::Line, which picks a handler by the line's first word. The unindented verbs are
 * sector, world and include. Every other line hangs under the innermost open entry whose indent is
 * smaller than its own, kept in the m_open stack; m_names holds the node names of the current
 * sector. On a node line, each per-type helper removes its own keys from the word list first, and
 * ClassSettings then takes class= and the class parameters from whatever is left.
 */
#include "WorldSource.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "framework/actions/FrameworkActionRows.h"
#include "framework/data/FrameworkTypeRows.h"
#include "NodeDrawing.h"
#include "OutputFile.h"
#include "SourceNumber.h"
#include "registry/ParamKinds.h"
#include "world/BehaviourTypeTable.h"

namespace
{
// Accepts "plainnode" or any typeName in BehaviourTypeTable, which is walked until a row with a
// null typeName.
bool KnownNodeType(const std::string& type)
{
    if (type == "plainnode")
        return true; // a node with no behaviour of its own
    for (const BehaviourTypeRow* row = BehaviourTypeTable; row->typeName; ++row)
        if (type == row->typeName)
            return true;
    return false;
}

// Null for a name FindClassType does not know; ClassSettings reports that as an unknown class.
const FrameworkTypeRow* FindDataType(const std::string& name)
{
    return FindClassType(name);
}

// Splits "x,y,z" into three floats.
bool ParseVector(const std::string& text, float out[3])
{
    // Each comma-separated part must parse as a finite float. A fourth part fails before it is
    // read, and fewer than three parts fails at the end: "1,2,3" is accepted, "1,2" and "1,2,3,4"
    // are not.
    std::stringstream in(text);
    std::string part;
    int n = 0;
    while (std::getline(in, part, ','))
        if (n >= 3 || !ParseFiniteFloat(part, &out[n++]))
            return false;
    return n == 3;
}

// The quaternion (x, y, z, w) of turning by the degrees about x, then y, then z.
void RotationQuaternion(const float degrees[3], float q[4])
{
    // Each axis uses the half angle in radians, degrees * pi / 360. Example: {0,0,90} gives c =
    // {1,1,0.7071} and s = {0,0,0.7071}, so q = (0, 0, 0.7071, 0.7071), a quarter turn about z.
    // {0,0,0} gives the identity (0,0,0,1).
    float c[3], s[3];
    for (int i = 0; i < 3; ++i)
    {
        const double half = double(degrees[i]) * 3.14159265358979323846 / 360.0;
        c[i] = float(std::cos(half));
        s[i] = float(std::sin(half));
    }
    // qz * qy * qx
    q[0] = s[0] * c[1] * c[2] - c[0] * s[1] * s[2];
    // The y, z and w parts below complete the product of the three axis quaternions, using the
    // cosines and sines worked out above.
    q[1] = c[0] * s[1] * c[2] + s[0] * c[1] * s[2];
    q[2] = c[0] * c[1] * s[2] - s[0] * s[1] * c[2];
    q[3] = c[0] * c[1] * c[2] + s[0] * s[1] * s[2];
}

// Splits on spaces; double quotes keep spaces inside a word and are dropped. False for an unclosed quote.
bool Words(const std::string& text, std::vector<std::string>* words)
{
    // A quote toggles quoting and also starts a word, so "" alone yields one empty word. Quotes
    // inside a word join the pieces: ab"c d"e yields the single word abc de. Only the space
    // character splits; the words gathered so far stay in *words even when the result is false.
    words->clear();
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : text)
    {
        if (c == '"')
        {
            quoted = !quoted;
            inWord = true;
        }
        else if (c == ' ' && !quoted)
        {
            if (inWord)
                words->push_back(word);
            word.clear();
            inWord = false;
        }
        else
        {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words->push_back(word);
    return !quoted;
}

// Ignores an unclosed quote; Action uses it only for the part before the colon.
std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    Words(text, &words);
    return words;
}

// Same splitting as ParseVector, with the count given by the caller. Example: "1,2" with count 2
// succeeds, and "1,2,3" with count 2 fails on its third part.
bool ParseFloats(const std::string& text, float* out, int count)
{
    std::stringstream in(text);
    std::string part;
    int n = 0;
    while (std::getline(in, part, ','))
        if (n >= count || !ParseFiniteFloat(part, &out[n++]))
            return false;
    return n == count;
}

// The overlay keys of a node line: size=w,h pivot=x,y layer=n colour=r,g,b,a texture=<name> font=<name>
// text=<table>:<id> align=h,v wrap=0|1 uv=left,top,right,bottom. False when the key is none of them; *why
// names a bad value.
bool OverlaySetting(const std::string& key, const std::string& value, OverlayRecordDesc* o, std::string* why)
{
    // Cleared so the caller can tell a known key with a bad value (true with *why set) from a key
    // that is not an overlay key (false).
    why->clear();
    float v[4];
    if (key == "size" || key == "pivot")
    {
        if (!ParseFloats(value, v, 2))
            *why = "wants two numbers x,y";
        else if (key == "size")
            o->width = v[0], o->height = v[1];
        else
            o->pivotX = v[0], o->pivotY = v[1];
    }
    else if (key == "layer" || key == "align" || key == "colour")
    {
        // All three keys go through float parsing and are then converted to whole numbers. Colour
        // components are clamped first: 300 becomes 255, -5 becomes 0, and 12.7 becomes 12.
        const int count = key == "layer" ? 1 : key == "align" ? 2 : 4;
        if (!ParseFloats(value, v, count))
            *why = "wants " + std::to_string(count) + " whole numbers";
        else if (key == "layer")
            o->layer = int32_t(v[0]);
        else if (key == "align")
            o->hAlign = int32_t(v[0]), o->vAlign = int32_t(v[1]);
        else
            for (int i = 0; i < 4; ++i)
                o->colour[i] = uint8_t(v[i] < 0 ? 0 : v[i] > 255 ? 255 : v[i]);
    }
    else if (key == "wrap")
    {
        // A bad value still sets wrap to false, but *why is set, so ClassSettings fails the line
        // anyway.
        if (value != "0" && value != "1")
            *why = "wants 0 or 1";
        o->wrap = value == "1";
    }
    else if (key == "uv")
    {
        if (!ParseFloats(value, v, 4))
            *why = "wants four numbers left,top,right,bottom";
        else
            for (int i = 0; i < 4; ++i)
                o->uv[i] = v[i];
    }
    else if (key == "texture")
        o->texture = value;
    else if (key == "font")
        o->font = value;
    else if (key == "text")
    {
        // Splits at the first colon only: "menu:title:x" gives table "menu" and text id "title:x".
        const size_t colon = value.find(':');
        if (colon == std::string::npos)
            *why = "wants <table>:<text id>";
        else
            o->table = value.substr(0, colon), o->textId = value.substr(colon + 1);
    }
    else
        return false;
    return true;
}

// One entry of the indentation stack: the indent of the line that opened it and the node it
// opened. The sector's own entry sits at indent 0.
struct Open
{
    int indent;
    WorldSourceNode* node; // null: the sector itself
};

class WorldReader
{
  public:
    // The path labels every error and is the base folder for include lines; the world and the
    // error are written through the given pointers.
    WorldReader(const std::string& path, WorldSource* world, SourceError* error)
        : m_path(path), m_world(world), m_error(error)
    {
    }

    // Returns false so handlers can end with return Fail(...); only the last call's error is kept.
    bool Fail(int line, const std::string& reason)
    {
        *m_error = {m_path, line, reason};
        return false;
    }

    // Handles one numbered source line. It returns false when the line fails, and the caller then
    // stops reading.
    bool Line(int number, const std::string& raw)
    {
        // A tab anywhere on the line fails it, not only one in the indentation.
        if (raw.find('\t') != std::string::npos)
            return Fail(number, "tab in indentation or text; indent with spaces");
        const size_t first = raw.find_first_not_of(' ');
        // Blank lines and lines whose first non-space character is '#' are skipped; a '#' later on
        // the line is ordinary text.
        if (first == std::string::npos || raw[first] == '#')
            return true;
        // The indent is the count of leading spaces.
        const int indent = int(first);
        std::vector<std::string> words;
        if (!Words(raw, &words))
            return Fail(number, "quote not closed");
        // There is at least one word here, because the line holds a non-space character and any
        // such character starts a word.
        const std::string& verb = words[0];
        if (verb == "sector")
            return Sector(number, indent, words);
        if (verb == "world")
            return World(number, indent, words);
        if (verb == "include")
            return Include(number, indent, words);
        if (m_world->sectors.empty())
            return Fail(number, "'" + verb + "' before any sector");
        // Pops entries at the same or a deeper indent, so the entry left on top is the parent.
        // Example: sector, a node at 2, its child at 4, then a line at 2: the 4 and 2 entries are
        // popped and the line hangs under the sector.
        while (!m_open.empty() && m_open.back().indent >= indent)
            m_open.pop_back();
        // An unindented line pops even the sector's indent-0 entry, and after an include the stack
        // is already empty, so in both cases the line fails here.
        if (m_open.empty())
            return Fail(number, "indent under the sector line");
        // Passes the raw text from its first non-space character, so Action can split at the colon
        // before breaking the text into words.
        if (verb == "on")
            return Action(number, raw.substr(first));
        if (verb == "channel")
            return Channel(number, words);
        if (verb == "row")
            return Row(number, words);
        if (verb == "node" || verb == "dummy")
            return Node(number, indent, words);
        return Fail(number, "unknown line '" + verb + "'");
    }

  private:
    // "world class=<class> <parameters>": the world's own class (its settings), once, unindented.
    bool World(int number, int indent, const std::vector<std::string>& words)
    {
        // Handles the world line. It goes to ClassSettings as a sector line, so only class= and
        // that class's parameters are accepted.
        if (indent != 0)
            return Fail(number, "world line indented");
        if (!m_world->worldClass.empty())
            return Fail(number, "world class given twice");
        ClassTarget target{&m_world->worldClass, &m_world->worldLayout, &m_world->worldRuntimeClassHash,
                           &m_world->worldParams};
        const std::vector<std::string> rest(words.begin() + 1, words.end());
        if (!ClassSettings(number, rest, true, target))
            return false;
        // Reached by a bare "world" line: with no class= word, any other key already fails as an
        // unknown sector setting.
        if (m_world->worldClass.empty())
            return Fail(number, "world line without class=");
        return true;
    }

    // Handles a sector line. It opens a new sector, and every node line after it nests under it
    // until the next sector or include.
    bool Sector(int number, int indent, const std::vector<std::string>& words)
    {
        if (indent != 0)
            return Fail(number, "sector line indented");
        if (words.size() < 2)
            return Fail(number, "sector without a name");
        WorldSourceSector sector;
        sector.line = number;
        sector.name = words[1];
        ClassTarget target{&sector.entityClass, &sector.layout, &sector.runtimeClassHash, &sector.params};
        std::vector<std::string> rest;
        for (size_t i = 2; i < words.size(); ++i)
        {
            // The sector keys below match only in key=value form; every other word, class=
            // included, goes on to ClassSettings.
            const size_t eq = words[i].find('=');
            const std::string key = words[i].substr(0, eq);
            if (eq != std::string::npos && key == "package")
                sector.packagePath = words[i].substr(eq + 1);
            else if (eq != std::string::npos && key == "active")
            {
                const std::string value = words[i].substr(eq + 1);
                if (value != "0" && value != "1")
                    return Fail(number, "active wants 0 or 1");
                sector.active = value == "1";
            }
            else if (eq != std::string::npos && key == "loaded")
            {
                if (words[i].substr(eq + 1) != "0" && words[i].substr(eq + 1) != "1")
                    return Fail(number, "loaded must be 0 or 1");
                sector.loaded = words[i].substr(eq + 1) == "1";
            }
            else if (eq != std::string::npos && key == "bundle")
            {
                // A comma list with empty names dropped: "bundle=a,,b" gives a and b. Repeated
                // bundle= words append to the list.
                std::stringstream names(words[i].substr(eq + 1));
                std::string name;
                while (std::getline(names, name, ','))
                    if (!name.empty())
                        sector.bundles.push_back(name);
            }
            else
                rest.push_back(words[i]);
        }
        if (!ClassSettings(number, rest, true, target))
            return false;
        // Node names need only be unique within a sector, so the set is reset. The stack restarts
        // with the sector's own entry at indent 0, with no node.
        m_world->sectors.push_back(std::move(sector));
        m_names.clear();
        m_open.assign(1, Open{0, nullptr});
        return true;
    }

    // "include <file> sector=<name>": that sector of another world source joins this world whole, so a
    // sector several worlds hold is written once. The file is found beside this one; an included world may
    // not include others.
    bool Include(int number, int indent, const std::vector<std::string>& words)
    {
        // Handles an include line. It copies one named sector from another world source into this
        // world.
        if (indent != 0)
            return Fail(number, "include line indented");
        // Needs exactly the file and a non-empty sector=<name>.
        if (words.size() != 3 || words[2].compare(0, 7, "sector=") != 0 || words[2].size() == 7)
            return Fail(number, "include wants a file and sector=<name>");
        const std::string name = words[2].substr(7);
        // The file is found in the folder of this source's path, split at the last '/' only; a
        // path without one leaves the name as given.
        const size_t slash = m_path.find_last_of('/');
        const std::string file = (slash == std::string::npos ? "" : m_path.substr(0, slash + 1)) + words[1];
        std::string text;
        if (!ReadSourceFile(file, &text))
            return Fail(number, "cannot read '" + words[1] + "'");
        // Spots an include only at the very start of the file or right after a newline, so an
        // indented include line in the other file passes this check.
        if (text.find("\ninclude ") != std::string::npos || text.compare(0, 8, "include ") == 0)
            return Fail(number, "'" + words[1] + "' includes another world");
        WorldSource included;
        SourceError inner;
        // Reads the whole other file with a fresh WorldSource, so any failing line there fails
        // this line, with the inner error's text in the reason.
        if (!ReadWorldSource(file, text, &included, &inner))
            return Fail(number, "'" + words[1] + "' does not read: " + inner.Text());
        // Takes the first sector of that name; the included file's world line and its other
        // sectors are dropped.
        for (WorldSourceSector& sector : included.sectors)
        {
            if (sector.name != name)
                continue;
            for (const WorldSourceSector& held : m_world->sectors)
                if (held.name == name)
                    return Fail(number, "sector '" + name + "' is already in this world");
            // Errors found later, while compiling, point at the include line.
            sector.line = number;
            m_world->sectors.push_back(std::move(sector));
            m_names.clear();
            m_open.clear(); // nothing may be added under it here
            return true;
        }
        return Fail(number, "'" + words[1] + "' has no sector '" + name + "'");
    }

    // Where a class, its layout, runtime hash and parameters are stored. The world, sectors, nodes
    // and rows each pass their own fields, so all of them share ClassSettings.
    struct ClassTarget
    {
        std::string* entityClass;
        uint32_t* layout;
        uint32_t* runtimeClassHash;
        std::vector<ParamSetting>* params;
    };

    // "class=<data type>" wherever it stands, then its parameters by name or hash. On a sector every
    // word must be one of those.
    bool ClassSettings(int number, const std::vector<std::string>& words, bool sector, ClassTarget target,
                       float* position = nullptr, int32_t* drawable = nullptr, OverlayRecordDesc* overlay = nullptr,
                       const std::string* nodeType = nullptr)
    {
        std::string why;
        std::vector<const FrameworkParamRow*> rows;
        for (const std::string& word : words)
        {
            if (word.rfind("class=", 0) != 0)
                continue;
            const std::string value = word.substr(6);
            const FrameworkTypeRow* row = FindDataType(value);
            if (!row)
                return Fail(number, "unknown class '" + value + "'");
            rows = ClassParamRows(value);
            for (const FrameworkParamRow* p : rows)
                if (!CanWriteParam(*p))
                    return Fail(number, "class '" + value + "' has a parameter of kind " +
                                            std::to_string(p->kind) + ", which contentc cannot write yet");
            *target.entityClass = row->name;
            *target.layout = row->layoutHash;
            *target.runtimeClassHash = row->runtimeClassHash;
        }
        // Overlay keys only where the behaviour reads an overlay record.
        if (overlay && (!nodeType || NodeOverlayRecord(*nodeType, *target.runtimeClassHash) == OverlayRecordKind::None))
            overlay = nullptr;
        for (const std::string& word : words)
        {
            const size_t eq = word.find('=');
            const std::string key = word.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
            if (eq == std::string::npos)
                return Fail(number, "expected key=value, got '" + word + "'");
            if (key == "class")
                continue;
            if (key == "position" && position)
            {
                if (!ParseVector(value, position))
                    return Fail(number, "position wants x,y,z numbers");
            }
            else if (key == "drawable" && drawable)
            {
                if (value != "0" && value != "1")
                    return Fail(number, "drawable wants 0 or 1");
                *drawable = value == "1";
            }
            else if (overlay && OverlaySetting(key, value, overlay, &why))
            {
                if (!why.empty())
                    return Fail(number, key + " " + why);
            }
            else if (const FrameworkParamRow* row = FindClassParam(rows, key))
            {
                ParamSetting setting;
                std::string why;
                if (!ParseParamSetting(*row, value, &setting, &why))
                    return Fail(number, "parameter '" + key + "' " + why);
                // The same parameter given twice fails. Action-list lines append to the settings
                // instead, through Action.
                for (const ParamSetting& given : *target.params)
                    if (given.hash == setting.hash)
                        return Fail(number, "parameter '" + key + "' given twice");
                target.params->push_back(setting);
            }
            else
                return Fail(number, (sector && rows.empty() ? "unknown sector setting '" : "unknown parameter '") +
                                        key + "'");
        }
        return true;
    }

    // A typed node is "node <type> <name> ..."; a dummy is "dummy <name> [position=...]" and has
    // no type.
    bool Node(int number, int indent, const std::vector<std::string>& words)
    {
        auto node = std::make_unique<WorldSourceNode>();
        node->line = number;
        node->dummy = words[0] == "dummy";
        size_t at = 1;
        if (!node->dummy)
        {
            // Three words are needed: the verb, a type and a name.
            if (words.size() < 3)
                return Fail(number, "node needs a type and a name");
            node->type = words[at++];
            if (!KnownNodeType(node->type))
                return Fail(number, "unknown class '" + node->type + "'");
        }
        if (at >= words.size())
            return Fail(number, "node without a name");
        node->name = words[at++];
        // Names are kept under 64 characters, 63 at most.
        if (node->name.size() >= 64)
            return Fail(number, "node name longer than 63 characters");
        if (!m_names.insert(node->name).second)
            return Fail(number, "node name '" + node->name + "' twice in the sector");
        std::vector<std::string> rest(words.begin() + long(at), words.end());
        // Each helper removes the keys it handles from rest, and whatever is left goes to
        // ClassSettings. A dummy has an empty type, so none of these helpers run for it, and it
        // skips the switch settings too.
        if (node->type == "controller" && !ControllerSettings(number, &rest, &node->controller))
            return false;
        if (node->type == "prop" && !PropSettings(number, &rest, node.get()))
            return false;
        if (node->type == "plainnode" && !PlainSettings(number, &rest, node.get()))
            return false;
        if (node->type == "camera" && !CameraSettings(number, &rest, node.get()))
            return false;
        if (!node->dummy && !SwitchSettings(number, &rest, node.get()))
            return false;
        if (node->dummy)
        {
            // A dummy accepts only position= words; ClassSettings parses the value. Having one
            // marks the dummy as placed, and the compiler then writes it as a plain node.
            for (const std::string& word : rest)
            {
                if (word.rfind("position=", 0) != 0)
                    return Fail(number, "unknown parameter '" + word.substr(0, word.find('=')) + "'");
                node->placed = true;
            }
        }
        ClassTarget target{&node->entityClass, &node->layout, &node->runtimeClassHash, &node->params};
        // A dummy gets no drawable or overlay target, so those keys on a dummy line fail as
        // unknown parameters.
        if (!ClassSettings(number, rest, false, target, node->position, node->dummy ? nullptr : &node->drawable,
                           node->dummy ? nullptr : &node->overlay, &node->type))
            return false;
        // A null node on top of the stack means the node belongs directly to the current sector.
        WorldSourceNode* parent = m_open.back().node;
        // Keeps the pointer, because the unique_ptr is moved into its parent before the push
        // below.
        WorldSourceNode* made = node.get();
        if (parent)
            parent->children.push_back(std::move(node));
        else
            m_world->sectors.back().nodes.push_back(std::move(node));
        // Pushes the node so that deeper-indented lines nest under it.
        m_open.push_back(Open{indent, made});
        return true;
    }

    // "model=<actor> shared=1 scale=<s>|x,y,z rotation=x,y,z priority=<n> clips=0|1" on a prop node; taken
    // out of *words. Rotations are degrees about x, then y, then z.
    bool PropSettings(int number, std::vector<std::string>* words, WorldSourceNode* node)
    {
        std::vector<std::string> rest;
        for (const std::string& word : *words)
        {
            const size_t eq = word.find('=');
            const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
            if (key == "model")
            {
                // A built model's name: what the manifest allows for output names.
                bool plain = !value.empty() && value.size() < 64;
                for (char c : value)
                    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                      (c >= '0' && c <= '9') || c == '_');
                if (!plain)
                    return Fail(number, "model wants a model name of letters, digits and '_', shorter than 64");
                node->model = value;
            }
            else if (key == "shared")
            {
                // Every prop node is a shared model: its copies take the authored place.
                if (value != "1")
                    return Fail(number, "shared wants 1: every prop node is a shared model");
            }
            else if (key == "scale")
            {
                // A single number sets all three axes, so "scale=2" gives 2,2,2; otherwise three
                // comma-separated numbers are parsed.
                float s = 0;
                if (ParseFiniteFloat(value, &s))
                    node->scale[0] = node->scale[1] = node->scale[2] = s;
                else if (!ParseVector(value, node->scale))
                    return Fail(number, "scale wants a number or x,y,z numbers");
            }
            else if (key == "rotation")
            {
                float degrees[3];
                if (!ParseVector(value, degrees))
                    return Fail(number, "rotation wants x,y,z degrees");
                // Stored straight away as a quaternion; the degrees are not kept.
                RotationQuaternion(degrees, node->rotation);
            }
            else if (key == "clips")
            {
                if (value != "0" && value != "1")
                    return Fail(number, "clips wants 0 or 1");
                node->clips = value == "1";
            }
            else if (key == "priority")
            {
                char* end = nullptr;
                // Base 10, and the whole value must be used. The compiler stores the low byte, so
                // -1 is written as 0xFF.
                const long p = strtol(value.c_str(), &end, 10);
                if (value.empty() || *end || p < -128 || p > 127)
                    return Fail(number, "priority wants a whole number from -128 to 127");
                node->priority = int32_t(p);
                node->hasPriority = true;
            }
            else
                rest.push_back(word);
        }
        // Checked after every word, so model= may stand anywhere on the line.
        if (node->model.empty())
            return Fail(number, "a prop node needs model=<actor>");
        *words = rest;
        return true;
    }

    // "scale=<s>|x,y,z" on a plain node, a place that props hang on at that size; taken out of *words.
    bool PlainSettings(int number, std::vector<std::string>* words, WorldSourceNode* node)
    {
        // Only scale= words are taken; every other word is passed on unchanged.
        std::vector<std::string> rest;
        for (const std::string& word : *words)
        {
            if (word.rfind("scale=", 0) != 0)
            {
                rest.push_back(word);
                continue;
            }
            const std::string value = word.substr(6);
            float s = 0;
            // One number or x,y,z, as on a prop.
            if (ParseFiniteFloat(value, &s))
                node->scale[0] = node->scale[1] = node->scale[2] = s;
            else if (!ParseVector(value, node->scale))
                return Fail(number, "scale wants a number or x,y,z numbers");
        }
        *words = rest;
        return true;
    }

    // "fov=<degrees> near=<d> far=<d>" on a camera node; taken out of *words. The field of view is the
    // vertical one on the 16:9 screen the worlds are laid out on.
    bool CameraSettings(int number, std::vector<std::string>* words, WorldSourceNode* node)
    {
        // Handles a camera node's words; keys other than fov, near and far are passed on.
        std::vector<std::string> rest;
        for (const std::string& word : *words)
        {
            const size_t eq = word.find('=');
            const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
            float v = 0;
            if (key != "fov" && key != "near" && key != "far")
            {
                rest.push_back(word);
                continue;
            }
            // Every value must be positive, and fov must also be below 180 degrees.
            if (!ParseFiniteFloat(value, &v) || v <= 0 || (key == "fov" && v >= 180))
                return Fail(number, key + " wants a positive number" + (key == "fov" ? " of degrees below 180" : ""));
            (key == "fov" ? node->fov : key == "near" ? node->nearDistance : node->farDistance) = v;
        }
        // Compared after every word, so near and far may come in either order. A key not given
        // keeps the node's value from before this line.
        if (node->farDistance <= node->nearDistance)
            return Fail(number, "far wants more than near");
        *words = rest;
        return true;
    }

    // "visible=0|1" and "run=0|1" on a typed node; taken out of *words.
    bool SwitchSettings(int number, std::vector<std::string>* words, WorldSourceNode* node)
    {
        // Handles the typed node's words for showing the node and running its action list.
        std::vector<std::string> rest;
        for (const std::string& word : *words)
        {
            const size_t eq = word.find('=');
            const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
            if (key != "visible" && key != "run")
            {
                rest.push_back(word);
                continue;
            }
            if (value != "0" && value != "1")
                return Fail(number, key + " wants 0 or 1");
            // visible=0 hides the node, and run=1 sets the flag the compiler turns into the node's
            // run bit.
            if (key == "visible")
                node->hidden = value == "0";
            else
                node->runs = value == "1";
        }
        *words = rest;
        return true;
    }

    // "pad=<code>" (0xE0000, any pad, unless given) and "perpad=0|1" on a controller node; taken out of *words.
    bool ControllerSettings(int number, std::vector<std::string>* words, ControllerRecordDesc* controller)
    {
        // Handles a controller node's words for the pad it reads and for whether it works per pad.
        std::vector<std::string> rest;
        for (const std::string& word : *words)
        {
            const size_t eq = word.find('=');
            const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
            char* end = nullptr;
            if (key == "pad")
            {
                // Base 0, so 0xE0000 in hex, a leading-zero octal number or a decimal number all
                // read. The limit keeps the code inside int32_t.
                const unsigned long code = strtoul(value.c_str(), &end, 0);
                if (value.empty() || *end || code > 0x7FFFFFFFul)
                    return Fail(number, "pad wants a pad code (0xE0000 for any pad)");
                controller->padCode = int32_t(code);
            }
            else if (key == "perpad")
            {
                if (value != "0" && value != "1")
                    return Fail(number, "perpad wants 0 or 1");
                controller->perPad = value == "1";
            }
            else
                rest.push_back(word);
        }
        // Hands back only the words this step did not take.
        words->swap(rest);
        return true;
    }

    // "row class=<data type> <parameters>" under a data-table node: one row each.
    bool Row(int number, const std::vector<std::string>& words)
    {
        // Rows go to the innermost open node and do not open an entry of their own, so a deeper
        // line after a row still hangs under the same node.
        WorldSourceNode* node = m_open.back().node;
        // At sector level the node is null, so rows there fail.
        if (!node || (node->type != "datatable" && !ClassIsDataTable(node->entityClass)))
            return Fail(number, "rows belong under a datatable node or a populator");
        WorldSourceRow row;
        row.line = number;
        ClassTarget target{&row.entityClass, &row.layout, &row.runtimeClassHash, &row.params};
        if (!ClassSettings(number, std::vector<std::string>(words.begin() + 1, words.end()), false, target))
            return false;
        // Every row must name its class with class=.
        if (row.entityClass.empty())
            return Fail(number, "row without a class");
        node->rows.push_back(row);
        return true;
    }

    // "channel <name> [repeat=<delay>,<interval>] [range=<n>] bind=<code>[+<second>][:A][:B] ..." under a
    // controller node.
    bool Channel(int number, const std::vector<std::string>& words)
    {
        // A channel line must sit under a controller node.
        WorldSourceNode* node = m_open.back().node;
        if (!node || node->type != "controller")
            return Fail(number, "channels belong under a controller node");
        if (words.size() < 2)
            return Fail(number, "channel without a name");
        if (words[1].size() >= 64)
            return Fail(number, "channel name longer than 63 characters");
        ControllerChannel channel;
        channel.name = words[1];
        for (size_t i = 2; i < words.size(); ++i)
        {
            const size_t eq = words[i].find('=');
            // Computed before the '=' check; when there is no '=', this substring is the whole
            // word and the check just below fails the line.
            const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
            if (eq == std::string::npos)
                return Fail(number, "expected key=value, got '" + words[i] + "'");
            char* end = nullptr;
            if (key == "repeat")
            {
                // A repeat= word turns repeating on, and the delay and interval must both parse.
                channel.repeat = 1;
                const size_t comma = value.find(',');
                if (comma == std::string::npos || !ParseFiniteFloat(value.substr(0, comma), &channel.delay) ||
                    !ParseFiniteFloat(value.substr(comma + 1), &channel.interval))
                    return Fail(number, "repeat wants <delay>,<interval> in seconds");
            }
            else if (key == "range")
            {
                // Base 10 with nothing left over, and not negative.
                channel.range = int32_t(strtol(value.c_str(), &end, 10));
                if (value.empty() || *end || channel.range < 0)
                    return Fail(number, "range wants a whole number, 0 or more");
            }
            else if (key == "bind")
            {
                // Each bind= word adds one binding, and a channel may hold several. Example:
                // "bind=12+7:A" gives first 12, second 7 and flag A.
                ControllerBinding b;
                std::stringstream parts(value);
                std::string part;
                bool firstPart = true;
                while (std::getline(parts, part, ':'))
                {
                    if (firstPart)
                    {
                        const size_t plus = part.find('+');
                        b.first = int32_t(strtol(part.c_str(), &end, 10));
                        // Without '+', the whole part must be one number; with '+', the first
                        // number must end exactly at the '+'.
                        if (part.empty() || (plus == std::string::npos ? *end != 0 : end != part.c_str() + plus))
                            return Fail(number, "bind wants <code>[+<second>][:A][:B]");
                        if (plus != std::string::npos)
                        {
                            b.second = int32_t(strtol(part.c_str() + plus + 1, &end, 10));
                            // The second code must be non-empty and must use the rest of the part.
                            if (*end || plus + 1 == part.size())
                                return Fail(number, "bind wants <code>[+<second>][:A][:B]");
                        }
                        firstPart = false;
                    }
                    else if (part == "A")
                        b.flagA = 1;
                    else if (part == "B")
                        b.flagB = 1;
                    else
                        return Fail(number, "bind flag '" + part + "' is neither A nor B");
                }
                channel.bindings.push_back(b);
            }
            else
                return Fail(number, "unknown channel setting '" + key + "'");
        }
        node->controller.channels.push_back(channel);
        return true;
    }

    // "on actions: <action> ..." is the node's own list; "on <parameter>: <action> ..." fills an action-list
    // parameter of the node's (or, at sector level, the sector's) class.
    bool Action(int number, const std::string& text)
    {
        // The innermost open node, or null at sector level, where the sector's class is used
        // instead.
        WorldSourceNode* node = m_open.back().node;
        WorldSourceSector& sector = m_world->sectors.back();
        // The split is at the first colon: "on" and a list name before it, one action call after
        // it.
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
            return Fail(number, "expected 'on <list>: <action>'");
        const std::vector<std::string> head = Words(text.substr(0, colon));
        std::vector<std::string> rest;
        if (!Words(text.substr(colon + 1), &rest))
            return Fail(number, "quote not closed");
        if (head.size() != 2)
            return Fail(number, "expected 'on <list>: <action>'");
        if (rest.empty())
            return Fail(number, "action list entry without an action");
        SourceCall call;
        std::string why;
        if (!ParseCall(rest, false, &call, &why))
            return Fail(number, why);
        // "actions" is the node's own list, which a dummy or the sector does not have.
        if (head[1] == "actions")
        {
            if (!node || node->dummy)
                return Fail(number, "actions belong under a typed node");
            node->actions.push_back(call);
            return true;
        }
        if (node && node->dummy)
            return Fail(number, "actions belong under a typed node");
        const std::string& cls = node ? node->entityClass : sector.entityClass;
        std::vector<ParamSetting>& params = node ? node->params : sector.params;
        // Any other name must be an action-list parameter of the node's or the sector's class;
        // with no class, no parameter is found.
        const FrameworkParamRow* row = FindClassParam(ClassParamRows(cls), head[1]);
        if (!row || row->kind != PK_ACTION_LIST)
            return Fail(number, "unknown action list '" + head[1] + "'");
        for (ParamSetting& given : params)
            if (given.hash == row->hash)
            {
                given.calls.push_back(call);
                return true;
            }
        ParamSetting setting;
        setting.hash = row->hash;
        setting.calls.push_back(call);
        params.push_back(setting);
        return true;
    }

    std::string m_path;
    WorldSource* m_world;
    SourceError* m_error;
    // The stack of open entries, by indent, with the sector's entry at the bottom; it is empty
    // after an include.
    std::vector<Open> m_open;
    // The node names used in the current sector, reset at every sector and include.
    std::set<std::string> m_names;
};
} // namespace

// Lines are numbered from 1, and a trailing '\r' is removed so CRLF text reads the same as LF
// text. Reading stops at the first failing line. Include calls this again on the other file with
// its own WorldSource.
bool ReadWorldSource(const std::string& path, const std::string& text, WorldSource* world, SourceError* error)
{
    WorldReader reader(path, world, error);
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!reader.Line(++number, line))
            return false;
    }
    if (world->sectors.empty())
        return reader.Fail(number ? number : 1, "no sector");
    return true;
}
