// Writes whole world files: every call goes to a text and a binary form at once, so one
// description gives both files. Damaged variants come from the finished bytes (cut short, a bad type
// byte). Header-only, over TokenWriter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "writers/TokenWriter.h"

using TokenWrite = std::function<void(TokenWriter&)>;

struct WorldSectorDesc
{
    std::string name = "World";
    TokenWrite entityClass; // the sector's entity-class record when set, else "<noentclass>"
    std::string sectorClass;
    std::string packagePath;
    int32_t settings[3] = {40, 40, 40};
    int32_t flag2 = 0, environmentDisplay = 0;
    int32_t colourDEF[3] = {1, 2, 3};
    float environment[3] = {0.5f, 0.25f, 2.0f};
    int32_t ownEnvironment = 0;
    int32_t colourGHIJ[4] = {127, 127, 127, 127};
    int32_t settingK = 7;
    int32_t items22to29[8] = {};
    uint32_t heapHash = 0;
    float boundsMin[3] = {-1, -2, -3};
    float boundsMax[3] = {4, 5, 6};
};

// One reference point of the node-reference chunk.
struct WorldNodeReferenceDesc
{
    uint32_t target = 0;
    int32_t shared = 0;
    float position[3] = {1, 2, 3};
    float scale[3] = {1, 1, 1};
    float rotation[4] = {0, 0, 0, 1};
    uint32_t poolKey = 0;
    uint32_t renderMask = 0;
    std::string room;
};

struct WorldSettingsDesc
{
    int32_t region = 0, flag800 = 0, sectorPackages = 0, localised = 0;
    int32_t attachments = 0;
    int32_t records[3] = {}; // g, s, b
    float extent = 250.0f;
    int32_t displayFlag = 0;
    int32_t vertexPools[2] = {};
    int32_t lightCapacity = 0;
    std::string soundPackages;
    int32_t renderTargets = 0;
    uint32_t renderTargetHash = 0;
    float vectors[2][3] = {{1, 2, 3}, {4, 5, 6}};
    int32_t expectedSectors = 1;
};

// The draw-data record of a drawable node (written after its node data).
struct WorldDrawDataDesc
{
    int32_t bytePresent[4] = {};
    int32_t byteValue[4] = {};
    uint32_t value10 = 0xffffff, value11 = 0xffff, renderMask = 1, value4 = 0xffffffffu;
    int32_t hasDistance = 0;
    float distance = 0.0f;
    int32_t roomOnly = 0;
    int32_t poolSize = 0, poolReserve = 0;
    uint32_t replicaHash = 0;
    int32_t copyRotation = 0, copyScale = 0;
    int32_t caster = 0, receiver = 0;
    uint32_t receiverValue = 0;
};

struct WorldNodeDataDesc
{
    std::string nodeClass;     // the node class name (empty: none)
    int32_t outsideRegion = 0; // the record is read outside the world region
    TokenWrite entityClass;    // the node's entity-class record when set, else "<noentclass>"
    int32_t transformKind = 1;
    int32_t drawable = 0; // the create argument
    float position[3] = {1, 2, 3};
    float scale[3] = {1, 1, 1};
    float rotation[4] = {0, 0, 0, 1};
    float bounds[6] = {-3, 0, 0, 1, 4, 0};
    int32_t enabled = 1, visible = 1, driven = 0;
    uint32_t extraFlags = 0;
    int32_t flag1000 = 0, mode = 0;
    int32_t actions = 0;
    TokenWrite actionList; // the stored actions after the count (the list's leading word included)
    int32_t scriptPresent = 0;
    TokenWrite script; // the whole script record, replacing "1, scriptPresent"
    int32_t timerRunning = 0;
    float timer = 0.0f;
    int32_t counter = 0;
    int32_t attachment = 0, attachmentOffset = 0;
    uint32_t observed = 0;
    WorldDrawDataDesc draw;   // written when the node is drawable
    TokenWrite behaviourData; // the first behaviour's own data
    // Further behaviours: type name and that behaviour's data.
    std::vector<std::pair<std::string, TokenWrite>> behaviours;
    int32_t simulation = 0; // 0 none, 2 a system, other values a body
    TokenWrite simulationData;
};

