// Debug-variables menu drawing: the 2D states around a switched-on frame, points, quads and lines in
// screen pixels, the lists, the bar and the slider windows.
#include "display/qdDebugMenuDraw.h"

#include "display/qdBuffers.h"
#include "display/qdDisplayState.h"
#include "display/qdFont.h"
#include "display/qdFrame.h"
#include "display/qdImmediate.h"
#include "display/qdRenderState.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "kernel/qkDebugMenu.h"
#include "kernel/qkString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Stock format 0: position, normal, colour, one coordinate set.
struct MenuVertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
// Nine 4-byte fields; the size must match the stride that qdDrawVerticesOfFormat expects for
// format 0.
static_assert(sizeof(MenuVertex) == 36);

DebugMenuState& Menu()
{
    return qkDebugMenuState();
}

int32_t DisplayW()
{
    return qdDisplay.width;
}

int32_t DisplayH()
{
    return qdDisplay.height;
}

// Screen pixels (y down from the top-left) to the 2D screen space (origin at the centre, y up).
MenuVertex At(int32_t x, int32_t y, uint32_t colour)
{
    // Half sizes use an unsigned shift. Example: on a 640×480 display, pixel (10, 20) maps to
    // (-310, 220).
    const int32_t halfW = int32_t(uint32_t(DisplayW()) >> 1), halfH = int32_t(uint32_t(DisplayH()) >> 1);
    return {float(x - halfW), float(halfH - y), 0.0f, 0.0f, 0.0f, 0.0f, colour, 0.0f, 0.0f};
}

uint32_t MenuColour(int32_t r, int32_t g, int32_t b, int32_t a)
{
    return qdEngineColour(uint32_t(r), uint32_t(g), uint32_t(b), uint32_t(a));
}

uint32_t MenuColour(const int32_t c[3], int32_t a)
{
    return MenuColour(c[0], c[1], c[2], a);
}

void Point(int32_t x, int32_t y, uint32_t colour)
{
    const MenuVertex v = At(x, y, colour);
    qdDrawVerticesOfFormat(QD_PRIM_POINTS, &v, 1, 0);
}

int32_t RowHeight()
{
    const DebugMenuState& s = Menu();
    // Without a font, rows are 12 pixels, the height of the bitmap glyphs drawn in
    // qkDebugMenuDrawText.
    return s.font ? int32_t(s.font->height) : 12;
}

void CopyColour(int32_t out[3], const int32_t in[3])
{
    out[0] = in[0], out[1] = in[1], out[2] = in[2];
}

void Groove(int32_t x, int32_t y, int32_t w)
{
    const int32_t* c = Menu().panelColour;
    qkDebugMenuDrawGroove(x, y, w, c[0], c[1], c[2]);
}

void Panel(int32_t x, int32_t y, int32_t w, int32_t h, const int32_t c[3], int32_t shaded)
{
    qkDebugMenuDrawPanel(x, y, w, h, c[0], c[1], c[2], shaded);
}

int32_t FontMeasure(Font* font, const char* text)
{
    char16_t wide[256];
    // Only the first 255 characters are measured; the width is truncated to whole pixels.
    qkNarrowToWideN(wide, text, 255);
    wide[255] = 0;
    float width = 0.0f;
    qdGetStringSize(font, wide, uint32_t(qkWStrLen(wide)), &width, nullptr, nullptr, nullptr);
    return int32_t(width);
}

void DrawMenuFrame(DebugMenuState& s)
{
    qkDebugMenuBegin2D();
    // While scroll-back is allowed, each frame returns 25 pixels of scroll; list and slider
    // drawing clear scrollBack when they overflow the screen.
    if (s.scrollX > 0 && s.scrollBackX)
        s.scrollX -= 25;
    if (s.scrollY > 0 && s.scrollBackY)
        s.scrollY -= 25;
    // Bit 0x1 of the root's flags draws it as a vertical list shifted left by scrollX; otherwise
    // it is drawn as a bar.
    if (s.root->flags & 0x1)
        qkDebugMenuDrawList(s.root, s.originX - s.scrollX, s.originY, 1);
    else
        qkDebugMenuDrawBar(s.root);
    // The sliders form a ring headed by s.sliders; the walk ends at that head or at a null link.
    for (DebugSlider* slider = s.sliders.next; slider && slider != &s.sliders; slider = slider->next)
        if (slider->visible == 1)
            qkDebugMenuDrawSlider(slider);
    qkDebugMenuEnd2D();
    // A press serves the frame that saw it; kept, it would scroll and drag again every frame.
    s.pressed = 0;
}

} // namespace

