// The splash-screen and text-holder behaviours.
#include "behaviours/CFBehaviourSplashScreen.h"

#include "display/qdSplash.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectedParam.h"
#include "runtime/resourcesystem/ResourceManager.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"

CFBehaviourSplashScreen::CFBehaviourSplashScreen(CFWorldNode* nodeIn)
    : CFBehaviour(nodeIn, BK_SPLASH_SCREEN), resource(0, "dummy")
{
    phaseFlags = PHASE_RENDER0;
    // The embedded resource gets an extra reference so that its count never drops to zero and
    // frees it.
    resource.AddRef(); // embedded: never deleted through its count
}

CFBehaviourSplashScreen::~CFBehaviourSplashScreen()
{
    // The destructor unregisters only while the registered flag is set; Deactivate clears that
    // flag after unregistering.
    if (registered)
        if (ResourceManager* manager = ResourceManager::Instance())
            manager->Unregister(&resource);
}

void CFBehaviourSplashScreen::NameAfterNode()
{
    if (node && node->IsValid())
        resource.SetNameHash(node->NameHash(), false);
}

void CFBehaviourSplashScreen::Load(TokenStream* stream)
{
    // The splash is named after its node even when there is no stream.
    NameAfterNode();
    if (!stream)
        return;
    // When the node is invalid, NameAfterNode does nothing, so the hash read here stays as the
    // name.
    resource.SetNameHash(stream->ReadHex(), false);
    packageKey = uint32_t(stream->ReadInt());
    drawMode = uint32_t(stream->ReadInt());
    // Four bytes, passed in this order as the last four arguments of the full-screen draw.
    for (uint8_t& c : colour)
        c = stream->ReadByte();
    // Whatever the stored name, the splash is named after its node.
    NameAfterNode();
}

void CFBehaviourSplashScreen::Activate(CFMode_World* world, void* a, void* b)
{
    CFBehaviour::Activate(world, a, b);
    // The package is set on every activation, before registration, so the manager sees the current
    // package key.
    resource.SetPackage(packageKey, 0xFFFFFFFFu, false, false);
    // The splash registers only once per activation; if Register returns null the flag stays
    // false, and Deactivate and the destructor skip Unregister.
    if (ResourceManager* manager = ResourceManager::Instance(); manager && !registered)
        registered = manager->Register(&resource, false, false) != nullptr;
}

void CFBehaviourSplashScreen::Deactivate()
{
    if (registered)
        if (ResourceManager* manager = ResourceManager::Instance())
            manager->Unregister(&resource);
    // The flag is cleared even with no manager present, so a later Activate registers again.
    registered = false;
    CFBehaviour::Deactivate();
}

void CFBehaviourSplashScreen::CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode,
                                     const AllocDesc* desc)
{
    CFBehaviour::CopyTo(target, context, targetNode, desc);
    // The target is assumed to be a splash screen, so the cast is not checked.
    auto* clone = static_cast<CFBehaviourSplashScreen*>(target);
    // The clone is named after its own node, not after this splash's name.
    clone->NameAfterNode();
    clone->packageKey = packageKey;
    for (int i = 0; i < 4; ++i)
        clone->colour[i] = colour[i];
}

void CFBehaviourSplashScreen::Render0(CFDisplayContext*)
{
    // Nothing is drawn until the resource has loaded and holds a record.
    if (!resource.Loaded() || !resource.Record())
        return;
    qdDrawFullScreenImage(static_cast<SplashImage*>(resource.Record()), -1, -1, drawMode, colour[0],
                          colour[1], colour[2], colour[3]);
}

namespace
{
// The first string parameter of an entity class, copied (bounded by its capacity) as 16-bit text.
void CopyFirstString(CFEntityClass* data, char16_t* out, uint32_t capacity)
{
    // The result stays empty when the entity class has no string parameter.
    out[0] = 0;
    const uint32_t stringKind = GetParamKindTable()[PK_STRING].kindHash;
    ReflectedParam param{};
    // At most 256 parameters are scanned, and the scan stops at the first index the lookup
    // rejects.
    for (uint32_t i = 0; i < 256 && data->GetParamByIndex(i, &param); ++i)
    {
        if (param.kindHash != stringKind)
            continue;
        const char* source = static_cast<const char*>(param.Element());
        uint32_t n = 0;
        // Copying stops at the parameter's count, a zero byte, or one slot short of capacity, so
        // the terminator always fits; with capacity 4 and source "abcdef" the text is "abc". Each
        // byte is widened as unsigned.
        for (; source && n < param.count && source[n] && n + 1 < capacity; ++n)
            out[n] = char16_t(uint8_t(source[n]));
        out[n] = 0;
        return;
    }
}
} // namespace

CFBehaviourTextHolderRefPoint::CFBehaviourTextHolderRefPoint(CFWorldNode* nodeIn)
    : CFBehaviour(nodeIn, BK_REF_POINT)
{
}

void CFBehaviourTextHolderRefPoint::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    if (!node || !node->IsValid())
        return;
    const bool enabled = (node->StateFlags() & NODE_STATE_ENABLED) != 0;
    // The render phase and the visibility both follow the node's enabled flag as it stands at this
    // stage.
    SetPhaseFlags(enabled ? uint32_t(NODE_RENDER1) : 0u, NODE_RENDER1, true, false, true);
    node->SetVisible(enabled, false);
    text[0] = 0;
    if (CFEntityClass* data = GetEntityClass(1))
        CopyFirstString(data, text, uint32_t(sizeof(text) / sizeof(text[0])));
}

ClassFactoryEntry* RegisterSplashAndTextHolderClasses()
{
    // Only the splash screen's factory entry is returned; the text holder is registered first as a
    // side effect.
    RegisterBehaviourClass("CFBehaviourTextHolderRefPoint", uint32_t(sizeof(CFBehaviourTextHolderRefPoint)),
                           uint32_t(alignof(CFBehaviourTextHolderRefPoint)), 1,
                           CreateBehaviourOf<CFBehaviourTextHolderRefPoint>);
    return RegisterBehaviourClass("CFBehaviourSplashScreen", uint32_t(sizeof(CFBehaviourSplashScreen)),
                                  uint32_t(alignof(CFBehaviourSplashScreen)), 1,
                                  CreateBehaviourOf<CFBehaviourSplashScreen>);
}