// A window of a room record: its quad on an axis, placed by its position and rotation within the room.
struct WorldRoomWindowDesc
{
    uint32_t nameHash = 0;
    int32_t axis = 1;
    float u0 = -1, u1 = 1, v0 = -1, v1 = 1;
    int32_t flip = 0;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1}; // x, y, z, w
};

// A room behaviour's record (kind 32).
struct WorldRoomDesc
{
    uint8_t bytesA[3] = {};
    int32_t flag2 = 0, flag4 = 0;
    uint8_t bytesB[3] = {};
    float vector[3] = {};
    int32_t flag1 = 0;
    uint8_t bytesC[4] = {};
    int32_t portalSlots = 0;
    uint32_t nameHash = 0;
    std::vector<uint32_t> linked;
    std::vector<std::string> strings;
    uint32_t skyBox = 0; // 0 none
    std::vector<WorldRoomWindowDesc> windows;
};

// The room record: settings, zones (none), name, linked rooms, strings, empty entry and exit lists, the sky
// box and the windows.
inline void WriteWorldRoomRecord(TokenWriter& w, const WorldRoomDesc& r)
{
    for (uint8_t b : r.bytesA)
        w.Byte(b);
    w.Int(r.flag2).Int(r.flag4);
    for (uint8_t b : r.bytesB)
        w.Byte(b);
    w.Float(r.vector[0]).Float(r.vector[1]).Float(r.vector[2]).Int(r.flag1).Int(0);
    for (uint8_t b : r.bytesC)
        w.Byte(b);
    w.Int(r.portalSlots).Int(0).Hex(r.nameHash).Int(int32_t(r.linked.size()));
    for (uint32_t l : r.linked)
        w.Hex(l);
    w.Int(int32_t(r.strings.size()));
    for (const std::string& text : r.strings)
        w.String(text.c_str());
    w.Int(0).Int(0).Hex(r.skyBox).Int(int32_t(r.windows.size()));
    for (const WorldRoomWindowDesc& win : r.windows)
    {
        w.Hex(win.nameHash).Int(win.axis).Float(win.u0).Float(win.u1).Float(win.v0).Float(win.v1).Int(win.flip);
        for (float v : win.position)
            w.Float(v);
        for (float v : win.rotation)
            w.Float(v);
    }
}

class WorldFileBuilder
{
  public:
    explicit WorldFileBuilder(const char* comment = "world file written by the test builder")
    {
        m_text.Verbatim(std::string("# ") + comment + "\n");
    }

    // Both forms receive the same calls.
    WorldFileBuilder& Each(const std::function<void(TokenWriter&)>& write)
    {
        write(m_binary);
        write(m_text);
        return *this;
    }