void qdInstallDebugMenuDrawer()
{
    qkSetDebugMenuDrawer(DrawMenuFrame);
    qkSetDebugMenuTextMeasure(FontMeasure);
}

void qkDebugMenuBegin2D()
{
    DebugMenuState& s = qkDebugMenuState();
    // Nesting guard: only the first call saves state, and qkDebugMenuEnd2D restores it once.
    if (s.setUpCount > 0)
        return;
    s.savedProjection = qdDisplay.transforms.projectionMode;
    s.setUpCount = 1;
    qdSetProjectionMode(0, 0);
    qdSetWorldIdentity();
    qdSetTexture(0, nullptr);
    s.savedDepthTest = qdGetRenderStateValue(1, nullptr);
    qdSetRenderState(1, 1, 0);
    s.savedFilter = qdGetSamplerState(0, 0, nullptr);
    qdSetSamplerState(0, 0, 2, 0);
    qdSetSamplerState(0, 1, 0, 0);
    s.savedBlend = qdGetRenderStateValue(2, nullptr);
    qdSetRenderState(2, 1, 0);
    s.savedBlendMode = qdGetRenderStateValue(3, nullptr);
    qdSetRenderState(3, 0, 0);
    qdSetRenderState(25, 0, 0);
    qdSetRenderState(5, 0, 0);
    // A frame is begun only when no scene is open, and sceneBegun makes End2D close only a scene
    // opened here.
    if (!qdDisplay.inScene && qdBeginFrame())
        s.sceneBegun = 1;
}

void qkDebugMenuEnd2D()
{
    DebugMenuState& s = qkDebugMenuState();
    if (s.sceneBegun)
    {
        qdEndScene();
        s.sceneBegun = 0;
    }
    if (s.setUpCount > 0)
    {
        --s.setUpCount;
        qdSetRenderState(1, s.savedDepthTest, 0);
        qdSetSamplerState(0, 0, s.savedFilter, 0);
        qdSetRenderState(2, s.savedBlend, 0);
        qdSetRenderState(3, s.savedBlendMode, 0);
        qdSetProjectionMode(s.savedProjection, 0);
    }
}

void qkDebugMenuDrawText(int32_t x, int32_t y, const char* text)
{
    if (!text)
        return;
    DebugMenuState& s = Menu();
    if (s.font)
    {
        char16_t wide[256];
        qkNarrowToWideN(wide, text, 255);
        wide[255] = 0;
        const MenuVertex at = At(x, y, 0);
        qdDrawTextLine(s.font, at.x, at.y, wide, uint32_t(qkWStrLen(wide)), s.textColour[0], s.textColour[1],
                       s.textColour[2], 127);
        // The texture is unbound so the untextured points and quads that follow draw as Begin2D
        // set them up.
        qdSetTexture(0, nullptr);
        return;
    }
    const uint32_t ink = MenuColour(s.textColour, 127);
    const uint32_t paper = MenuColour(s.glyphBackground, 127);
    for (const char* p = text; *p; ++p)
    {
        // Going through signed char makes bytes of 128 and above negative codes before the glyph
        // lookup.
        const int32_t code = int32_t(static_cast<signed char>(*p));
        const int32_t width = qdDebugMenuGlyphWidth(code);
        // Bitmap fallback: 12 rows by the glyph's width, one point per pixel; background pixels
        // are skipped when transparent is set.
        for (int32_t r = 0; r < 12; ++r)
            for (int32_t k = 0; k < width; ++k)
            {
                if (qdDebugMenuGlyphPixel(code, r, k))
                    Point(x + k, y + r, ink);
                else if (!s.transparent)
                    Point(x + k, y + r, paper);
            }
        x += width;
    }
}

