// Light draw emission.
#include "render/lighting/LightDraw.h"

#include "render/RenderCommand.h"
#include "render/RenderLayer.h"

namespace tarsktech::lighting
{
void LightDrawObject::SetPassByte(uint8_t pass)
{
    // Re-encodes the four-byte SetPass command, so setPass matches passByte after the call.
    passByte = pass;
    rcWriteSetPass(setPass, sizeof setPass, pass);
}

void LightDraw::Emit(RenderLayer* layer, const LightDrawObject& object, const LightKindDraw& kind,
                     uint32_t index, const uint8_t* constants, const uint8_t* stencilClear)
{
    // All checks run before anything is appended, so a rejected draw leaves the layer unchanged.
    if (!layer || index >= kind.drawCount || !kind.drawRecords[index])
        return;
    // A pass byte of 0 appends no SetPass command.
    if (object.passByte)
        layer->AppendCommand(object.setPass);
    if (stencilClear)
        layer->AppendCommand(stencilClear);
    if (kind.stateBlock)
        layer->AppendCommand(kind.stateBlock);
    if (object.ownStateBlock)
        layer->AppendCommand(object.ownStateBlock);
    layer->AppendDraw(kind.drawRecords[index]);
    if (constants)
        layer->AppendConstants(constants);
}
} // namespace tarsktech::lighting
