// SVG pictures rendered to PNG by rsvg-convert, at the size the picture declares and within bounds on the
// renderer's time and memory, so that a costly picture fails the build instead of holding it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SourceError.h"

struct SvgRenderBounds
{
    uint32_t seconds = 30;                       // processor time; twice that on the clock
    uint64_t memoryBytes = uint64_t(2048) << 20; // the renderer's address space
};

// The width and height of the picture's <svg> element, in whole pixels, 1 to 4096 each (the limit of a
// texture); false with the element's line otherwise.
bool SvgDeclaredSize(const std::string& path, const std::string& text, uint32_t* width, uint32_t* height,
                     SourceError* error);
// Renders the picture at its declared size; false with "file:line: reason" when the size is missing or too
// large, the renderer refuses the picture, or it goes past its bounds.
bool RenderSvg(const std::string& path, std::vector<uint8_t>* png, SourceError* error,
               const SvgRenderBounds& bounds = SvgRenderBounds());
