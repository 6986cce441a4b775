// Glyph mesh names and glyph props.
#include "game/play/GlyphProp.h"

#include <cstdio>

#include "game/play/PropContainer.h"
#include "game/core/SymbolColour.h"
#include "game/data/TextMarkup.h"
#include "kernel/services/qkLog.h"

namespace
{
// Log channel of the missing-mesh line in CreateGlyphProp.
constexpr uint32_t kGlyphLogChannel = 255;

std::string GlyphTwoDigits(int32_t n)
{
    char text[16];
    // Pads to at least two digits: 5 gives "05", and 75 gives "75".
    std::snprintf(text, sizeof text, "%02d", int(n));
    return text;
}

const char* PunctuationName(char16_t code)
{
    switch (code)
    {
    case u' ':
        return "Space";
    case u'!':
        return "ExMark";
    case u'%':
        return "Percent";
    case u'\'':
        return "Apostrophe";
    case u'(':
        return "L_Bracket";
    case u')':
        return "R_Bracket";
    case u'*':
        return "Multiply";
    case u'+':
        return "Add";
    case u',':
        return "Comma";
    case u'-':
        return "Minus";
    case u'.':
        return "FullStop";
    case u'/':
        return "F_Slash";
    case u'=':
        return "Equals";
    case u'\\':
        return "Divide";
    case 0x407B:
        return "QuestionMark2";
    default:
        return "QuestionMark";
    }
}
} // namespace

std::string GlyphMeshName(char16_t code)
{
    // For example, 0x4000 gives "M_Sym_01" and 0x404A gives "M_Sym_75".
    if (code >= 0x4000 && code <= 0x404A)
        return "M_Sym_" + GlyphTwoDigits(code - 0x3FFF);
    if (code >= 0x404B && code <= 0x406E)
    {
        // Outfit pieces: hats, waist pieces, left and right shoes, nine of each (shape x pattern).
        static const char* const kPrefix[4] = {"Hat_", "Waist_", "Shoe_", "Shoe_"};
        static const char* const kSeparator[4] = {"_", "_", "_L_", "_R_"};
        // The 36 codes make four groups of nine. For example, 0x4050 gives b = 5 and piece 0, so
        // the name is "Hat_" + "03" + "_" + "02". 0x406E gives b = 35 and piece 3, so the name is
        // "Shoe_03_R_03".
        const int32_t b = code - 0x404B, piece = b / 9;
        return kPrefix[piece] + GlyphTwoDigits(b % 3 + 1) + kSeparator[piece] + GlyphTwoDigits(b / 3 % 3 + 1);
    }
    // Digits, capital letters and small letters map to "Num_", the bare letter or "Low_", so that
    // 'q' gives "Low_Q".
    if (code >= u'0' && code <= u'9')
        return std::string("Num_") + char(code);
    if (code >= u'A' && code <= u'Z')
        return std::string(1, char(code));
    if (code >= u'a' && code <= u'z')
        return std::string("Low_") + char(code - u'a' + u'A');
    // Any code not listed in PunctuationName falls back to "QuestionMark".
    return PunctuationName(code);
}

std::unique_ptr<PropContainer> CreateGlyphProp(char16_t code, ScreenViewInterface* scene, int32_t parameter,
                                               int32_t variant)
{
    std::string name = GlyphMeshName(code);
    // The outline variant uses the same name with an "Outline_" prefix.
    if (variant == kGlyphVariantOutline)
        name = "Outline_" + name;
    auto prop = std::make_unique<PropContainer>(-1, name.c_str(), scene, 1);
    // A missing mesh is only logged; the prop is still returned, with no node.
    if (!prop->GetNode())
        qkLogPrint(QK_LOG_PLAIN, 0, kGlyphLogChannel, "no glyph mesh %s\n", name.c_str());
    // Only symbol glyphs are coloured, and parameter 0 leaves their material colour unchanged.
    if (IsSymbolCode(code) && parameter != 0)
    {
        float colour[4];
        SymbolColourFloats(parameter, colour);
        prop->SetMaterialVector("mat_divezedavorez", "Colour", colour, 0);
    }
    return prop;
}
