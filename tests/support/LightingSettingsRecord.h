// Writes a world's lighting settings as the header's world-class record (an own instance of the settings
// class, every value in the class's row order), and the reference data the engine reads them through.
// Header-only, for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/lighting/LightingSettings.h"
#include "world/types/EngineTypeRows.h"
#include "writers/RefDataImage.h"
#include "writers/WorldFileBuilder.h"

namespace lighting_record
{
namespace lit = tarsktech::lighting;

// The passes a world of these settings builds (at 640 x 480), with their slots: the main passes draw a
// solid and an alpha layer, the others one.
inline void FillSelectedPasses(lit::WorldLightingSettings& s)
{
    uint16_t w = 0, h = 0;
    const uint32_t f = lit::ComputeLitFlags(s, 640, 480, lit::ShadowLimits(), &w, &h);
    bool selected[lit::PASS_NAME_COUNT] = {};
    selected[lit::PASS_SHADOW_MAPS] = (f & lit::LIT_SHADOW_MAPS) != 0;
    selected[lit::PASS_PRE_PASS] = selected[lit::PASS_LIGHT_ACCUMULATION] = (f & lit::LIT_DEFERRED) != 0;
    selected[lit::PASS_DOWNSIZE] = selected[lit::PASS_UPSIZE] = (f & lit::LIT_REDUCED) != 0;
    selected[lit::PASS_SCREEN_SHADOWS] = (f & lit::LIT_SCREEN_SHADOWS) != 0;
    selected[lit::PASS_MATRIX_LIGHTS] = (f & lit::LIT_MATRIX_LIGHTS) != 0;
    selected[lit::PASS_MAIN_DEFERRED] = (f & lit::LIT_DEFERRED) && !(f & lit::LIT_FORWARD_MAIN);
    selected[lit::PASS_MAIN_FORWARD] = (f & lit::LIT_FORWARD_MAIN) != 0;
    selected[lit::PASS_POST_PROCESSING] = (f & lit::LIT_POST_PROCESSING) != 0;
    selected[lit::PASS_OVERLAYS] = true;
    for (uint32_t p = 0; p < lit::PASS_NAME_COUNT; ++p)
    {
        if (!selected[p])
            continue;
        const bool main = p == lit::PASS_MAIN_DEFERRED || p == lit::PASS_MAIN_FORWARD;
        s.passMask |= (main ? 3u : 1u) << (2 * p);
        s.passTable[p][0][0] = main ? 0x05E0 : 0x0FE0;
        s.passTable[p][0][1] = 0xFFFFFF;
        if (main)
            s.passTable[p][1][0] = 0x0A60, s.passTable[p][1][1] = 0xFFFFFF;
    }
}

inline uint32_t Colour(const uint8_t rgb[3])
{
    return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
}

// The values in row order. Settings without a pass table get the selected passes' table.
inline void WriteValues(TokenWriter& w, lit::WorldLightingSettings s)
{
    bool table = s.passMask != 0;
    for (uint32_t p = 0; p < lit::PASS_NAME_COUNT; ++p)
        for (uint32_t slot = 0; slot < 2; ++slot)
            table = table || s.passTable[p][slot][0] || s.passTable[p][slot][1];
    if (!table)
        FillSelectedPasses(s);
    auto colour = [&](uint32_t c) { w.Int(c & 0xFF).Int((c >> 8) & 0xFF).Int((c >> 16) & 0xFF).Int(0); };
    w.Int(s.lightingOn).Int(s.mainClearGiven);
    colour(Colour(s.mainClear));
    colour(Colour(s.accumulationClear));
    w.Hex(s.passMask).Int(s.shadowMapsWanted).Hex(s.shadowFilterKind).Hex(s.shadowAssistantMaterialHash);
    w.Int(s.assistantIterations).Int(s.assistantTargetPrecision).Int(s.assistantTargetFilter);
    w.Int(s.shadowFilterBlur).Hex(s.shadowBlurMaterialHash).Hex(s.shadowMapSize);
    w.Int(s.shadowTargetOption).Int(s.shadowStreams).Hex(s.streamBufferK).Hex(s.streamRecordK);
    w.Int(s.prePass.clearFirst).Int(s.prePass.clearSecond);
    w.Int(s.forwardMain).Int(s.deferred[0]).Int(s.deferred[1]).Int(s.matrixLights).Int(s.screenShadows);
    w.Int(s.screenShadowBuffers).Int(s.screenShadowGrouping).Hex(s.screenShadowBlurMaterialHash);
    w.Int(s.reducedAllowed).Int(s.screenShadowsReduced).Int(s.matrixReduced).Hex(s.reductionMode);
    w.Int(s.maxReducedWidth).Int(s.maxReducedHeight);
    for (uint32_t hash : s.reducedMaterialHash)
        w.Hex(hash);
    w.Hex(s.viewportManagerEnabled).Hex(s.lightBufferMode).Hex(s.lightBufferFormat);
    w.Int(s.explicitSizeGiven).Int(s.explicitWidth).Int(s.explicitHeight).Hex(s.postProcessingOn);
    w.Hex(s.postChainHash).Hex(s.postTextureHash[0]).Hex(s.postTextureHash[1]);
    for (uint32_t p = 0; p < lit::PASS_NAME_COUNT; ++p)
        for (uint32_t slot = 0; slot < 2; ++slot)
            w.Hex(s.passTable[p][slot][0]).Hex(s.passTable[p][slot][1]);
}

// The record: the class, kind 1, no behaviour class, the layout hash, the value count and the values.
inline TokenWrite Record(const lit::WorldLightingSettings& s, uint32_t layout = lit::kLightingSettingsLayout)
{
    return [s, layout](TokenWriter& w)
    {
        TokenWriter values(TokenWriter::Binary);
        WriteValues(values, s);
        w.EntityClassRecord(lit::kLightingSettingsClass, 1, 0u, layout, int32_t(values.Tokens()));
        WriteValues(w, s);
    };
}

// The settings class's reference data, from the engine's row of it.
inline std::vector<RefDataParam> RefDataParams()
{
    std::vector<RefDataParam> params;
    for (uint32_t row = 0; row < kEngineTypeCount; ++row)
        if (std::strcmp(kEngineTypeRows[row].name, lit::kLightingSettingsClass) == 0)
            for (uint32_t i = 0; i < kEngineTypeRows[row].fieldCount; ++i)
            {
                const EngineTypeField& f = kEngineTypeFields[kEngineTypeRows[row].firstField + i];
                params.push_back({EngineTypeFieldKey(f), f.kind, uint8_t(f.count ? f.count : 1)});
            }
    return params;
}
} // namespace lighting_record
