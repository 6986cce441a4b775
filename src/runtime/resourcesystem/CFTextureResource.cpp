// Texture and render-target resources: frames found by hash, white stand-ins for missing frames.
#include "runtime/resourcesystem/CFTextureResource.h"

#include "display/qdRenderTarget.h"
#include "display/qdTexture.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFTypedResources.h"

CFTextureResource::CFTextureResource()
{
    m_type = QK_RES_TEXTURE;
}

CFTextureResource::CFTextureResource(uint32_t package, uint32_t nameHash)
    : CFResource(package, nameHash, QK_RES_TEXTURE)
{
}

CFTextureResource::~CFTextureResource() = default;

void CFTextureResource::SetFrames(const uint32_t* hashes, uint32_t count)
{
    // A null hashes pointer gives an empty list whatever count is. The frame count is then 1.
    // Example: SetFrames(nullptr, 5) leaves m_frameCount at 1.
    m_frameHashes.assign(hashes, hashes + (hashes ? count : 0));
    m_frameCount = m_frameHashes.empty() ? 1 : uint32_t(m_frameHashes.size());
}

TextureHandle* CFTextureResource::FindFrame(uint32_t hash) const
{
    // Tries the typed table first, then the localised lookup. A record is answered only when its
    // type really is a texture.
    QkResourceRecord* r = FindTypedRecord(hash, QK_RES_TEXTURE);
    if (!r)
        r = qkFindLocalisedResource(QK_RES_TEXTURE, hash);
    return r && r->type == QK_RES_TEXTURE ? static_cast<TextureHandle*>(r) : nullptr;
}

int CFTextureResource::BindWarehouse(QkPackage* context)
{
    CFResource::BindWarehouse(context);
    m_textures.clear();
    // Without a frame list, the first frame is found under the resource's own name hash. If it is
    // missing, binding fails and m_textures stays empty.
    TextureHandle* first = FindFrame(m_frameHashes.empty() ? m_nameHash : m_frameHashes[0]);
    if (!first)
        return 0;
    m_textures.push_back(first);
    // A frame missing from a package shows white rather than failing the whole animation.
    const bool packaged = !(m_flags & RESF_NO_PACKAGE);
    // With an empty frame list, m_frameCount is 1, so this loop does not run. A packageless
    // resource keeps a null slot for a missing frame.
    for (uint32_t i = 1; i < m_frameCount; ++i)
    {
        TextureHandle* t = FindFrame(m_frameHashes[i]);
        if (!t && packaged)
            t = qdGetWhiteTexture();
        m_textures.push_back(t);
    }
    // Size, format and mip information come from the first frame only.
    qdGetTextureInfo(first, &m_width, &m_height, &m_format, &m_frameInfo, &m_currentFrame, &m_mipLevels);
    return 1;
}

void CFTextureResource::Unload()
{
    CFResource::Unload();
    m_textures.clear();
}

CFResource* CFTextureResource::Clone(CFResource* target)
{
    auto copyFields = [this](CFTextureResource* t)
    {
        t->m_frameCount = m_frameCount;
        t->m_frameHashes = m_frameHashes;
        t->m_textures = m_textures;
        t->m_width = m_width;
        t->m_height = m_height;
        t->m_format = m_format;
        t->m_frameInfo = m_frameInfo;
        t->m_currentFrame = m_currentFrame;
        t->m_mipLevels = m_mipLevels;
    };
    return CloneAs<CFTextureResource>(target, copyFields);
}

CFRenderTargetResource::CFRenderTargetResource()
{
    m_type = QD_RES_RENDER_TARGET;
}

CFRenderTargetResource::CFRenderTargetResource(uint32_t package, uint32_t nameHash)
    : CFResource(package, nameHash, QD_RES_RENDER_TARGET)
{
}

CFRenderTargetResource::~CFRenderTargetResource()
{
    DropOwned();
}

void CFRenderTargetResource::DropOwned()
{
    // Only a target this resource created is destroyed. A borrowed one is just forgotten.
    if (m_owned && m_target)
        qdDestroyRenderTarget(m_target);
    m_owned = false;
    m_target = nullptr;
}

int CFRenderTargetResource::BindWarehouse(QkPackage* context)
{
    CFResource::BindWarehouse(context);
    // A target owned from an earlier bind is destroyed before looking up the record again.
    DropOwned();
    RenderTarget* found = qdRenderTargetOfRecord(FindTypedRecord(m_nameHash, QD_RES_RENDER_TARGET));
    if (!found)
        return 0;
    qdGetRenderTargetInfo(found, &m_width, &m_height, &m_colourBits, &m_depthBits, nullptr, nullptr);
    // Without RESF_OWN_RENDER_TARGET, the found target is shared. With it, a new target of the
    // same size, bit depths and flags is created, with at least 1 colour surface. It counts as
    // owned only if creation succeeded.
    if (!(m_flags & RESF_OWN_RENDER_TARGET))
    {
        m_target = found;
        return 1;
    }
    m_target = qdCreateRenderTarget(m_width, m_height, m_colourBits, m_depthBits, found->flags,
                                    uint8_t(found->colourSurfaces ? found->colourSurfaces : 1), nullptr);
    m_owned = m_target != nullptr;
    return m_target ? 1 : 0;
}

void CFRenderTargetResource::Unload()
{
    CFResource::Unload();
    DropOwned();
}

CFResource* CFRenderTargetResource::Clone(CFResource* target)
{
    auto copyFields = [this](CFRenderTargetResource* t)
    {
        t->m_width = m_width;
        t->m_height = m_height;
        t->m_colourBits = m_colourBits;
        t->m_depthBits = m_depthBits;
        // An owned target stays with its owner: the clone owns one of its own of the same shape.
        t->DropOwned();
        if (m_owned && m_target)
        {
            t->m_target = qdCreateRenderTarget(m_width, m_height, m_colourBits, m_depthBits, m_target->flags,
                                               uint8_t(m_target->colourSurfaces ? m_target->colourSurfaces : 1),
                                               nullptr);
            t->m_owned = t->m_target != nullptr;
        }
        else
            t->m_target = m_target;
    };
    return CloneAs<CFRenderTargetResource>(target, copyFields);
}
