/*
 * Parses a model source text line by line into a ModelSource, checking each line as it arrives and
 * then the whole model at the end. ReadModelSource resets the model, strips a trailing carriage
 * return, rejects tabs, splits each line on whitespace, skips blank and '#' lines, and hands the
 * words to a ModelReader. The reader dispatches on the first word to fill in materials, the single
 * model line, clips and their keys. Finish then checks what only the full text settles: material
 * and key-node references, the latter using ModelFormChildren. The first failure is written to the
 * shared SourceError and stops the read.
 */
#include "ModelSource.h"

#include <cstdlib>
#include <set>
#include <sstream>

#include "SourceNumber.h"

namespace
{
// Splits "a,b,c" into up to `most` floats; answers how many, or -1 for a bad one.
int Floats(const std::string& text, float* out, int most)
{
    std::stringstream in(text);
    std::string part;
    // Empty text answers 0. A part beyond `most` answers -1, so "1,0,0,1,1" with most 4 fails
    // rather than being truncated.
    int n = 0;
    while (std::getline(in, part, ','))
        if (n >= most || !ParseFiniteFloat(part, &out[n++]))
            return -1;
    return n;
}

bool Whole(const std::string& text, uint32_t most, uint32_t* out)
{
    char* end = nullptr;
    // Base-10 parse that rejects empty text, a leading '-' (which strtoul would otherwise wrap to
    // a huge value), trailing characters and values above `most`. "12x" stops at 'x' and fails,
    // and "70000" fails against 65535.
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end || v > most)
        return false;
    *out = uint32_t(v);
    return true;
}