    // worldClass: the world's entity-class record (the world's settings), else "<noentclass>".
    WorldFileBuilder& Header(int32_t version = 221, int32_t variant = 2, int32_t defaultRegion = 64,
                             int32_t region = -1, float width = 800.0f, float height = 600.0f,
                             const TokenWrite& worldClass = nullptr)
    {
        return Each(
            [&](TokenWriter& w)
            {
                w.Int(version).String("label").Int(variant);
                if (worldClass)
                    worldClass(w);
                else
                    w.String("<noentclass>");
                w.Int(defaultRegion).Int(region).Float(width).Float(height);
            });
    }
    WorldFileBuilder& Tag(const char* tag)
    {
        return Each([&](TokenWriter& w) { w.String(tag); });
    }
    WorldFileBuilder& Settings(const WorldSettingsDesc& d)
    {
        Tag("world");
        return Each(
            [&](TokenWriter& w)
            {
                w.Int(d.region).Int(d.flag800).Int(d.sectorPackages).Int(d.localised).Int(d.attachments);
                w.Int(d.records[0]).Int(d.records[1]).Int(d.records[2]).Float(d.extent);
                w.Int(d.displayFlag).Int(d.vertexPools[0]).Int(d.vertexPools[1]).Int(d.lightCapacity);
                w.String(d.soundPackages.c_str()).Int(0).Int(d.renderTargets);
                if (d.renderTargets)
                    w.Hex(d.renderTargetHash);
                for (const auto& v : d.vectors)
                    w.Float(v[0]).Float(v[1]).Float(v[2]);
                w.Int(d.expectedSectors);
            });
    }
    // A sector record up to and with its sprite-batch count; the node total and records follow by
    // Nodes (or NoNodes).
    WorldFileBuilder& SectorHead(const WorldSectorDesc& d, int32_t batches = 0)
    {
        Tag("sector");
        return Each(
            [&](TokenWriter& w)
            {
                w.String(d.name.c_str());
                if (d.entityClass)
                    d.entityClass(w);
                else
                    w.String("<noentclass>");
                w.String(d.sectorClass.c_str());
                w.String(d.packagePath.c_str());
                for (int32_t v : d.settings)
                    w.Int(v);
                w.Int(d.flag2).Int(d.environmentDisplay);
                for (int32_t v : d.colourDEF)
                    w.Int(v);
                for (float v : d.environment)
                    w.Float(v);
                w.Int(d.ownEnvironment);
                for (int32_t v : d.colourGHIJ)
                    w.Int(v);
                w.Int(d.settingK);
                for (int32_t v : d.items22to29)
                    w.Int(v);
                w.Hex(d.heapHash);
                for (float v : d.boundsMin)
                    w.Float(v);
                for (float v : d.boundsMax)
                    w.Float(v);
                w.Int(batches);
            });
    }
    // One sprite batch of `sprites` sprites (after SectorHead with a batch count).
    WorldFileBuilder& SpriteBatch(int32_t sprites, uint32_t texture = 0x1234)
    {
        return Each(
            [&](TokenWriter& w)
            {
                w.Int(sprites).Hex(texture);
                if (texture)
                    w.Int(3);
                w.Int(9);
                for (int32_t i = 0; i < sprites; ++i)
                {
                    w.Float(float(i)).Float(1).Float(2).Float(0).Float(0).Float(1);
                    for (int b = 0; b < 6; ++b)
                        w.Int(b);
                    w.Float(0.5f).Hex(0xABCD0000u + uint32_t(i));
                }
            });
    }
    // The node-reference chunk under its tag word: groups of (owner name hash, references).
    WorldFileBuilder&
    NodeReferences(const char* tag,
                   const std::vector<std::pair<uint32_t, std::vector<WorldNodeReferenceDesc>>>& groups)
    {
        Tag(tag);
        return Each(
            [&](TokenWriter& w)
            {
                w.Int(int32_t(groups.size()));
                for (const auto& [owner, refs] : groups)
                {
                    w.Hex(owner).Int(int32_t(refs.size()));
                    for (const WorldNodeReferenceDesc& r : refs)
                    {
                        w.Hex(r.target).Int(r.shared);
                        for (float v : r.position)
                            w.Float(v);
                        for (float v : r.scale)
                            w.Float(v);
                        for (float v : r.rotation)
                            w.Float(v);
                        w.Hex(r.poolKey).Hex(r.renderMask).String(r.room.c_str()).String("<noentclass>");
                    }
                }
            });
    }
    WorldFileBuilder& NoNodes()
    {
        return Each([](TokenWriter& w) { w.Int(0); });
    }
    // A "dummy" node record: items 1 to 6 and the children flag (children follow by the caller).
    WorldFileBuilder& DummyNode(const char* name, int32_t children)
    {
        return Each(
            [&](TokenWriter& w)
            {
                w.String("dummy").String(name).String("").Int(0).Int(0).String("<noentclass>");
                w.Int(children);
            });
    }
    // A typed node record: items 1 to 6, the node data (with its draw data when drawable), the first
    // behaviour's data, further behaviours, the simulation object and the children flag (children
    // follow by the caller).
    WorldFileBuilder& TypedNode(const char* type, const char* name, const WorldNodeDataDesc& d,
                                int32_t children)
    {
        return Each(
            [&](TokenWriter& w)
            {
                w.String(type).String(name).String(d.nodeClass.c_str()).Int(d.drawable).Int(d.outsideRegion);
                if (d.entityClass)
                    d.entityClass(w);
                else
                    w.String("<noentclass>");
                w.Int(d.transformKind);
                if (d.transformKind == 1)
                {
                    for (float v : d.position)
                        w.Float(v);
                    for (float v : d.scale)
                        w.Float(v);
                    for (float v : d.rotation)
                        w.Float(v);
                }
                if (d.transformKind == 2)
                    w.Hex(0x5151).Float(0.5f);
                w.Int(0);
                for (float v : d.bounds)
                    w.Float(v);
                w.Int(d.enabled).Int(d.visible).Int(d.driven).Int(0).Hex(d.extraFlags);
                w.Int(d.timerRunning).Float(d.timer).Int(d.counter).Int(d.flag1000);
                if (d.flag1000)
                    w.Int(d.mode);
                w.Hex(0);
                for (int i = 0; i < 6; ++i)
                    w.Int(0);
                w.Int(0).Int(d.actions);
                if (d.actionList)
                    d.actionList(w);
                if (d.script)
                    d.script(w);
                else
                    w.Int(1).Int(d.scriptPresent);
                w.Int(d.attachment);
                if (d.attachment)
                {
                    w.String("target").String("second").Int(1).Int(0).Int(1).Int(d.attachmentOffset);
                    if (d.attachmentOffset)
                        for (int i = 0; i < 10; ++i)
                            w.Float(float(i));
                }
                w.Hex(d.observed);
                if (d.drawable || (d.extraFlags & 0x80000))
                    DrawData(w, d.draw);
                if (d.behaviourData)
                    d.behaviourData(w);
                for (const auto& [behaviourType, write] : d.behaviours)
                {
                    w.Int(1).String("<noentclass>").String(behaviourType.c_str()).String("");
                    if (write)
                        write(w);
                }
                w.Int(0).Int(d.simulation);
                if (d.simulation && d.simulationData)
                    d.simulationData(w);
                w.Int(children);
            });
    }
    static void DrawData(TokenWriter& w, const WorldDrawDataDesc& d)
    {
        for (int i = 0; i < 4; ++i)
            w.Int(d.bytePresent[i]).Int(d.byteValue[i]);
        w.Hex(d.value10).Hex(d.value11).Hex(d.renderMask).Hex(d.value4);
        w.Int(d.hasDistance).Float(d.distance).String("<noentclass>").Int(d.roomOnly);
        w.Int(d.poolSize).Int(d.poolReserve).Int(int32_t(d.replicaHash));
        if (d.replicaHash)
            w.Int(d.copyRotation).Int(d.copyScale);
        w.Int(d.caster).Int(d.receiver);
        if (d.receiver)
            w.Hex(d.receiverValue);
    }
    WorldFileBuilder& Int(int32_t v)
    {
        return Each([&](TokenWriter& w) { w.Int(v); });
    }
    WorldFileBuilder& End() { return Tag("end"); }

    std::vector<uint8_t> Binary() const { return m_binary.Bytes(); }
    std::vector<uint8_t> Text() const { return m_text.TextBlock(); }
    std::vector<uint8_t> Form(bool text) const { return text ? Text() : Binary(); }

    // Damaged copies.
    static std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t keep)
    {
        bytes.resize(keep < bytes.size() ? keep : bytes.size());
        return bytes;
    }
    static std::vector<uint8_t> WithByte(std::vector<uint8_t> bytes, size_t at, uint8_t value)
    {
        if (at < bytes.size())
            bytes[at] = value;
        return bytes;
    }

  private:
    TokenWriter m_binary{TokenWriter::Binary};
    TokenWriter m_text{TokenWriter::Text};
};
