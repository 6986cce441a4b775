// Test helper: stored AnimGraph (type 22) images built in memory: nodes with component objects (headed with
// their component row's layout and class-name hashes), links, and an optional set header with graph entries,
// uses, references and connections.
#pragma once

#include "actor/qActorGraphResources.h"
#include "kernel/qkNameHash.h"
#include "world/types/EngineTypeRows.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The image grows as one byte vector, and every offset is a byte position in it. Nodes come from
// AddNode and AddAnim, links from Link and LinkWithInput, and SetHeader is optional. Build then
// lays out the link arrays and the node table and fills the root fields at 52, 56 and 60. Node
// indices returned by AddNode are what Link, LinkWithInput and Object take, and Build turns them
// into node record offsets.
class GraphImageBuilder
{
  public:
    // Every component object gets this fixed size. AddAnim's last field, the group text at 245,
    // leaves 75 bytes inside it, including the terminating zero.
    static constexpr uint32_t kObjectSize = 320;

    // The first 72 bytes are the image root. Build writes the node count at 52, the node table at
    // 56 and the set header at 60. Because Alloc starts handing out offsets at 72, an offset field
    // left at 0 can mean none.
    GraphImageBuilder() : m_bytes(72, 0) {}

    uint32_t Alloc(uint32_t n)
    {
        const uint32_t at = static_cast<uint32_t>(m_bytes.size());
        // Sizes round up to a multiple of 4 and the new bytes are zero. For example, n = 5 takes 8
        // bytes. Since the root is 72 bytes, every returned offset is 4-aligned.
        m_bytes.resize(at + ((n + 3) & ~3u), 0);
        return at;
    }
    // Values are written in native byte order. The offset must lie inside space already reserved
    // by Alloc, since the vector is indexed directly.
    void Put32(uint32_t at, uint32_t v) { std::memcpy(&m_bytes[at], &v, 4); }
    void PutF(uint32_t at, float v) { std::memcpy(&m_bytes[at], &v, 4); }
    // No terminator is copied. The zero fill from Alloc ends the text, so the string must be
    // shorter than the space left before the next field.
    void PutText(uint32_t at, const std::string& s) { std::memcpy(&m_bytes[at], s.data(), s.size()); }

    // The component row that configures a designer class (the head look-at shares the look-at's), or null.
    static const EngineTypeRow* ComponentRow(const std::string& designerClass)
    {
        const std::string wanted =
            designerClass == "CFDesignerGraphNodeHeadLookAt" ? "CFDesignerGraphNodeLookAt" : designerClass;
        // Rows with no runtime class are skipped, and the first row whose runtime class matches
        // wins.
        for (const EngineTypeRow& r : kEngineTypeRows)
            if (r.runtimeClass && wanted == r.runtimeClass)
                return &r;
        return nullptr;
    }
    static const EngineTypeRow* InputRow(const EngineTypeRow* node)
    {
        if (!node)
            return nullptr;
        const std::string wanted = std::string(node->name) + " Input";
        for (const EngineTypeRow& r : kEngineTypeRows)
            if (wanted == r.name)
                return &r;
        return nullptr;
    }
    // The object header: the row's layout hash at 0 and its class-name hash at 40 (flags at 44 stay 0: the
    // bind sets 0x40).
    void PutHeader(uint32_t object, const EngineTypeRow* row)
    {
        // Without a row the header stays zero, but AddNode still writes the designer class hash at
        // 48.
        if (!row)
            return;
        Put32(object, row->layoutHash);
        Put32(object + 40, qkNameHash(row->name));
    }

