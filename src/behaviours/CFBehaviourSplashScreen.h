// The splash-screen behaviour: a full-screen image (a splash resource named after its node) tinted by a
// colour, drawn in render variant 0 once its package has loaded.
#pragma once

#include <cstdint>

#include "runtime/resourcesystem/CFTypedResources.h"
#include "world/CFBehaviour.h"

class CFBehaviourSplashScreen : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourSplashScreen")

  public:
    explicit CFBehaviourSplashScreen(CFWorldNode* node);
    ~CFBehaviourSplashScreen() override;

    // The node's name, the stored name, then package key, draw mode and the four colour bytes.
    void Load(TokenStream* stream) override;
    // Registers the embedded resource under the package key, so that it loads with its package.
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;
    void CopyTo(CFBehaviour* target, void* context, CFWorldNode* targetNode, const AllocDesc* desc) override;
    // Nothing until the image has loaded.
    void Render0(CFDisplayContext* context) override;

    // The resource takes the node's name hash (a splash is always named after its node).
    void NameAfterNode();

    CFSplashResource resource;
    uint32_t packageKey = 0;
    uint32_t drawMode = 1;
    uint8_t colour[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    bool registered = false;
};

// The text-holder reference point: a text copied from its entity class, shown while its node is enabled.
class CFBehaviourTextHolderRefPoint : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourTextHolderRefPoint")

  public:
    explicit CFBehaviourTextHolderRefPoint(CFWorldNode* node);
    // Render variant 1 and the node's visibility follow the node's enabled flag; the text is copied.
    void InitialiseStage(CFMode_World* world, int32_t stage) override;

    char16_t text[128] = {};
};

ClassFactoryEntry* RegisterSplashAndTextHolderClasses();