void qkDebugMenuDrawMark(int32_t mark, int32_t x, int32_t y)
{
    if (mark < 0 || mark > 3)
        return;
    DebugMenuState& s = Menu();
    if (TextureHandle* texture = s.marks[mark])
    {
        const float w = texture->width, h = texture->height;
        const MenuVertex at = At(x, y, 0);
        // at.y - h lies h pixels below the row top in the y-up space.
        qdDrawRotatedRect(texture, at.x, at.y - h, w, h, 0.0f, s.textColour[0], s.textColour[1],
                          s.textColour[2], 127, 1.0f, 1.0f);
        qdSetTexture(0, nullptr);
        return;
    }
    const uint32_t ink = MenuColour(s.textColour, 127);
    const uint32_t paper = MenuColour(s.glyphBackground, 127);
    // Fallback marks are 8×12 bitmaps drawn point by point, like the glyphs.
    for (int32_t r = 0; r < 12; ++r)
        for (int32_t k = 0; k < 8; ++k)
        {
            if (qdDebugMenuMarkPixel(mark, r, k))
                Point(x + k, y + r, ink);
            else if (!s.transparent)
                Point(x + k, y + r, paper);
        }
}

void qkDebugMenuDrawPanel(int32_t x, int32_t y, int32_t w, int32_t h, int32_t red, int32_t green,
                          int32_t blue, int32_t shaded)
{
    int32_t corners[4][3];
    qkDebugMenuPanelCorners(red, green, blue, shaded, corners);
    const int32_t alpha = Menu().panelAlpha;
    // Corners go top-left, bottom-left, bottom-right, top-right, each with its own colour from
    // qkDebugMenuPanelCorners.
    const MenuVertex quad[4] = {
        At(x, y, MenuColour(corners[0], alpha)), At(x, y + h, MenuColour(corners[1], alpha)),
        At(x + w, y + h, MenuColour(corners[2], alpha)), At(x + w, y, MenuColour(corners[3], alpha))};
    qdDrawVerticesOfFormat(QD_PRIM_QUAD_FANS, quad, 4, 0);
}

void qkDebugMenuDrawFrame(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sunken, int32_t red,
                          int32_t green, int32_t blue)
{
    int32_t light[3], dark[3];
    qkDebugMenuShiftColour(red, green, blue, &light[0], &light[1], &light[2], 64);
    qkDebugMenuShiftColour(red, green, blue, &dark[0], &dark[1], &dark[2], -64);
    int32_t strips[2][4][2];
    qkDebugMenuFrameStrips(x, y, w, h, strips);
    for (int i = 0; i < 2; ++i)
    {
        // The first strip is light and the second dark; a sunken frame swaps them.
        const bool lit = (i == 0) != (sunken != 0);
        const uint32_t c = MenuColour(lit ? light : dark, 127);
        MenuVertex v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = At(strips[i][k][0], strips[i][k][1], c);
        qdDrawVerticesOfFormat(QD_PRIM_LINE_STRIP, v, 4, 0);
    }
}

void qkDebugMenuDrawGroove(int32_t x, int32_t y, int32_t w, int32_t red, int32_t green, int32_t blue)
{
    int32_t dark[3], light[3];
    qkDebugMenuShiftColour(red, green, blue, &dark[0], &dark[1], &dark[2], -32);
    qkDebugMenuShiftColour(red, green, blue, &light[0], &light[1], &light[2], 48);
    const uint32_t d = MenuColour(dark, 127), l = MenuColour(light, 127);
    // Two one-pixel lines, the dark one at y and the light one at y + 1, each from x to x + w - 1.
    const MenuVertex v[4] = {At(x, y, d), At(x + w - 1, y, d), At(x, y + 1, l), At(x + w - 1, y + 1, l)};
    qdDrawVerticesOfFormat(QD_PRIM_LINES, v, 4, 0);
}