    // A node whose component object names the designer class (empty: no component object at all).
    int AddNode(uint32_t key, const std::string& designerClass)
    {
        // Writes a 72-byte data record whose word at 4 points to the component object. For an
        // empty class, data and object stay 0, and Object answers 0 for that node.
        Node n;
        n.key = key;
        if (!designerClass.empty())
        {
            n.data = Alloc(8 + 64);
            n.object = Alloc(kObjectSize);
            Put32(n.data + 4, n.object);
            PutHeader(n.object, ComponentRow(designerClass));
            Put32(n.object + 48, qkNameHash(designerClass.c_str()));
            n.row = ComponentRow(designerClass);
        }
        m_nodes.push_back(n);
        return static_cast<int>(m_nodes.size()) - 1;
    }
    uint32_t Object(int node) const { return m_nodes[static_cast<size_t>(node)].object; }
    void Link(int parent, int child)
    {
        // Children keep the order of the Link calls. inputs grows in step with a 0 placeholder,
        // which LinkWithInput may replace.
        m_nodes[static_cast<size_t>(parent)].children.push_back(child);
        m_nodes[static_cast<size_t>(parent)].inputs.push_back(0);
    }
    // A link with an input component object of 64 bytes; answers the object (its fields start at 56).
    uint32_t LinkWithInput(int parent, int child)
    {
        Link(parent, child);
        const EngineTypeRow* input = InputRow(m_nodes[static_cast<size_t>(parent)].row);
        // The object is at least 64 bytes, or 56 plus the input row's stored size when that is
        // larger. For example, a stored size of 20 gives 76. Without an input row it stays 64
        // bytes with a zero header.
        const uint32_t size = input && 56u + input->storedSize > 64 ? 56u + input->storedSize : 64;
        const uint32_t data = Alloc(8 + 64), object = Alloc(size);
        Put32(data + 4, object);
        PutHeader(object, input);
        m_nodes[static_cast<size_t>(parent)].inputs.back() = data;
        return object;
    }

    // The clip kind's fields.
    struct Anim
    {
        const char* clip = "";
        int32_t mode = 0;
        float phase = 0.0f;
        float speed = 1.0f;
        float lead = 0.0f;
        const char* event = "";
        const char* transition = "";
        bool sync = false;
        const char* group = "";
    };
    int AddAnim(uint32_t key, const Anim& a)
    {
        const int n = AddNode(key, "CFDesignerGraphNodeAnim");
        const uint32_t o = Object(n);
        // An empty clip writes 0 rather than the hash of an empty name.
        Put32(o + 96, a.clip[0] ? qkNameHash(a.clip) : 0);
        Put32(o + 100, static_cast<uint32_t>(a.mode));
        PutF(o + 104, a.phase);
        PutF(o + 108, a.speed);
        PutText(o + 112, a.event);
        PutF(o + 176, a.lead);
        PutText(o + 180, a.transition);
        // The sync flag is a single byte directly before the group text.
        m_bytes[o + 244] = a.sync ? 1 : 0;
        PutText(o + 245, a.group);
        return n;
    }

    struct Use
    {
        // Build stores each use in a 76-byte entry, with id, graph and key at 64, 68 and 72.
        uint32_t id, graph, key;
    };
    struct Reference
    {
        uint32_t nodeKey, use, connections;
    };
    struct Connection
    {
        uint32_t use, nodeKey, referenceUse;
    };
    void SetHeader(const std::vector<uint32_t>& graphs, const std::vector<Use>& uses,
                   const std::vector<Reference>& refs, const std::vector<Connection>& conns)
    {
        // Only a builder that called SetHeader gets a set header from Build. A later call replaces
        // the earlier lists.
        m_header = true;
        m_graphs = graphs;
        m_uses = uses;
        m_refs = refs;
        m_conns = conns;
    }

