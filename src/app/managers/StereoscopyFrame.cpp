// Stereoscopy on the device: the stereo target, the header textures, the per-frame eye passes and the
// composite of both eyes into the back buffer.
#include "app/managers/Stereoscopy.h"

#include "display/qdTexture.h"

void Stereoscopy::CreateOutputTextures()
{
    for (int i = 0; i < 2; ++i)
        if (!outputTextures[i])
            outputTextures[i] = qdCreateTexture("_stereoscopy", 512, 4, 1, 1, 0, 0, nullptr);
}

void Stereoscopy::ReleaseOutputTextures()
{
    for (TextureHandle*& t : outputTextures)
    {
        if (t)
            qdReleaseTexture(t);
        t = nullptr;
    }
}