void qkDebugMenuDrawList(DebugMenu* menu, int32_t x, int32_t y, int32_t topLevel)
{
    if (!menu || !menu->items || menu->count <= 0)
        return;
    DebugMenuState& s = Menu();
    const int32_t R = RowHeight();
    const int32_t W = DisplayW(), H = DisplayH();
    int32_t safeY = 0, safeH = 0;
    qdGetSafeArea(1, nullptr, &safeY, nullptr, &safeH);
    // Turns the safe area's y into a pixel row, inverting the mapping in At.
    const int32_t top = H / 2 - safeY;
    const bool pathMode = (s.flags & DEBUG_MENU_PATH_HEADER) != 0;

    // 1. Path header: only the deepest open list is drawn, under the path of the selections.
    if (pathMode && menu->selected >= 0 && menu->selected < menu->count &&
        menu->items[menu->selected].submenu && menu != s.pinned)
    {
        // The path restarts at a top-level call; deeper levels append "->" and then the selected
        // text, clipped to the space left in s.path.
        if (topLevel == 1)
            s.path[0] = 0;
        else
            strncat(s.path, "->", sizeof s.path - strlen(s.path) - 1);
        strncat(s.path, menu->items[menu->selected].text, sizeof s.path - strlen(s.path) - 1);
        // The recursion keeps the same position, so only the deepest list, whose selection has no
        // submenu or is pinned, is drawn.
        qkDebugMenuDrawList(menu->items[menu->selected].submenu, x, y, 0);
        return;
    }

    // 2. Width from the cached widths (hidden items too), height from the shown rows.
    int32_t P = 0, rows = 0;
    for (int32_t i = 0; i < menu->count; ++i)
    {
        P = std::max<int32_t>(P, menu->items[i].width);
        if (!(menu->items[i].flags & 0x8))
            ++rows;
    }
    // 28 pixels cover the 18-pixel text indent and the right-hand mark at P - 10. Example: a
    // widest item of 100 gives P = 128.
    P += 28;
    const int32_t K = R * rows;

    // 3. Vertical fit and the rows that fit.
    const int32_t bottom = top + safeH - R;
    // A list that would run past the bottom moves up to bottom - K, but not above top, and end
    // resets to count so the shown rows are recounted.
    if (y + K >= bottom)
    {
        y = std::max(top, bottom - K);
        menu->end = menu->count;
    }
    const int32_t A = bottom - y;
    int32_t sum = 0;
    // The shown range [first, end) is cut at the first row reached after the summed row height
    // exceeds A.
    for (int32_t i = menu->first; i < menu->end; ++i)
    {
        if (sum > A)
        {
            menu->end = i;
            break;
        }
        if (!(menu->items[i].flags & 0x8))
            sum += R;
    }
    int32_t Q = sum + 4;

    // 4, 5. Path header room; text set-up.
    if (pathMode)
    {
        Q += 2 * R;
        P = std::max(P, qkDebugMenuTextWidth(s.path));
    }
    CopyColour(s.textColour, s.normalColour);
    s.transparent = 1;

    // 6, 7. Horizontal fit, then the top of the safe area.
    const int32_t d = P - W + x + 25;
    // d is how far the right edge, plus a 25-pixel margin, passes the screen. Example: W 640, P
    // 200, x 480 give d 65, so scrollX grows by 25 and x becomes 440.
    if (d >= 0)
    {
        s.scrollBackX = 0;
        if (d >= 25)
        {
            s.scrollX += 25;
            x = W - P;
        }
    }
    if (y < top)
        y = top;

    // 8. Background, frame and the gutter.
    Panel(x + 1, y + 1, P - 2, Q - 2, s.panelColour, 0);
    qkDebugMenuDrawFrame(x, y, P, Q, 0, s.panelColour[0], s.panelColour[1], s.panelColour[2]);
    // Shaded gutter, one row wide, down the left side behind the marks.
    Panel(x + 1, y + 1, R, Q - 2, s.panelColour, 1);

    // 9. The first text line.
    int32_t t = y + 3;
    if (pathMode)
    {
        qkDebugMenuDrawText(x + 7, y + 4, s.path);
        Groove(x + 3, y + R + 7, P - 6);
        // Rows start 28 pixels lower, below the path line and its groove.
        y += 28;
        t = y + 1;
    }

    // 10. Rows.
    int32_t used = 0;
    for (int32_t i = menu->first; i < menu->end; ++i)
    {
        if (used > A)
            break;
        DebugMenuItem& item = menu->items[i];
        if (item.flags & 0x8)
            continue;
        // A press inside this row's box makes it the hovered item.
        if (s.pressed && x < s.pressX && s.pressX < x + P && t - 1 < s.pressY && s.pressY < t - 1 + R)
            s.hovered = &item;
        // The stored row position is where qkDebugMenuDrawSlider places a slider for this item.
        item.x = int16_t(x);
        item.y = int16_t(t - 1);
        // Marks the first row when rows are hidden above and the last row when rows are hidden
        // below; these rows show a scroll mark instead of their text.
        const bool arrowRow =
            (i == menu->first && menu->first > 0) || (i == menu->end - 1 && menu->end < menu->count);
        if (item.flags & 0x1)
        {
            if (!item.text[0])
                Groove(x + 3, t - 1 + R / 2, P - 6);
            else
            {
                const int32_t w = qkDebugMenuTextWidth(item.text);
                // Side groove length for a centred title. Example: P 128 and text width 40 give h
                // 40, with the text at x + 43.
                const int32_t h = P / 2 - w / 2 - 4;
                const int32_t m = t - 1 + R / 2;
                Groove(x + 1, m, h);
                Groove(x + P - h - 1, m, h);
                qkDebugMenuDrawText(x + h + 3, t, item.text);
            }
        }
        else
        {
            if (item.flags & 0x2)
                CopyColour(s.textColour, s.disabledColour);
            else if (i == menu->selected)
                CopyColour(s.textColour, s.selectedColour);
            if (i == menu->selected)
                Panel(x + 1, t - 1, P - 2, R + 1, s.highlightColour, 0);
            if (!arrowRow)
            {
                qkDebugMenuDrawText(x + 18, t, item.text);
                if (item.flags & 0x4)
                    qkDebugMenuDrawMark(1, x + 5, t);
                if (item.submenu)
                    qkDebugMenuDrawMark(0, x + P - 10, t);
                if (item.flags & 0x10)
                {
                    qkDebugMenuDrawText(x + 5, t, "[");
                    qkDebugMenuDrawText(x + P - 10, t, "]");
                }
            }
            // The colour is reset after each row so a disabled or selected colour does not carry
            // over.
            CopyColour(s.textColour, s.normalColour);
        }
        if (menu->first > 0 && i == menu->first)
        {
            if (s.hovered == &item)
            {
                // Hovering the top arrow row moves the window up one row; hovered is cleared so it
                // moves only once.
                --menu->first;
                --menu->end;
                s.hovered = nullptr;
            }
            qkDebugMenuDrawMark(2, x + P / 2, t);
        }
        if (menu->end < menu->count && i == menu->end - 1)
        {
            if (s.hovered == &item)
            {
                ++menu->first;
                ++menu->end;
                s.hovered = nullptr;
            }
            qkDebugMenuDrawMark(3, x + P / 2, t);
        }
        t += R;
        used += R;
    }

    // 11. The open submenu beside the selected row.
    const int32_t sel = menu->selected;
    if (sel >= menu->first && sel < menu->end && sel < menu->count && menu->items[sel].submenu &&
        menu != s.pinned)
        qkDebugMenuDrawList(menu->items[sel].submenu, x + P - 2, y + (sel - menu->first) * R, 1);
}

