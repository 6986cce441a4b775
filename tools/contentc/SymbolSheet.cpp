#include "SymbolSheet.h"

#include <algorithm>

#include "SvgRender.h"
#include "TextureSource.h"

namespace
{
// The least (grow false: the most) alpha within `radius` of each pixel of one cell, rows then columns.
std::vector<uint8_t> Spread(const std::vector<uint8_t>& alpha, uint32_t side, uint32_t radius, bool grow)
{
    auto pick = [grow](uint8_t a, uint8_t b) { return grow ? std::max(a, b) : std::min(a, b); };
    std::vector<uint8_t> across(alpha.size()), out(alpha.size());
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
        {
            uint8_t v = alpha[y * side + x];
            for (uint32_t d = 1; d <= radius; ++d)
            {
                // Outside the cell counts as clear.
                v = pick(v, x >= d ? alpha[y * side + x - d] : 0);
                v = pick(v, x + d < side ? alpha[y * side + x + d] : 0);
            }
            across[y * side + x] = v;
        }
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
        {
            uint8_t v = across[y * side + x];
            for (uint32_t d = 1; d <= radius; ++d)
            {
                v = pick(v, y >= d ? across[(y - d) * side + x] : 0);
                v = pick(v, y + d < side ? across[(y + d) * side + x] : 0);
            }
            out[y * side + x] = v;
        }
    return out;
}
} // namespace

bool RenderSymbolSheet(const GlyphSource& source, SymbolSheet* sheet, SourceError* error)
{
    *sheet = SymbolSheet();
    std::vector<uint8_t> png;
    TexturePixels picture;
    if (!RenderSvg(source.picture, &png, error) || !ReadPngPixels(source.picture, png, &picture, error))
        return false;
    const uint32_t cell = source.cellPixels;
    if (picture.width % cell || picture.height % cell || picture.height * 2 > kTextureSideLimit)
    {
        *error = {source.picture, 0, "the picture is not whole cells of " + std::to_string(cell) + " pixels"};
        return false;
    }
    sheet->columns = picture.width / cell;
    sheet->rows = picture.height / cell;
    for (const GlyphEntry& g : source.glyphs)
        if (g.kind == GlyphKind::Symbol && g.cell >= sheet->columns * sheet->rows)
        {
            *error = {source.picture, 0,
                      "symbol " + g.name + " names cell " + std::to_string(g.cell) + " of " +
                          std::to_string(sheet->columns * sheet->rows)};
            return false;
        }
    sheet->width = picture.width;
    sheet->height = picture.height * 2;
    sheet->bgra = picture.bgra;
    sheet->bgra.resize(size_t(4) * sheet->width * sheet->height, 0);
    // The fills keep their drawn colours: the tint multiplies them, so a white face takes the tint, a dark
    // edge stays dark and a coloured piece shows its own colour untinted. Clear texels and the outline rings
    // are white, so that filtering at a shape's edge blends toward the tint, not toward black.
    for (size_t p = 0; p < sheet->bgra.size(); p += 4)
        if (p >= picture.bgra.size() || sheet->bgra[p + 3] == 0)
            sheet->bgra[p] = sheet->bgra[p + 1] = sheet->bgra[p + 2] = 255;
    const size_t below = size_t(picture.height) * picture.width;
    for (uint32_t row = 0; row < sheet->rows; ++row)
        for (uint32_t column = 0; column < sheet->columns; ++column)
        {
            std::vector<uint8_t> alpha(size_t(cell) * cell);
            for (uint32_t y = 0; y < cell; ++y)
                for (uint32_t x = 0; x < cell; ++x)
                    alpha[y * cell + x] =
                        picture.bgra[4 * ((size_t(row) * cell + y) * picture.width + column * cell + x) + 3];
            const std::vector<uint8_t> grown = Spread(alpha, cell, source.outlinePixels, true);
            const std::vector<uint8_t> shrunk = Spread(alpha, cell, source.outlinePixels, false);
            for (uint32_t y = 0; y < cell; ++y)
                for (uint32_t x = 0; x < cell; ++x)
                {
                    uint8_t* p = &sheet->bgra[4 * (below + (size_t(row) * cell + y) * picture.width +
                                                   column * cell + x)];
                    p[3] = uint8_t(grown[y * cell + x] - shrunk[y * cell + x]);
                }
        }
    return true;
}