    std::vector<uint8_t> Build()
    {
        // Link arrays are reserved before the node table, so their offsets are known when the node
        // records are written. Each link record is 20 bytes: the child's node record at 0, the
        // input data record at 4 and the rest zero.
        std::vector<uint32_t> links(m_nodes.size(), 0);
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (!m_nodes[i].children.empty())
                links[i] = Alloc(static_cast<uint32_t>(20 * m_nodes[i].children.size()));
        // No nodes means a count of 0 and a table offset of 0.
        const uint32_t nodes = m_nodes.empty() ? 0 : Alloc(static_cast<uint32_t>(16 * m_nodes.size()));
        for (size_t i = 0; i < m_nodes.size(); ++i)
        {
            const Node& n = m_nodes[i];
            // Each node record is 16 bytes: key, data record, child count and link array. Node i
            // therefore sits at nodes + 16 * i; for example, node 1 is at nodes + 16.
            const uint32_t r = nodes + static_cast<uint32_t>(16 * i);
            Put32(r, n.key);
            Put32(r + 4, n.data);
            Put32(r + 8, static_cast<uint32_t>(n.children.size()));
            Put32(r + 12, links[i]);
            for (size_t k = 0; k < n.children.size(); ++k)
            {
                Put32(links[i] + static_cast<uint32_t>(20 * k),
                      nodes + static_cast<uint32_t>(16 * n.children[k]));
                Put32(links[i] + static_cast<uint32_t>(20 * k) + 4, n.inputs[k]);
            }
        }
        Put32(52, static_cast<uint32_t>(m_nodes.size()));
        Put32(56, nodes);
        if (m_header)
        {
            // The 40-byte header holds the four counts at 0 to 12 and the four table offsets at 24
            // to 36; bytes 16 to 23 stay zero. An empty list gets offset 0 rather than the
            // position Alloc(0) would return.
            const uint32_t h = Alloc(40);
            const uint32_t g = Alloc(static_cast<uint32_t>(68 * m_graphs.size()));
            const uint32_t u = Alloc(static_cast<uint32_t>(76 * m_uses.size()));
            const uint32_t r = Alloc(static_cast<uint32_t>(12 * m_refs.size()));
            const uint32_t c = Alloc(static_cast<uint32_t>(12 * m_conns.size()));
            Put32(h, static_cast<uint32_t>(m_graphs.size()));
            Put32(h + 4, static_cast<uint32_t>(m_uses.size()));
            Put32(h + 8, static_cast<uint32_t>(m_refs.size()));
            Put32(h + 12, static_cast<uint32_t>(m_conns.size()));
            Put32(h + 24, m_graphs.empty() ? 0 : g);
            Put32(h + 28, m_uses.empty() ? 0 : u);
            Put32(h + 32, m_refs.empty() ? 0 : r);
            Put32(h + 36, m_conns.empty() ? 0 : c);
            for (size_t i = 0; i < m_graphs.size(); ++i)
                Put32(g + static_cast<uint32_t>(68 * i) + 64, m_graphs[i]);
            for (size_t i = 0; i < m_uses.size(); ++i)
            {
                const uint32_t e = u + static_cast<uint32_t>(76 * i);
                Put32(e + 64, m_uses[i].id);
                Put32(e + 68, m_uses[i].graph);
                Put32(e + 72, m_uses[i].key);
            }
            for (size_t i = 0; i < m_refs.size(); ++i)
            {
                const uint32_t e = r + static_cast<uint32_t>(12 * i);
                Put32(e, m_refs[i].nodeKey);
                Put32(e + 4, m_refs[i].use);
                Put32(e + 8, m_refs[i].connections);
            }
            for (size_t i = 0; i < m_conns.size(); ++i)
            {
                const uint32_t e = c + static_cast<uint32_t>(12 * i);
                Put32(e, m_conns[i].use);
                Put32(e + 4, m_conns[i].nodeKey);
                Put32(e + 8, m_conns[i].referenceUse);
            }
            // Without SetHeader the root word at 60 stays 0.
            Put32(60, h);
        }
        // The bytes are returned as a copy, and the table allocations stay in the builder.
        return m_bytes;
    }

  private:
    struct Node
    {
        uint32_t key = 0;
        uint32_t data = 0;
        uint32_t object = 0;
        const EngineTypeRow* row = nullptr; // the component's row, null when none
        std::vector<int> children;
        std::vector<uint32_t> inputs; // per child: its link's component data record, 0 none
    };
    std::vector<uint8_t> m_bytes;
    std::vector<Node> m_nodes;
    bool m_header = false;
    std::vector<uint32_t> m_graphs;
    std::vector<Use> m_uses;
    std::vector<Reference> m_refs;
    std::vector<Connection> m_conns;
};

// A built image with its fixed-up record (null when the fix-up refused it).
struct LoadedGraphImage
{
    std::vector<uint8_t> bytes;
    std::unique_ptr<ActorDataResource> record;

    // The image is moved into bytes before qFixupAnimGraphImage reads it, and nameHash is set only
    // on a record the fix-up returned. Because record is declared after bytes, it is destroyed
    // first.
    LoadedGraphImage(std::vector<uint8_t> image, uint32_t nameHash) : bytes(std::move(image))
    {
        record.reset(qFixupAnimGraphImage(bytes.data(), static_cast<uint32_t>(bytes.size()), nameHash));
        if (record)
            record->nameHash = nameHash;
    }
};
