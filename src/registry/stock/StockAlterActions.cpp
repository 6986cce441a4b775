// The alter actions: 45 overlay tweens, two light tweens and the move along a spline.
#include <cmath>
#include <iterator>
#include <utility>

#include "kernel/qmQuaternion.h"
#include "registry/stock/StockEntry.h"

namespace
{

// --- Overlay alters ---------------------------------------------------------------------------------

enum AlterValueType : uint8_t
{
    // Rows give valueType as the plain numbers 0, 1 and 2, so these three must keep this order.
    kAlterFloat,
    kAlterAlpha,
    kAlterColour,
};

// One row per overlay alter class. AddAlterEntries, InitParams and the handler all take their
// behaviour from the row instead of from per-class code.
struct AlterRow
{
    const char* name;
    // Becomes the class's kLayout.
    uint32_t layout;
    OverlayProperty property;
    // FromTo uses both sides, From only the source side and To only the destination side.
    AlterForm form;
    uint8_t valueType;
    // Colour rows have 1 here (one colour per side), yet the handler still sends all four
    // channels.
    uint8_t count; // values on each side the form has
    // Read in order across the used sides, sources first. A FromTo row with count 2 uses names 0
    // to 3; a To row's first name is its destination.
    const char* names[6];
    // Adds the m_relative parameter and lets the handler pass its value on.
    bool relative; // has m_relative
    // InitParams puts this into all six value slots; only the Scale rows use 1.
    float valueDefault;
    // InitParams copies this into both colour slots.
    uint8_t colourDefault[4];
    // The RGB rows default to a duration of 0, every other row to 1.
    float durationDefault;
};

constexpr AlterRow kAlterRows[] = {
    {"faAlterColour",
     0x17294F21,
     OverlayProperty::Colour,
     AlterForm::FromTo,
     2,
     1,
     {"m_srcColour", "m_destColour", nullptr, nullptr, nullptr, nullptr},
     false,
     0.0f,
     {127, 127, 127, 127},
     1.0f},
    {"faAlterRGB",
     0x17294F21,
     OverlayProperty::RGB,
     AlterForm::FromTo,
     2,
     1,
     {"m_sourceColour", "m_destinationColour", nullptr, nullptr, nullptr, nullptr},
     false,
     0.0f,
     {255, 255, 255, 255},
     0.0f},
    {"faAlterAlpha",
     0x32368A95,
     OverlayProperty::Alpha,
     AlterForm::FromTo,
     1,
     1,
     {"m_srcAlpha", "m_destAlpha", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterPositionXYZ",
     0x7A93E9BB,
     OverlayProperty::PositionXYZ,
     AlterForm::FromTo,
     0,
     3,
     {"m_srcX", "m_srcY", "m_srcZ", "m_destX", "m_destY", "m_destZ"},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterPositionXY",
     0x286FFF5D,
     OverlayProperty::PositionXY,
     AlterForm::FromTo,
     0,
     2,
     {"m_srcX", "m_srcY", "m_destX", "m_destY", nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterPositionX",
     0x3E52FE6F,
     OverlayProperty::PositionX,
     AlterForm::FromTo,
     0,
     1,
     {"m_srcX", "m_destX", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterPositionY",
     0x3E52FE6F,
     OverlayProperty::PositionY,
     AlterForm::FromTo,
     0,
     1,
     {"m_srcY", "m_destY", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterPositionZ",
     0x3E52FE6F,
     OverlayProperty::PositionZ,
     AlterForm::FromTo,
     0,
     1,
     {"m_srcZ", "m_destZ", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterScale",
     0x286FFF5D,
     OverlayProperty::Scale,
     AlterForm::FromTo,
     0,
     2,
     {"m_srcX", "m_srcY", "m_destX", "m_destY", nullptr, nullptr},
     true,
     1.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterOrientationX",
     0x3E52FE6F,
     OverlayProperty::OrientationX,
     AlterForm::FromTo,
     0,
     1,
     {"m_srcOrientation", "m_destOrientation", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterOrientationY",
     0x3E52FE6F,
     OverlayProperty::OrientationY,
     AlterForm::FromTo,
     0,
     1,
     {"m_srcOrientation", "m_destOrientation", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterOrientationZ",
     0x3E52FE6F,
     OverlayProperty::OrientationZ,
     AlterForm::FromTo,
     0,
     1,
     {"m_srcOrientation", "m_destOrientation", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterOrientationYXZ",
     0x7A93E9BB,
     OverlayProperty::OrientationXYZ,
     AlterForm::FromTo,
     0,
     3,
     {"m_srcOrientationX", "m_srcOrientationY", "m_srcOrientationZ", "m_destOrientationX",
      "m_destOrientationY", "m_destOrientationZ"},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterTime",
     0x3E52FE6F,
     OverlayProperty::Time,
     AlterForm::FromTo,
     0,
     1,
     {"m_srcTime", "m_destTime", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterAnimationSpeed",
     0x3E52FE6F,
     OverlayProperty::Speed,
     AlterForm::FromTo,
     0,
     1,
     {"m_srcSpeed", "m_destSpeed", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromColour",
     0xCCDA4B1F,
     OverlayProperty::Colour,
     AlterForm::From,
     2,
     1,
     {"m_srcColour", nullptr, nullptr, nullptr, nullptr, nullptr},
     false,
     0.0f,
     {127, 127, 127, 127},
     1.0f},
    {"faAlterFromRGB",
     0xCCDA4B1F,
     OverlayProperty::RGB,
     AlterForm::From,
     2,
     1,
     {"m_colour", nullptr, nullptr, nullptr, nullptr, nullptr},
     false,
     0.0f,
     {255, 255, 255, 255},
     0.0f},
    {"faAlterFromAlpha",
     0x45EFE4BE,
     OverlayProperty::Alpha,
     AlterForm::From,
     1,
     1,
     {"m_srcAlpha", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromPositionXYZ",
     0xF9C91E6E,
     OverlayProperty::PositionXYZ,
     AlterForm::From,
     0,
     3,
     {"m_srcX", "m_srcY", "m_srcZ", nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromPositionXY",
     0x1477DB00,
     OverlayProperty::PositionXY,
     AlterForm::From,
     0,
     2,
     {"m_srcX", "m_srcY", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromPositionX",
     0xD486A76C,
     OverlayProperty::PositionX,
     AlterForm::From,
     0,
     1,
     {"m_srcX", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromPositionY",
     0xD486A76C,
     OverlayProperty::PositionY,
     AlterForm::From,
     0,
     1,
     {"m_srcY", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromPositionZ",
     0xD486A76C,
     OverlayProperty::PositionZ,
     AlterForm::From,
     0,
     1,
     {"m_srcZ", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromScale",
     0x1477DB00,
     OverlayProperty::Scale,
     AlterForm::From,
     0,
     2,
     {"m_srcX", "m_srcY", nullptr, nullptr, nullptr, nullptr},
     true,
     1.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromOrientationX",
     0xD486A76C,
     OverlayProperty::OrientationX,
     AlterForm::From,
     0,
     1,
     {"m_srcOrientation", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromOrientationY",
     0xD486A76C,
     OverlayProperty::OrientationY,
     AlterForm::From,
     0,
     1,
     {"m_srcOrientation", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromOrientationZ",
     0xD486A76C,
     OverlayProperty::OrientationZ,
     AlterForm::From,
     0,
     1,
     {"m_srcOrientation", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromOrientationYXZ",
     0xF9C91E6E,
     OverlayProperty::OrientationXYZ,
     AlterForm::From,
     0,
     3,
     {"m_srcOrientationX", "m_srcOrientationY", "m_srcOrientationZ", nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromTime",
     0xD486A76C,
     OverlayProperty::Time,
     AlterForm::From,
     0,
     1,
     {"m_srcTime", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterFromAnimationSpeed",
     0xD486A76C,
     OverlayProperty::Speed,
     AlterForm::From,
     0,
     1,
     {"m_srcSpeed", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToColour",
     0xCCDA4B1F,
     OverlayProperty::Colour,
     AlterForm::To,
     2,
     1,
     {"m_destColour", nullptr, nullptr, nullptr, nullptr, nullptr},
     false,
     0.0f,
     {127, 127, 127, 127},
     1.0f},
    {"faAlterToRGB",
     0xCCDA4B1F,
     OverlayProperty::RGB,
     AlterForm::To,
     2,
     1,
     {"m_colour", nullptr, nullptr, nullptr, nullptr, nullptr},
     false,
     0.0f,
     {127, 127, 127, 0},
     0.0f},
    {"faAlterToAlpha",
     0x45EFE4BE,
     OverlayProperty::Alpha,
     AlterForm::To,
     1,
     1,
     {"m_destAlpha", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToPositionXYZ",
     0xF9C91E6E,
     OverlayProperty::PositionXYZ,
     AlterForm::To,
     0,
     3,
     {"m_destX", "m_destY", "m_destZ", nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToPositionXY",
     0x1477DB00,
     OverlayProperty::PositionXY,
     AlterForm::To,
     0,
     2,
     {"m_destX", "m_destY", nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToPositionX",
     0xD486A76C,
     OverlayProperty::PositionX,
     AlterForm::To,
     0,
     1,
     {"m_destX", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToPositionY",
     0xD486A76C,
     OverlayProperty::PositionY,
     AlterForm::To,
     0,
     1,
     {"m_destY", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToPositionZ",
     0xD486A76C,
     OverlayProperty::PositionZ,
     AlterForm::To,
     0,
     1,
     {"m_destZ", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToScale",
     0x1477DB00,
     OverlayProperty::Scale,
     AlterForm::To,
     0,
     2,
     {"m_destX", "m_destY", nullptr, nullptr, nullptr, nullptr},
     true,
     1.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToOrientationX",
     0xD486A76C,
     OverlayProperty::OrientationX,
     AlterForm::To,
     0,
     1,
     {"m_destOrientation", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToOrientationY",
     0xD486A76C,
     OverlayProperty::OrientationY,
     AlterForm::To,
     0,
     1,
     {"m_destOrientation", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToOrientationZ",
     0xD486A76C,
     OverlayProperty::OrientationZ,
     AlterForm::To,
     0,
     1,
     {"m_destOrientation", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToOrientationYXZ",
     0xF9C91E6E,
     OverlayProperty::OrientationXYZ,
     AlterForm::To,
     0,
     3,
     {"m_destOrientationX", "m_destOrientationY", "m_destOrientationZ", nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToTime",
     0xD486A76C,
     OverlayProperty::Time,
     AlterForm::To,
     0,
     1,
     {"m_destTime", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},
    {"faAlterToAnimationSpeed",
     0xD486A76C,
     OverlayProperty::Speed,
     AlterForm::To,
     0,
     1,
     {"m_destSpeed", nullptr, nullptr, nullptr, nullptr, nullptr},
     true,
     0.0f,
     {0, 0, 0, 0},
     1.0f},

};
// Counted from the table, so adding a row grows the classes, the entry table and the records
// together. The caller of AppendStockAlterActions must then have room for the larger count.
constexpr int kAlterCount = static_cast<int>(std::size(kAlterRows));
// Pins the row count, so adding or removing a row must also update this check.
static_assert(kAlterCount == 45);

// The data every overlay alter keeps; each class exposes the part its table names.
struct OverlayAlterData
{
    NodeReference m_overlay{};
    // The index is side*3+i: sources at 0 to 2, destinations at 3 to 5. For faAlterPositionXY,
    // m_srcX and m_srcY use 0 and 1, m_destX and m_destY use 3 and 4, and 2 and 5 go unused.
    float m_values[6]{};       // float values: sources, then destinations
    // Index 0 is the source and 1 the destination; an alpha row uses only byte 0 of each.
    uint8_t m_colours[2][4]{}; // colours, or alphas in their first byte
    // InitParams overwrites this with the row's duration default.
    float m_duration = 1;
    float m_durationOffset = 0;
    uint32_t m_style = 0;
    uint32_t m_loop = 0;
    // Read only when the row is relative.
    uint8_t m_relative = 0;
};

// Every class shares this data layout, so the offsets AddAlterEntries takes from OverlayAlterData
// fit each of them. Only the name, layout and defaults differ, and all three come from row I.
template <int I> struct OverlayAlterP : OverlayAlterData
{
    using Base = CFAction;
    static constexpr const AlterRow& kRow = kAlterRows[I];
    static constexpr const char* kName = kRow.name;
    static constexpr uint32_t kLayout = kRow.layout;

    // First resets every field to the struct defaults, so m_durationOffset, m_style, m_loop and
    // m_relative end up 0. Only the row's own defaults are then laid over them.
    void InitParams()
    {
        *this = OverlayAlterP{};
        // Example: faAlterScale starts with all six values at 1, and faAlterColour with both
        // colours at 127 in every channel.
        for (float& v : m_values)
            v = kRow.valueDefault;
        for (auto& c : m_colours)
            for (int i = 0; i < 4; ++i)
                c[i] = kRow.colourDefault[i];
        m_duration = kRow.durationDefault;
    }
};

// Offset and size are narrowed to 16 bits; the entry's other fields are zero.
ReflectedParamEntry Entry(size_t offset, size_t size, uint8_t kind, uint16_t desc, const char* name)
{
    return {0, static_cast<uint16_t>(offset), static_cast<uint16_t>(size), kind, 0, desc, name};
}

// One table holds the entries of every overlay alter; each class views its own run.
ReflectedParamEntry sAlterEntries[kAlterCount * 12];
int16_t sAlterIndex[1024];
// The table starts with no entries, and BuildAlterTable sets the count once every run is in place.
// Twelve entries per class in sAlterEntries is the most any row adds: overlay, six values,
// duration, offset, style, loop and relative, for a three-value FromTo row.
ReflectedParamTable sAlterTable = {sAlterIndex, 1023, sAlterEntries, 0, kStockDescriptors, kDescCount};
// Each class's view names its run of the shared table and stays empty until AddAlterEntries fills
// it.
template <int I> ReflectedParamView sAlterView{&sAlterTable, 0, 0};

// Appends row I's parameters at n and advances n. The order is overlay, values side by side,
// duration, duration offset (FromTo only), style, loop (FromTo only), relative.
template <int I> void AddAlterEntries(uint32_t& n)
{
    const AlterRow& s = kAlterRows[I];
    ReflectedParamEntry* e = sAlterEntries;
    const uint32_t first = n;
    e[n++] =
        Entry(offsetof(OverlayAlterData, m_overlay), sizeof(NodeReference), PK_NODE, kDescPlain, "m_overlay");
    // With firstSide, this makes From cover side 0, To side 1 and FromTo both.
    const int sides = s.form == AlterForm::FromTo ? 2 : 1;
    const int firstSide = s.form == AlterForm::To ? 1 : 0;
    // Counts across sides, so it runs from 0 to count*sides-1 in step with the row's names.
    int name = 0;
    for (int side = firstSide; side < firstSide + sides; ++side)
        for (int i = 0; i < s.count; ++i)
        {
            const char* key = s.names[name++];
            // Example: faAlterToPositionX has firstSide 1, so m_destX sits 12 bytes into m_values,
            // at index 3.
            if (s.valueType == kAlterFloat)
                e[n++] = Entry(offsetof(OverlayAlterData, m_values) + (side * 3 + i) * 4, 4, PK_FLOAT,
                               kDescPlain, key);
            else if (s.valueType == kAlterAlpha)
                e[n++] =
                    Entry(offsetof(OverlayAlterData, m_colours) + side * 4, 1, PK_UINT8, kDescPlain, key);
            else
                e[n++] =
                    Entry(offsetof(OverlayAlterData, m_colours) + side * 4, 4, PK_COLOUR, kDescPlain, key);
        }
    // Example: faAlterFromPositionXY gets six entries: m_overlay, m_srcX, m_srcY, m_duration,
    // m_style and m_relative.
    e[n++] = Entry(offsetof(OverlayAlterData, m_duration), 4, PK_FLOAT, kDescPlain, "m_duration");
    if (s.form == AlterForm::FromTo)
        e[n++] =
            Entry(offsetof(OverlayAlterData, m_durationOffset), 4, PK_FLOAT, kDescPlain, "m_durationOffset");
    e[n++] = Entry(offsetof(OverlayAlterData, m_style), 4, PK_ENUM, kDescPlain, "m_style");
    if (s.form == AlterForm::FromTo)
        e[n++] = Entry(offsetof(OverlayAlterData, m_loop), 4, PK_ENUM, kDescPlain, "m_loop");
    if (s.relative)
        e[n++] = Entry(offsetof(OverlayAlterData, m_relative), 1, PK_BYTE, kDescPlain, "m_relative");
    // The view records the first index of the run and the running total after it.
    sAlterView<I> = {&sAlterTable, first, n};
}

// The comma fold calls AddAlterEntries for 0, 1 and so on up to 44 in that order, so the runs lie
// back to back in row order.
template <int... I> bool BuildAlterTable(std::integer_sequence<int, I...>)
{
    uint32_t n = 0;
    (AddAlterEntries<I>(n), ...);
    sAlterTable.entryCount = n;
    // Builds the index only after the count covers every run.
    return BuildReflectedParamTable(&sAlterTable);
}
// Performs the whole build as part of this file's static initialisation.
const bool sAlterTableBuilt = BuildAlterTable(std::make_integer_sequence<int, kAlterCount>());

// Each entry type pairs a row's parameter struct with that row's view.
template <int I> using OverlayAlterEntry = TStockEntry<OverlayAlterP<I>, &sAlterView<I>>;

// The overlay of the reference: its kind-23 behaviour, else the overlay part of its kind-24 set.
CFBehaviour* FindOverlay(NodeReference& ref, CFActionListEntry* e)
{
    // Without overlay services the answer is null, even if the reference names an overlay.
    StockOverlayServices* o = W().overlays;
    if (!o)
        return nullptr;
    CFWorldNode* ctx = StockContextNode(e);
    if (CFBehaviour* overlay = StockFindBehaviour(ref, kKindOverlay, ctx))
        return overlay;
    CFBehaviour* set = StockFindBehaviour(ref, kKindOverlaySet, ctx);
    // The set is searched only when no overlay behaviour was found directly.
    return set ? o->SetPart(set) : nullptr;
}

// Always returns 0, also when no overlay is found. The whole alter goes to the overlay services in
// one call.
template <int I> int OverlayAlterHandler(CFActionListEntry* e)
{
    const AlterRow& s = kAlterRows[I];
    auto& p = static_cast<OverlayAlterEntry<I>*>(e)->m_params;
    // The overlay is looked up again on every run, through the entry's context node.
    CFBehaviour* overlay = FindOverlay(p.m_overlay, e);
    if (!overlay)
        return 0;
    const bool colour = s.valueType == kAlterColour;
    const bool rgb = s.property == OverlayProperty::RGB;
    // Zero-initialised, so an unused side keeps a count of 0.
    OverlayAlter a{};
    a.property = s.property;
    a.form = s.form;
    // RGB alters keep their duration in an immediate run.
    a.duration = StockImmediate(e) && !rgb ? 0.0f : p.m_duration;
    // Only FromTo rows pass their offset and loop; From and To rows send 0 for both.
    a.durationOffset = s.form == AlterForm::FromTo ? p.m_durationOffset : 0.0f;
    a.style = p.m_style;
    a.loop = s.form == AlterForm::FromTo ? p.m_loop : 0;
    // A row without m_relative always sends false, whatever the byte holds.
    a.relative = s.relative && p.m_relative;
    // Colour rows send four channels and other rows their count, so alpha rows send one value.
    const uint8_t count = colour ? 4 : s.count;
    for (int side = 0; side < 2; ++side)
    {
        // FromTo uses both sides, From only side 0 and To only side 1. Side 0 matches exactly when
        // the form is From.
        const bool used = s.form == AlterForm::FromTo || (side == 0) == (s.form == AlterForm::From);
        if (!used)
            continue;
        float* out = side == 0 ? a.source : a.destination;
        (side == 0 ? a.sourceCount : a.destinationCount) = count;
        // Colour channels and alpha bytes go out as floats from 0 to 255. Example: faAlterToAlpha
        // with m_destAlpha 200 sends destination[0] = 200, destinationCount 1 and sourceCount 0.
        for (int i = 0; i < count; ++i)
            out[i] = s.valueType == kAlterFloat ? p.m_values[side * 3 + i]
                     : colour                   ? static_cast<float>(p.m_colours[side][i])
                                                : static_cast<float>(p.m_colours[side][0]);
    }
    // The services are not null here: FindOverlay answers non-null only when they exist.
    W().overlays->Alter(overlay, a);
    return 0;
}

template <int I> ActionTableRecord AlterRecord()
{
    // Holds the handler, 0, the creator of the row's entry type and the row's name.
    return {&OverlayAlterHandler<I>, 0, &CreateStockEntry<OverlayAlterEntry<I>>, kAlterRows[I].name};
}

// Fills out[0] to out[44] in row order.
template <int... I> void AppendAlterRecords(ActionTableRecord* out, std::integer_sequence<int, I...>)
{
    ((out[I] = AlterRecord<I>()), ...);
}

// --- Light alters -----------------------------------------------------------------------------------

struct LightColourP
{
    using Base = CFAction;
    static constexpr const char* kName = "faAlterLightColourOverTime";
    static constexpr uint32_t kLayout = 0x17294F21;
    NodeReference m_light{};
    uint8_t m_srcColour[4] = {127, 127, 127, 127};
    uint8_t m_destColour[4] = {127, 127, 127, 127};
    float m_duration = 1;
    // Defaults to 1, while the overlay alters start their offset at 0.
    float m_durationOffset = 1;
    uint32_t m_style = 0;
    uint32_t m_loop = 0;
};
STOCK_CLASS(LightColourP, STOCK_PARAM(LightColourP, m_light, PK_NODE, kDescPlain),
            STOCK_PARAM(LightColourP, m_srcColour, PK_COLOUR, kDescPlain),
            STOCK_PARAM(LightColourP, m_destColour, PK_COLOUR, kDescPlain),
            STOCK_PARAM(LightColourP, m_duration, PK_FLOAT, kDescPlain),
            STOCK_PARAM(LightColourP, m_durationOffset, PK_FLOAT, kDescPlain),
            STOCK_PARAM(LightColourP, m_style, PK_ENUM, kDescPlain),
            STOCK_PARAM(LightColourP, m_loop, PK_ENUM, kDescPlain))

struct LightIntensityP
{
    using Base = CFAction;
    static constexpr const char* kName = "faAlterLightIntensityOverTime";
    static constexpr uint32_t kLayout = 0x45D336B7;
    NodeReference m_light{};
    float m_srcIntensity = 1;
    float m_destIntensity = 1;
    float m_duration = 1;
    float m_durationOffset = 1;
    uint32_t m_style = 0;
    uint32_t m_loop = 0;
};
STOCK_CLASS(LightIntensityP, STOCK_PARAM(LightIntensityP, m_light, PK_NODE, kDescPlain),
            STOCK_PARAM(LightIntensityP, m_srcIntensity, PK_FLOAT, kDescPlain),
            STOCK_PARAM(LightIntensityP, m_destIntensity, PK_FLOAT, kDescPlain),
            STOCK_PARAM(LightIntensityP, m_duration, PK_FLOAT, kDescPlain),
            STOCK_PARAM(LightIntensityP, m_durationOffset, PK_FLOAT, kDescPlain),
            STOCK_PARAM(LightIntensityP, m_style, PK_ENUM, kDescPlain),
            STOCK_PARAM(LightIntensityP, m_loop, PK_ENUM, kDescPlain))

int LightColour(CFActionListEntry* e)
{
    // Makes one tween per colour channel, all with the same timing; the fourth byte of each colour
    // is not read.
    auto& p = STOCK_PARAMS_OF(LightColourP, e);
    CFBehaviour* light = StockFindBehaviour(p.m_light, kKindLight, StockContextNode(e));
    // A missing light, missing light services or missing alter services make the action do nothing
    // and answer 0.
    if (!light || !W().lights || !W().alters)
        return 0;
    // A channel whose value the light services cannot give is skipped; MarkChanged still runs
    // afterwards.
    for (int c = 0; c < 3; ++c)
        if (AlterValue* v = W().lights->Colour(light, c))
            W().alters->FromTo(v, p.m_srcColour[c], p.m_destColour[c], p.m_duration, p.m_durationOffset,
                               p.m_style, p.m_loop, false);
    W().lights->MarkChanged(light, 0x7);
    return 0;
}

int LightIntensity(CFActionListEntry* e)
{
    // Works like LightColour, with the single intensity value and change mask 0x8.
    auto& p = STOCK_PARAMS_OF(LightIntensityP, e);
    CFBehaviour* light = StockFindBehaviour(p.m_light, kKindLight, StockContextNode(e));
    if (!light || !W().lights || !W().alters)
        return 0;
    if (AlterValue* v = W().lights->Intensity(light))
        W().alters->FromTo(v, p.m_srcIntensity, p.m_destIntensity, p.m_duration, p.m_durationOffset,
                           p.m_style, p.m_loop, false);
    W().lights->MarkChanged(light, 0x8);
    return 0;
}

// --- faAlterAlongSpline -----------------------------------------------------------------------------

struct AlongSplineP
{
    using Base = CFAction;
    static constexpr const char* kName = "faAlterAlongSpline";
    static constexpr uint32_t kLayout = 0xD705AC02;
    NodeReference m_node{};
    NodeReference m_spline{};
    // Bind maps 0 to alter loop 2, 2 to loop 1 and any other value to loop 0; the spline
    // evaluation gets the raw value.
    uint32_t m_loopMode = 1;
    uint32_t m_style = 0;
    uint32_t m_evalMode = 2;
    float m_source = 0;
    // The tween runs between m_source and m_destination, and its value is the spline position
    // passed to Evaluate.
    float m_destination = 1000;
    // Bit 1 turns the node along the tangent, bit 2 keeps the tangent's direction instead of
    // negating it, and bit 4 swaps source and destination.
    uint32_t m_followFlags = 0;
    float m_maximumVelocity = 0;
    // Detach destroys this tween, and both InitParams and KeepOwnState carry it over.
    AlterValue* m_property = nullptr;

    // Keeps the tween and every follow flag above the low three, so a reset neither leaks the
    // tween nor loses those bits.
    void InitParams()
    {
        AlterValue* property = m_property; // owned from bind to detach
        const uint32_t flags = m_followFlags & ~7u;
        *this = AlongSplineP{};
        m_followFlags = flags;
        m_property = property;
    }

    // Only the pointer is carried over; every other field of after stays as given.
    static void KeepOwnState(const AlongSplineP& before, AlongSplineP& after)
    {
        after.m_property = before.m_property;
    }

    // Without alter or world services, nothing is created or armed. A tween made by an earlier
    // bind is reused.
    template <class E> static void Bind(E& entry, CFMode_World*, CFWorldNode*)
    {
        AlongSplineP& p = entry.m_params;
        StockAlterServices* a = W().alters;
        if (!a || !W().world)
            return;
        if (!p.m_property)
            p.m_property = a->Create();
        if (!p.m_property)
            return;
        const bool reverse = (p.m_followFlags & 4) != 0;
        // Example: loop mode 0 gives alter loop 2, mode 2 gives 1 and mode 1 gives 0.
        const uint32_t loop = p.m_loopMode == 0 ? 2 : p.m_loopMode == 2 ? 1 : 0;
        const float rate = W().world->TargetFrameRate();
        // The initial repeat count is read as frames: 90 at 30 frames a second gives 3 seconds,
        // and a rate of 0 or less gives 0.
        const float duration = rate > 0.0f ? static_cast<float>(entry.m_initialRepeats) / rate : 0.0f;
        a->FromTo(p.m_property, reverse ? p.m_destination : p.m_source,
                  reverse ? p.m_source : p.m_destination, duration, 0.0f, p.m_style, loop, false);
        // Keeps the entry running every frame until the handler marks it done.
        entry.m_flags |= ACTION_REPEAT_FOREVER;
    }

    template <class E> static void Detach(E& entry)
    {
        // The pointer is cleared even when no alter services exist to destroy it.
        AlongSplineP& p = entry.m_params;
        if (p.m_property && W().alters)
            W().alters->Destroy(p.m_property);
        p.m_property = nullptr;
    }
};
// m_followFlags is listed four times: once as a whole word, then once for each of bits 1, 2 and 4.
STOCK_CLASS(AlongSplineP, STOCK_PARAM(AlongSplineP, m_node, PK_NODE, kDescPlain),
            STOCK_PARAM(AlongSplineP, m_spline, PK_NODE, kDescPlain),
            STOCK_PARAM(AlongSplineP, m_loopMode, PK_ENUM, kDescPlain),
            STOCK_PARAM(AlongSplineP, m_style, PK_ENUM, kDescPlain),
            STOCK_PARAM(AlongSplineP, m_evalMode, PK_ENUM, kDescPlain),
            STOCK_PARAM(AlongSplineP, m_source, PK_FLOAT, kDescPlain),
            STOCK_PARAM(AlongSplineP, m_destination, PK_FLOAT, kDescPlain),
            STOCK_PARAM_KEY(AlongSplineP, m_followFlags, PK_FLAG_WORD, kDescPlain, 0xC90940AC),
            STOCK_PARAM_KEY(AlongSplineP, m_followFlags, PK_FLAG_BIT, kDescBit1, 0x66E40687),
            STOCK_PARAM_KEY(AlongSplineP, m_followFlags, PK_FLAG_BIT, kDescBit2, 0xA0E4EDC4),
            STOCK_PARAM_KEY(AlongSplineP, m_followFlags, PK_FLAG_BIT, kDescBit4, 0x745013DD),
            STOCK_PARAM(AlongSplineP, m_maximumVelocity, PK_FLOAT, kDescPlain),
            STOCK_PARAM(AlongSplineP, m_property, PK_POINTER, kDescPlain))

int AlongSpline(CFActionListEntry* e)
{
    // Acts only once bound: without a tween or without alter or spline services it answers 0.
    auto* entry = static_cast<AlongSplinePEntry*>(e);
    auto& p = entry->m_params;
    StockAlterServices* a = W().alters;
    if (!a || !W().splines || !p.m_property)
        return 0;
    CFWorldNode* ctx = StockContextNode(e);
    CFWorldNode* node = StockResolve(p.m_node, ctx);
    CFBehaviour* spline = StockFindBehaviour(p.m_spline, kKindSpline, ctx);
    if (!node || !spline) // a missing node or spline is left alone
        return 0;
    // Advances the tween by one frame step before reading it, so the first run already moves
    // forward.
    a->Update(p.m_property, W().world->FrameTimeStep());
    // When the tween has finished, the entry is marked done and rebound. Bind reuses the tween and
    // restarts it from the current parameters.
    if (!a->Running(p.m_property))
    {
        entry->m_flags |= ACTION_DONE;
        entry->OnBind(W().world->GetWorld(e->m_context), ctx); // armed for a later run
        return 0;
    }
    // The position starts as a point (w 1) and the tangent as a direction (w 0).
    Vec4 position{0, 0, 0, 1};
    Vec4 tangent{0, 0, 0, 0};
    // Without bit 1 the tangent is not asked for and no rotation is passed on.
    const bool orient = (p.m_followFlags & 1) != 0;
    W().splines->Evaluate(spline, &position, a->Value(p.m_property), p.m_evalMode, p.m_loopMode,
                          orient ? &tangent : nullptr);
    Quaternion rotation{0, 0, 0, 1};
    if (orient)
    {
        // With bit 2 clear, the tangent's x, y and z are negated before use.
        if (!(p.m_followFlags & 2))
            tangent = {-tangent.x, -tangent.y, -tangent.z, tangent.w};
        const Vec4 up{0, 1, 0, 0};
        // Without orientation the rotation stays the identity. With it, qmQuatFromYAxisTo builds
        // the rotation from the tangent, with (0,1,0) as the up vector.
        qmQuatFromYAxisTo(rotation, tangent, &up);
    }
    // The move is limited by m_maximumVelocity, and the rotation is passed only when orienting.
    W().nodes->MoveTowards(node, position, orient ? &rotation : nullptr, p.m_maximumVelocity, 0.5f, 0.0f);
    return 0;
}

// Records of the three alters outside the row table, appended after the 45 overlay ones.
const ActionTableRecord kOtherRecords[] = {
    STOCK_RECORD(LightColourP, LightColour),
    STOCK_RECORD(LightIntensityP, LightIntensity),
    STOCK_RECORD(AlongSplineP, AlongSpline),
};

} // namespace

// Writes the 45 overlay records, then these three, 48 in all, and returns that count; out must
// hold 48.
uint32_t AppendStockAlterActions(ActionTableRecord* out)
{
    AppendAlterRecords(out, std::make_integer_sequence<int, kAlterCount>());
    out += kAlterCount;
    for (const ActionTableRecord& r : kOtherRecords)
        *out++ = r;
    return kAlterCount + static_cast<uint32_t>(std::size(kOtherRecords));
}