void qkDebugMenuDrawBar(DebugMenu* menu)
{
    if (!menu)
        return;
    DebugMenuState& s = Menu();
    const int32_t R = RowHeight();
    const int32_t W = DisplayW();
    static const int32_t kGrey[3] = {191, 191, 191};
    // The bar is grey unless bit 0x4 of the menu flags is set, and only then is the selection
    // framed and opened.
    Panel(0, s.originY, W, R + 2, (menu->flags & 0x4) ? s.panelColour : kGrey, 0);
    CopyColour(s.textColour, s.normalColour);
    s.transparent = 1;
    int32_t x = s.originX;
    for (int32_t i = 0; i < menu->count && menu->items; ++i)
    {
        DebugMenuItem& item = menu->items[i];
        if (item.flags & 0x8)
            continue;
        // Items run left to right with 8-pixel gaps; the first item that would pass the right edge
        // ends the bar.
        if (x + item.width > W)
            break;
        qkDebugMenuDrawText(x, s.originY + 1, item.text);
        if ((menu->flags & 0x4) && i == menu->selected)
        {
            // The frame is sunken unless this bar is the pinned menu; the submenu drops below the
            // bar.
            qkDebugMenuDrawFrame(x - 3, s.originY + 1, item.width + 6, R, menu != s.pinned, s.panelColour[0],
                                 s.panelColour[1], s.panelColour[2]);
            if (menu != s.pinned && item.submenu)
                qkDebugMenuDrawList(item.submenu, x - 4, s.originY + R + 1, 1);
        }
        x += item.width + 8;
    }
}

