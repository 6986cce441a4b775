// A page's on-screen buttons taken from, added from or removed by a button-mapping row.
#include <cstring>

#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuPageButtonMapping.h"

namespace tarsktech::framework::menu
{
namespace
{
// Copies, adds or clears a page's eight on-screen button slots from a button-mapping data row.
// Each slot is five fields looked up by hash in both the page's data row and the mapping row
// through FieldsOf. A slot takes part only when both sides have the four required fields. Each of
// the three entry points walks all eight slots, then posts a single change event on the given
// channel.
constexpr uint32_t kButtonMappingType = 0x0D721208u; // "Framework_Menu_ButtonMapping"
// Per button: shown flag, text {table, id}, button number, keep flag, runtime pointer. Pages and items
// carry the same hashes.
constexpr uint32_t kShown[8] = {0x3775A1C8u, 0xFD162452u, 0xCC6CDC9Au, 0xC4CB7E9Eu,
                                0xE8CC815Au, 0xA3697754u, 0xC9DDEE03u, 0xEC1BCF71u};
constexpr uint32_t kText[8] = {0xF4032868u, 0x2A0B6735u, 0xAB20B37Fu, 0xE440D006u,
                               0xE15325F2u, 0x021784F9u, 0xD0F305C2u, 0x1CD973A3u};
constexpr uint32_t kNumber[8] = {0x45D2137Cu, 0x6AAC7738u, 0xA7411BFAu, 0x47CBD2BFu,
                                 0x7B2FFFBCu, 0xDC23D31Bu, 0xA80287F1u, 0xA3E5E64Cu};
constexpr uint32_t kKeep[8] = {0xCBE26E24u, 0x22A72515u, 0x9D9BBDB7u, 0x864AD080u,
                               0xD603266Eu, 0x5A482DCEu, 0x191B5D57u, 0xA9D77B0Eu};
constexpr uint32_t kPointer[8] = {0x2F2A4EACu, 0xF12201F1u, 0x7009D5BBu, 0x3F69B6C2u,
                                  0x3A7A4336u, 0xD93EE23Du, 0x0BDA6306u, 0xC7F01567u};
// The button number that RemoveButtonMapping writes, as four raw bytes, into a slot it clears.
constexpr int32_t kNoButton = 2;

// One button's fields in a data block; null where the block lacks one.
struct ButtonFields
{
    uint8_t* shown;
    uint8_t* text; // 8 bytes
    uint8_t* number;
    uint8_t* keep;
    uint8_t* pointer;
};

// Index i picks the same slot from each of the five hash tables, so it must lie in 0..7.
ButtonFields FieldsOf(CFEntityClass* data, int i)
{
    return {static_cast<uint8_t*>(FrameworkDataParam(data, kShown[i])),
            static_cast<uint8_t*>(FrameworkDataParam(data, kText[i])),
            static_cast<uint8_t*>(FrameworkDataParam(data, kNumber[i])),
            static_cast<uint8_t*>(FrameworkDataParam(data, kKeep[i])),
            static_cast<uint8_t*>(FrameworkDataParam(data, kPointer[i]))};
}

// The pointer field is left out: a slot may lack it, and Copy checks it on its own.
bool Complete(const ButtonFields& f)
{
    return f.shown && f.text && f.number && f.keep;
}

// Shown and keep are one byte each, text is eight bytes (table and id) and number is four. The
// pointer is copied only when both blocks have one; otherwise the target keeps its own.
void Copy(const ButtonFields& to, const ButtonFields& from)
{
    *to.shown = *from.shown;
    std::memcpy(to.text, from.text, 8);
    std::memcpy(to.number, from.number, 4);
    *to.keep = *from.keep;
    if (to.pointer && from.pointer)
        std::memcpy(to.pointer, from.pointer, 4);
}

// Compares only the text and number bytes; the shown and keep flags play no part.
bool SameButton(const ButtonFields& a, const ButtonFields& b)
{
    return std::memcmp(a.text, b.text, 8) == 0 && std::memcmp(a.number, b.number, 4) == 0;
}

// Each entry point calls this once after its loop, even when no slot changed.
void Notify(EventChannel* channel)
{
    PostIfChannel(channel, ButtonMappingChangedEvent{});
}
} // namespace

void ApplyButtonMapping(MenuPage* page, CFEntityClass* row, bool honourKeep, EventChannel* notify)
{
    // With no page, or no data row, the function returns before notifying, so no event is posted.
    CFEntityClass* data = page ? page->Data() : nullptr;
    if (!IsOfDataType(row, kButtonMappingType) || !data)
        return;
    for (int i = 0; i < 8; ++i)
    {
        const ButtonFields to = FieldsOf(data, i), from = FieldsOf(row, i);
        // With honourKeep, a slot whose page copy has keep set is skipped. The other slots are
        // overwritten, including their keep flag, which is taken from the row.
        if (!Complete(to) || !Complete(from) || (honourKeep && *to.keep))
            continue;
        Copy(to, from);
    }
    Notify(notify);
}

void AddButtonMapping(MenuPage* page, CFEntityClass* row, EventChannel* notify)
{
    CFEntityClass* data = page ? page->Data() : nullptr;
    if (!IsOfDataType(row, kButtonMappingType) || !data)
        return;
    for (int i = 0; i < 8; ++i)
    {
        const ButtonFields to = FieldsOf(data, i), from = FieldsOf(row, i);
        // Only slots the row shows and the page hides are filled. A slot the page already shows
        // stays as it is, even if its text differs.
        if (Complete(to) && Complete(from) && *from.shown && !*to.shown)
            Copy(to, from);
    }
    Notify(notify);
}

void RemoveButtonMapping(MenuPage* page, CFEntityClass* row, EventChannel* notify)
{
    CFEntityClass* data = page ? page->Data() : nullptr;
    if (!IsOfDataType(row, kButtonMappingType) || !data)
        return;
    for (int i = 0; i < 8; ++i)
    {
        const ButtonFields to = FieldsOf(data, i), from = FieldsOf(row, i);
        // A slot is cleared only when both sides show it with identical text and number. For
        // example, a page slot showing number 4 is untouched by a row slot with number 5.
        if (!Complete(to) || !Complete(from) || !*from.shown || !*to.shown || !SameButton(to, from))
            continue;
        *to.shown = 0;
        std::memset(to.text, 0, 8);
        const int32_t none = kNoButton;
        // The number is raw bytes in the data block, so the constant is copied with memcpy.
        std::memcpy(to.number, &none, 4);
        *to.keep = 0;
    }
    Notify(notify);
}

} // namespace tarsktech::framework::menu
