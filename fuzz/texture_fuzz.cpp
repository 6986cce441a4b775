// Feeds arbitrary bytes as a package to the display's texture and shader fix-ups on the null graphics
// device; what they accept is used (frames, times, level locks, constant look-ups and uploads), then
// released.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "FuzzPackage.h"
#include "display/qdDisplayState.h"
#include "display/qdShader.h"
#include "display/qdTexture.h"
#include "kernel/qkModule.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "platform/gfx/plGfxNullDevice.h"

// The display parts the fix-ups reach without the rest of the layer: its state, and the draw matrix and
// render states the shader fills read.
DisplayState qdDisplay;

void qdCurrentDrawMatrixT(Matrix44& out)
{
    out = qmIdentityMatrix;
}

uint32_t qdGetRenderStateValue(uint32_t, uint32_t* parameter)
{
    if (parameter)
        *parameter = 0;
    return 0;
}

// No kernel modules here: the display module's upload slots are not served.
int qkRegisterModule(uint32_t, const KernelModuleDesc*)
{
    return 1;
}

int qkRemoveModule(uint32_t, int)
{
    return 1;
}

namespace
{
bool OpenNullDisplay()
{
    static plGfxNullDevice device;
    device.recording = false; // thousands of inputs: keep no call log
    plGfxPresentParams params;
    params.width = params.height = 64;
    if (device.Create(0, plGfxDeviceType::Hardware, 0, params) != plGfxResult::Ok)
        return false;
    qdDisplay.device = &device;
    qdDisplay.deviceCreated = 1;
    qdDisplay.capabilities.vertexShaderMajor = 3;
    qdDisplay.capabilities.pixelShaderMajor = 3;
    qdRegisterTextureHandlers();
    qdRegisterShaderHandlers();
    return true;
}

void UseTexture(TextureHandle* t)
{
    qdTextureSetTime(t, 12345);
    qdTextureSetTime(t, -7);
    qdTextureSetFrame(t, -1, 1);
    for (uint32_t level = 0; level < t->mipLevels; ++level)
    {
        uint16_t height = 0;
        uint32_t rowBytes = 0;
        if (auto* p = static_cast<uint8_t*>(qdTextureLock(t, 0, nullptr, &height, &rowBytes, nullptr, level)))
        {
            if (height && rowBytes)
                p[0] ^= 1;
            qdTextureUnlock(t, 0, 1, level);
        }
    }
}

void UseShader(ShaderRecord* s)
{
    ShaderConstantHandle handle;
    qdShaderFindConstant(&handle, s, "tint", 0);
    const float values[16] = {1, 2, 3, 4};
    qdSetShaderConstantVector(s, handle, values);
    qdShaderFindConstantById(&handle, s, 9);
    qdSetShaderConstantArray(s, handle, values, 4);
    for (uint32_t category = 0; category < 6; ++category)
    {
        uint32_t first = 0, count = 0;
        qdShaderCategoryRange(s, category, &first, &count);
    }
    qdShaderMarkAllDirty(s);
    qdUploadShaderConstants(s);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = OpenNullDisplay();
    if (!ready || size == 0)
        return 0;
    std::vector<uint8_t> bytes;
    QkPackage* package = FuzzLoadPackage(data, size, bytes);
    if (!package)
        return 0;
    for (uint32_t i = 0; package->slots && i < package->entryCount; ++i)
        if (QkResourceRecord* r = package->slots[i])
        {
            if (r->type == QK_RES_TEXTURE)
                UseTexture(static_cast<TextureHandle*>(r));
            else if (r->type == QD_RES_VERTEX_SHADER || r->type == QD_RES_PIXEL_SHADER)
                UseShader(static_cast<ShaderRecord*>(r));
        }
    FuzzUnloadPackage(package);
    return 0;
}