// 1 to 63 ASCII letters, digits or underscores.
bool ModelValidName(const std::string& name)
{
    if (name.empty() || name.size() >= 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

bool KnownForm(const std::string& form)
{
    return form == "quad" || form == "box" || form == "card" || form == "stick" || form == "corner" ||
           form == "glyph" || form == "empty";
}

// Holds the source path, the model being filled and the error slot. Each handler appends to the
// model, and Fail writes the error.
class ModelReader
{
  public:
    ModelReader(const std::string& path, ModelSource* model, SourceError* error)
        : m_path(path), m_model(model), m_error(error)
    {
    }

    // Indentation is checked before dispatch, so an indented material line or an unindented key
    // fails here whatever else it says.
    bool Line(int number, bool indented, const std::vector<std::string>& words)
    {
        const std::string& head = words[0];
        if (indented != (head == "key"))
            return Fail(number, indented ? "only keys are indented, under their clip"
                                         : "a key belongs indented under its clip");
        if (head == "material")
            return Material(number, words);
        if (head == "model")
            return Model(number, words);
        if (head == "clip")
            return Clip(number, words);
        if (head == "key")
            return Key(number, words);
        return Fail(number, "unknown line '" + head + "'");
    }

    // What only the whole source can tell.
    bool Finish()
    {
        if (m_model->form.empty())
            return Fail(0, "no model line");
        if (m_model->form == "empty" && !m_model->material.empty())
            return Fail(m_model->line, "an empty model draws nothing to take a material");
        // Checked here rather than on the model line because the materials may be defined after
        // it.
        if (!m_model->material.empty())
        {
            bool found = false;
            for (const ModelMaterial& m : m_model->materials)
                found = found || m.name == m_model->material;
            if (!found)
                return Fail(m_model->line, "material '" + m_model->material + "' is not defined here");
        }
        // Node names a key may move: "Mesh" plus the form's children. A stick, for example, allows
        // Mesh, PROP00 and PROP01, and a box allows only Mesh.
        std::set<std::string> nodes = {"Mesh"};
        for (const ModelChild& child : ModelFormChildren(*m_model))
            nodes.insert(child.name);
        for (const ModelClip& clip : m_model->clips)
            for (const ModelKey& key : clip.keys)
                if (!nodes.count(key.node))
                    return Fail(key.line, "the " + m_model->form + " has no node '" + key.node + "'");
        return true;
    }

    // Overwrites any earlier error and always answers false, so callers can return it directly.
    bool Fail(int number, const std::string& reason)
    {
        *m_error = {m_path, number, reason};
        return false;
    }

  private:
    // Words from index `from` on must each be key=value, with the key in `allowed` and given at
    // most once. The split is at the first '=', so the value may itself contain '='. An empty
    // value is passed on for the caller's own check. Pairs keep their source order.
    bool Settings(int number, const std::vector<std::string>& words, size_t from,
                  const std::set<std::string>& allowed, std::vector<std::pair<std::string, std::string>>* out)
    {
        std::set<std::string> seen;
        for (size_t i = from; i < words.size(); ++i)
        {
            const size_t eq = words[i].find('=');
            if (eq == std::string::npos)
                return Fail(number, "expected key=value, got '" + words[i] + "'");
            const std::string key = words[i].substr(0, eq);
            if (!allowed.count(key))
                return Fail(number, "unknown setting '" + key + "'");
            if (!seen.insert(key).second)
                return Fail(number, "'" + key + "' given twice");
            out->push_back({key, words[i].substr(eq + 1)});
        }
        return true;
    }

    bool Material(int number, const std::vector<std::string>& words)
    {
        ModelMaterial m;
        m.line = number;
        if (words.size() < 2 || !ModelValidName(words[1]))
            return Fail(number, "material wants a name of letters, digits and '_'");
        m.name = words[1];
        for (const ModelMaterial& other : m_model->materials)
            if (other.name == m.name)
                return Fail(number, "material '" + m.name + "' twice");
        std::vector<std::pair<std::string, std::string>> settings;
        if (!Settings(number, words, 2, {"shader", "texture", "colour", "cutout"}, &settings))
            return false;
        // Tracks whether shader= appeared, since m.shader defaults to Textured and cannot show
        // that by itself.
        bool shader = false;
        for (const auto& [key, value] : settings)
        {
            if (key == "shader")
            {
                shader = true;
                if (value == "textured")
                    m.shader = ModelShader::Textured;
                else if (value == "colour")
                    m.shader = ModelShader::Colour;
                else if (value == "tinted")
                    m.shader = ModelShader::Tinted;
                else
                    return Fail(number, "shader wants textured, colour or tinted");
            }
            else if (key == "texture")
            {
                if (!ModelValidName(value))
                    return Fail(number, "texture wants a name of letters, digits and '_'");
                m.texture = value;
            }
            else if (key == "cutout")
            {
                if (value != "0" && value != "1")
                    return Fail(number, "cutout wants 0 or 1");
                m.cutout = value == "1";
            }
            else if (Floats(value, m.colour, 4) != 4)
                return Fail(number, "colour wants r,g,b,a numbers");
        }
        if (!shader)
            return Fail(number, "material needs shader=");
        // Only the Colour shader may go without a texture, because Textured and Tinted both sample
        // s0.
        if (m.shader != ModelShader::Colour && m.texture.empty())
            return Fail(number, "a textured material needs texture=");
        m_model->materials.push_back(m);
        return true;
    }

    bool Model(int number, const std::vector<std::string>& words)
    {
        // The model line sets form, so a non-empty form means one was already read.
        if (!m_model->form.empty())
            return Fail(number, "a second model line");
        if (words.size() < 2 || !KnownForm(words[1]))
            return Fail(number, "model wants a form: quad, box, card, stick, corner, glyph or empty");
        m_model->line = number;
        m_model->form = words[1];
        // Set before the settings so that a later size= may override the glyph's height.
        if (m_model->form == "glyph")
            m_model->size[1] = 18.0f; // the glyphs' line height
        std::vector<std::pair<std::string, std::string>> settings;
        if (!Settings(number, words, 2, {"size", "centre", "material", "colour"}, &settings))
            return false;
        for (const auto& [key, value] : settings)
        {
            if (key == "size")
            {
                // A glyph may give its advance alone.
                const bool glyph = m_model->form == "glyph";
                // The defaults fill what the text may omit and make the positivity check pass for
                // those entries. For glyph size=10, n is 1 and size becomes {10, 18, 1}, so it
                // passes and only the advance is copied.
                float size[3] = {0, glyph ? m_model->size[1] : 0, 1};
                const int n = Floats(value, size, 3);
                if (n < (glyph ? 1 : 2) || size[0] <= 0 || size[1] <= 0 || size[2] <= 0)
                    return Fail(number, glyph ? "size wants <advance>, or w,h positive numbers"
                                              : "size wants w,h or w,h,d positive numbers");
                // Only the given entries are copied, so "size=2,3" on a box leaves the model's
                // depth at 1.
                for (int i = 0; i < n; ++i)
                    m_model->size[i] = size[i];
            }
            else if (key == "centre")
            {
                if (Floats(value, m_model->centre, 3) != 3)
                    return Fail(number, "centre wants x,y,z");
            }
            else if (key == "material")
                m_model->material = value;
            else
            {
                char* end = nullptr;
                // Needs exactly eight characters, all consumed as hex, for example "FF00FF00".
                const unsigned long c = std::strtoul(value.c_str(), &end, 16);
                if (value.size() != 8 || *end)
                    return Fail(number, "colour wants AARRGGBB");
                m_model->colour = uint32_t(c);
            }
        }
        return true;
    }

    bool Clip(int number, const std::vector<std::string>& words)
    {
        ModelClip clip;
        clip.line = number;
        if (words.size() < 2 || !ModelValidName(words[1]))
            return Fail(number, "clip wants a name of letters, digits and '_'");
        clip.name = words[1];
        for (const ModelClip& other : m_model->clips)
            if (other.name == clip.name)
                return Fail(number, "clip '" + clip.name + "' twice");
        std::vector<std::pair<std::string, std::string>> settings;
        // frames is the only allowed key and cannot repeat, so a non-empty result holds exactly
        // that pair.
        if (!Settings(number, words, 2, {"frames"}, &settings))
            return false;
        if (settings.empty())
            return Fail(number, "clip needs frames=<first>,<last>");
        const std::string& frames = settings[0].second;
        const size_t comma = frames.find(',');
        // Splits at the first comma. "5,5" is a one-frame clip, "3,1" fails because last comes
        // before first, and "1,2,3" fails because "2,3" is not a whole number.
        if (comma == std::string::npos || !Whole(frames.substr(0, comma), 65535, &clip.first) ||
            !Whole(frames.substr(comma + 1), 65535, &clip.last) || clip.last < clip.first)
            return Fail(number, "frames wants <first>,<last> whole numbers, first not after last");
        m_model->clips.push_back(clip);
        return true;
    }

    bool Key(int number, const std::vector<std::string>& words)
    {
        // Keys attach to the clip read most recently, which is why they must follow it.
        if (m_model->clips.empty())
            return Fail(number, "a key belongs under a clip");
        ModelClip& clip = m_model->clips.back();
        ModelKey key;
        key.line = number;
        // A second word containing '=' means the node name was left out, as in "key frame=1". The
        // name itself is only checked in Finish, once the form is known.
        if (words.size() < 2 || words[1].find('=') != std::string::npos)
            return Fail(number, "key wants a node name");
        key.node = words[1];
        std::vector<std::pair<std::string, std::string>> settings;
        if (!Settings(number, words, 2, {"frame", "position"}, &settings))
            return false;
        bool frame = false, position = false;
        for (const auto& [k, value] : settings)
            if (k == "frame")
            {
                frame = true;
                // The frame must lie inside the clip's inclusive range, so frames=0,10 accepts 0
                // through 10.
                if (!Whole(value, 65535, &key.frame) || key.frame < clip.first || key.frame > clip.last)
                    return Fail(number, "frame wants a whole number inside the clip's frames");
            }
            else
            {
                position = true;
                if (Floats(value, key.position, 3) != 3)
                    return Fail(number, "position wants x,y,z numbers");
            }
        if (!frame || !position)
            return Fail(number, "key needs frame= and position=");
        // A node's keys must be strictly rising, so two keys of Mesh at frame 4 fail. Keys of
        // different nodes may interleave freely.
        for (const ModelKey& other : clip.keys)
            if (other.node == key.node && other.frame >= key.frame)
                return Fail(number, "keys of a node go in rising frames");
        clip.keys.push_back(key);
        return true;
    }

    std::string m_path;
    ModelSource* m_model;
    SourceError* m_error;
};
} // namespace

// Card children sit at sixths across the width: w=6 gives x = -2, -1, 0, 1, 2. Stick children sit
// at the foot and top along y. Corner's TL and BR sit on the back face at z = -d/2. Other forms
// get none. Every position is finally shifted by centre.
std::vector<ModelChild> ModelFormChildren(const ModelSource& model)
{
    const float w = model.size[0], h = model.size[1], d = model.size[2];
    std::vector<ModelChild> children;
    if (model.form == "card")
        for (int i = 0; i < 5; ++i)
            children.push_back({"Node_0" + std::to_string(i + 1), {-w / 2 + w * float(i + 1) / 6, 0, 0}});
    else if (model.form == "stick")
    {
        children.push_back({"PROP00", {0, -h / 2, 0}});
        children.push_back({"PROP01", {0, h / 2, 0}});
    }
    else if (model.form == "corner")
    {
        children.push_back({"TL", {-w / 2, h / 2, -d / 2}});
        children.push_back({"BR", {w / 2, -h / 2, -d / 2}});
    }
    for (ModelChild& child : children)
        for (int i = 0; i < 3; ++i)
            child.position[i] += model.centre[i];
    return children;
}

bool ReadModelSource(const std::string& path, const std::string& text, ModelSource* model, SourceError* error)
{
    *model = ModelSource();
    ModelReader reader(path, model, error);
    std::stringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Tabs are refused so that indentation can be judged by a leading space alone.
        if (line.find('\t') != std::string::npos)
            return reader.Fail(number, "tabs are not allowed; indent with spaces");
        std::stringstream words(line);
        std::vector<std::string> parts;
        std::string word;
        while (words >> word)
            parts.push_back(word);
        // Only a line whose first word starts with '#' is a comment. A '#' later in a line becomes
        // an ordinary word.
        if (parts.empty() || parts[0][0] == '#')
            continue;
        // parts is non-empty here, so line[0] exists.
        if (!reader.Line(number, line[0] == ' ', parts))
            return false;
    }
    // Whole-source checks run only once every line has passed.
    return reader.Finish();
}