void qkDebugMenuDrawSlider(DebugSlider* slider)
{
    if (!slider)
        return;
    DebugMenuState& s = Menu();
    DebugMenuItem* item = qkDebugMenuFindItem(s.root, int32_t(slider->id), 1);
    if (!item)
        return; // a slider naming no item has nowhere to stand
    const int32_t R = RowHeight();
    const int32_t W = DisplayW(), H = DisplayH();
    // The window is three rows tall plus 8 pixels: title, description and track.
    const int32_t G = 3 * R + 8;

    char value[512];
    qkDebugMenuSliderText(slider, value, sizeof value);

    const int32_t zeros = qkDebugMenuTextWidth("000000");
    // The width is the largest of the track, the title plus room for six digits and a space, and
    // the description, plus 20.
    const int32_t P = std::max({slider->trackLength,
                                qkDebugMenuTextWidth(slider->title) + zeros + qkDebugMenuTextWidth(" "),
                                qkDebugMenuTextWidth(slider->description)}) +
                      20;
    int32_t x0 = item->x + slider->xOffset;
    int32_t y0 = item->y + slider->yOffset - s.scrollY;
    int32_t safeY = 0, safeH = 0;
    qdGetSafeArea(1, nullptr, &safeY, nullptr, &safeH);
    const int32_t bottom = (H / 2 - safeY) + safeH;
    // Within 55 pixels of the right edge, scroll-back stops; past 30 pixels, the window is pinned
    // and scrollX grows, with the same steps for y below.
    if (x0 + P > W - 55)
    {
        s.scrollBackX = 0;
        if (x0 + P > W - 30)
        {
            s.scrollX += 25;
            x0 = W - P - 30;
        }
    }
    if (y0 + G > bottom - 25)
    {
        s.scrollBackY = 0;
        if (y0 + G > bottom)
        {
            s.scrollY += 25;
            y0 = bottom - G;
        }
    }
    const int32_t t0 = x0 + 10;

    // Drag: anywhere in the window's height band.
    if (s.pressed && y0 < s.pressY && s.pressY < y0 + G)
    {
        // qkDebugMenuDrag returns the new press x, and the value text is rebuilt to match.
        s.pressX = qkDebugMenuDrag(slider, s.pressX, t0);
        qkDebugMenuSliderText(slider, value, sizeof value);
    }

    if (slider->kind >= DEBUG_VALUE_COLOUR_R && slider->kind <= DEBUG_VALUE_COLOUR_A && slider->value)
    {
        // The colour's first three bytes, from the word that holds the variable.
        const auto word = reinterpret_cast<uintptr_t>(slider->value) & ~uintptr_t(3);
        // Reads the first three bytes of the 4-byte-aligned word holding the variable and shows
        // them as swatches, P/8 wide, on both sides.
        const auto* bytes = reinterpret_cast<const uint8_t*>(word);
        const int32_t c[3] = {bytes[0], bytes[1], bytes[2]};
        Panel(x0 + P, y0, P >> 3, G, c, 0);
        Panel(x0 - (P >> 3), y0, P >> 3, G, c, 0);
    }
    Panel(x0, y0, P, G, s.panelColour, 0);
    qkDebugMenuDrawFrame(x0, y0, P, G, slider == s.focused, s.panelColour[0], s.panelColour[1],
                         s.panelColour[2]);
    CopyColour(s.textColour, s.normalColour);
    s.transparent = 1;
    qkDebugMenuDrawText(x0 + 4, y0 + 4, slider->title);
    qkDebugMenuDrawText(x0 + 4, y0 + R + 6, slider->description);
    // The shown value is cut to 59 characters.
    value[59] = 0;
    qkDebugMenuDrawText(x0 + P - zeros, y0 + 4, value);

    const int32_t u = y0 + 2 * R + 12;
    Panel(t0, u, slider->trackLength, 1, s.textColour, 0);
    // The buffer holds max(2, min(ticks, track / 5)) + 1 entries. Example: 10 ticks on a 200-pixel
    // track give 11.
    std::vector<int32_t> ticks(size_t(std::max(2, std::min(slider->ticks, slider->trackLength / 5))) + 1);
    const int32_t n =
        qkDebugMenuTicks(slider->ticks, t0, slider->trackLength, ticks.data(), int32_t(ticks.size()));
    for (int32_t i = 0; i < n; ++i)
        Panel(ticks[i], u, 1, 5, s.textColour, 0);
    const float f = qkDebugMenuGetFraction(slider);
    // The knob sits at x0 + 6 + f × track, 4 pixels left of the matching track point. Example: f
    // 0.5, track 200 and x0 100 give 206.
    qkDebugMenuDrawMark(3, int32_t(f * float(slider->trackLength) + float(x0) + 6.0f), y0 + 2 * R + 3);
}
