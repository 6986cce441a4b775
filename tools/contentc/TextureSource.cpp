/*
 * Turns a texture source into pixels and then into a one-texture package. A PNG is decoded with
 * libpng's simplified reader, an SVG is first rendered to PNG bytes by RenderSvg, and any other
 * file is read as a fill whose rows are shaded by Mix. Each path yields a TexturePixels in BGRA
 * order. BuildTexture picks the path by file extension, CompileTexture packs the pixels, and the
 * result is written into the output folder.
 */
#include "TextureSource.h"

#include <png.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "OutputFile.h"
#include "SvgRender.h"
#include "kernel/qkNameHash.h"
#include "writers/PackageBuilder.h"
#include "writers/TextureImage.h"

namespace
{
bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool ParseColour(const std::string& word, uint32_t* argb)
{
    // Exactly eight hex digits, so the value fits 32 bits and stoul cannot fail; the order is
    // alpha, red, green, blue.
    if (word.size() != 8 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    *argb = static_cast<uint32_t>(std::stoul(word, nullptr, 16));
    return true;
}

// Channel `shift` of the row's colour, rounded to nearest in integers so every host gives the same bytes.
uint8_t Mix(uint32_t a, uint32_t b, int shift, uint32_t row, uint32_t rows)
{
    const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    const int span = rows > 1 ? static_cast<int>(rows - 1) : 1;
    const int step = (cb - ca) * static_cast<int>(row);
    // Rounds half away from zero: a shade from 0 to 255 over three rows gives 128 on the middle
    // row, and from 255 to 0 gives 127.
    const int rounded = step >= 0 ? (2 * step + span) / (2 * span) : -((-2 * step + span) / (2 * span));
    return static_cast<uint8_t>(ca + rounded);
}
} // namespace

bool ReadPngPixels(const std::string& path, const std::vector<uint8_t>& bytes, TexturePixels* pixels,
                   SourceError* error)
{
    // The simplified reader reports a damaged file through the image's message, never by a jump.
    png_image image = {};
    // libpng needs the version set before the image is handed to it.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    {
        *error = {path, 0, std::string("not a readable PNG (") + image.message + ")"};
        return false;
    }
    // The size is checked before the pixel buffer is allocated, so an oversized header costs no
    // memory.
    if (image.width == 0 || image.height == 0 || image.width > kTextureSideLimit ||
        image.height > kTextureSideLimit)
    {
        png_image_free(&image);
        *error = {path, 0, "the picture must be 1 to 4096 pixels on each side"};
        return false;
    }
    // Asking for BGRA after the header is read makes libpng convert any stored layout to four
    // bytes per pixel; a row stride of 0 means tightly packed rows.
    image.format = PNG_FORMAT_BGRA;
    pixels->width = image.width;
    pixels->height = image.height;
    pixels->bgra.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, pixels->bgra.data(), 0, nullptr))
    {
        *error = {path, 0, std::string("not a readable PNG (") + image.message + ")"};
        png_image_free(&image);
        return false;
    }
    return true;
}

bool ReadFillPixels(const std::string& path, const std::string& text, TexturePixels* pixels, SourceError* error)
{
    std::stringstream in(text);
    std::string line;
    int number = 0, sizeLine = 0;
    uint32_t width = 0, height = 0, top = 0, bottom = 0;
    bool haveColour = false, haveTo = false;
    while (std::getline(in, line))
    {
        ++number;
        std::stringstream words(line);
        std::string key, a, b, extra;
        words >> key;
        if (key.empty() || key[0] == '#')
            continue;
        // A word past the expected ones lands in b or extra and makes the line fail.
        words >> a >> b >> extra;
        auto fail = [&](const std::string& reason)
        {
            *error = {path, number, reason};
            return false;
        };
        if (key == "size")
        {
            char* end = nullptr;
            const unsigned long w = std::strtoul(a.c_str(), &end, 10);
            const bool wOk = !a.empty() && *end == 0;
            const unsigned long h = std::strtoul(b.c_str(), &end, 10);
            if (!wOk || b.empty() || *end != 0 || !extra.empty() || w == 0 || h == 0 || w > kTextureSideLimit ||
                h > kTextureSideLimit)
                return fail("expected 'size <width> <height>', 1 to 4096 each");
            // A later size, colour or to line replaces an earlier one.
            width = static_cast<uint32_t>(w);
            height = static_cast<uint32_t>(h);
            sizeLine = number;
        }
        else if (key == "colour" || key == "to")
        {
            uint32_t argb = 0;
            if (!b.empty() || !ParseColour(a, &argb))
                return fail("expected '" + key + " <AARRGGBB>'");
            (key == "colour" ? top : bottom) = argb;
            (key == "colour" ? haveColour : haveTo) = true;
        }
        else
            return fail("unknown key '" + key + "'");
    }
    // The error names the last line read, since no single line is at fault.
    if (!sizeLine || !haveColour)
    {
        *error = {path, number, "a fill needs 'size' and 'colour'"};
        return false;
    }
    if (!haveTo)
        bottom = top;
    pixels->width = width;
    pixels->height = height;
    // At most 4 × 4096 × 4096 bytes, which fits the unsigned arithmetic.
    pixels->bgra.resize(4u * width * height);
    for (uint32_t y = 0; y < height; ++y)
    {
        // Shifts 0, 8, 16 and 24 take blue, green, red and alpha from the ARGB words, giving BGRA
        // byte order; every pixel of a row shares one colour.
        const uint8_t px[4] = {Mix(top, bottom, 0, y, height), Mix(top, bottom, 8, y, height),
                               Mix(top, bottom, 16, y, height), Mix(top, bottom, 24, y, height)};
        for (uint32_t x = 0; x < width; ++x)
            std::copy(px, px + 4, &pixels->bgra[4u * (y * width + x)]);
    }
    return true;
}

CompiledFile CompileTexture(const TexturePixels& pixels, const std::string& name)
{
    // ReadPngPixels and ReadFillPixels keep sides at most 4096, so the casts to uint16_t keep them
    // whole.
    PackageBuilder package(16);
    package.Add(qkNameHash(name.c_str()), "TEXR",
                TextureImageOfPixels(static_cast<uint16_t>(pixels.width), static_cast<uint16_t>(pixels.height),
                                     pixels.bgra),
                true);
    return {name + ".pc", package.Build()};
}

bool BuildTexture(const std::string& source, const std::string& name, const std::string& outFolder,
                  SourceError* error)
{
    std::ifstream in(source, std::ios::binary);
    if (!in)
    {
        *error = {source, 0, "cannot read the source"};
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TexturePixels pixels;
    bool read = false;
    // The extension test is case-sensitive, and anything not ending in ".svg" or ".png" is read as
    // fill text.
    if (EndsWith(source, ".svg"))
    {
        std::vector<uint8_t> png;
        // RenderSvg reads the file by its path itself; its PNG output then goes through the same
        // reader as a PNG source.
        read = RenderSvg(source, &png, error) && ReadPngPixels(source, png, &pixels, error);
    }
    else if (EndsWith(source, ".png"))
        read = ReadPngPixels(source, bytes, &pixels, error);
    else
        read = ReadFillPixels(source, std::string(bytes.begin(), bytes.end()), &pixels, error);
    if (!read)
        return false;
    const CompiledFile file = CompileTexture(pixels, name);
    if (!WriteOutputFile(outFolder + "/" + file.name, file.bytes))
    {
        *error = {source, 0, "could not write " + outFolder + "/" + file.name};
        return false;
    }
    return true;
}
