// Engine event, render-callback, camera, world-closing, stencil-shadow and post-processing actions: the
// handlers hand their parameters to the world layer through the seam.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "registry/stock/StockEntry.h"

namespace
{

// Entries made with this macro use the plain descriptor and an explicit key, with no member name.
#define KEY(P, m, kind, key) STOCK_PARAM_KEY(P, m, kind, kDescPlain, key)

// A resource reference in its named form: the world's path (31 characters) follows its words.
struct StockWorldRef
{
    ResourceRef ref;
    char name[kResourceRefNameSize];
};
// The named form must match the size the parameter reader expects for a named resource reference.
// If it does not, the build fails here.
static_assert(sizeof(StockWorldRef) == ResourceRefSize(kParamFlagResourceNamed));

struct AddRenderCallbackP
{
    using Base = CFAction;
    static constexpr const char* kName = "faAddRenderCallback";
    static constexpr uint32_t kLayout = 0x00354AB2;
    // With every bit set, the update, detach and bind queries all answer 1.
    static constexpr int kSlots = kStockAll;
    // Handed over as the callback's name.
    uint32_t m_name = 0;
    // Narrowed to int8_t on the way to the world, so values outside -128..127 wrap. For example,
    // 300 arrives as 44.
    int32_t m_priority = 0;
    // Zero is passed to the world as order 1 and any other value as 2.
    uint32_t m_order = 0;
    CFAction* m_actionList = nullptr;

    // Resets every parameter to its default but keeps the action-list pointer. A plain reset would
    // set it back to nullptr.
    void InitParams()
    {
        CFAction* list = m_actionList; // the list is owned through the parameter
        *this = AddRenderCallbackP{};
        m_actionList = list;
    }
};
STOCK_CLASS(AddRenderCallbackP, STOCK_PARAM(AddRenderCallbackP, m_name, PK_NAME_HASH, kDescPlain),
            STOCK_PARAM(AddRenderCallbackP, m_priority, PK_INT32, kDescPlain),
            STOCK_PARAM(AddRenderCallbackP, m_order, PK_ENUM, kDescPlain),
            STOCK_PARAM(AddRenderCallbackP, m_actionList, PK_ACTION_LIST, kDescPlain))

struct QuilmEventP
{
    using Base = CFAction;
    static constexpr const char* kName = "faQuilmEvent";
    static constexpr uint32_t kLayout = 0x917C6DED;
    // Raised as the event name.
    char m_eventName[32] = {};
    // Sent as given, or prefixed with the run words when the entry runs immediately.
    char m_parameterString[128] = {};
};
STOCK_CLASS(QuilmEventP, STOCK_PARAM(QuilmEventP, m_eventName, PK_STRING, kDescText32),
            STOCK_PARAM(QuilmEventP, m_parameterString, PK_STRING, kDescText128))

struct QuilmEventWindowP
{
    using Base = CFAction;
    static constexpr const char* kName = "faQuilmEventWindow";
    static constexpr uint32_t kLayout = 0x36091782;
    char m_eventName[32] = {};
    char m_parameterString[128] = {};
    // Copied to the run context together with the window's start and end.
    int32_t m_windowCount = 1;
    uint8_t m_windowFlag = 0; // read by no handler
    float m_windowStart = 0;
    float m_windowEnd = 0;
};
STOCK_CLASS(QuilmEventWindowP, STOCK_PARAM(QuilmEventWindowP, m_eventName, PK_STRING, kDescText32),
            STOCK_PARAM(QuilmEventWindowP, m_parameterString, PK_STRING, kDescText128),
            KEY(QuilmEventWindowP, m_windowCount, PK_INT32, 0x9E02236A),
            KEY(QuilmEventWindowP, m_windowFlag, PK_BYTE, 0xD73EF11F),
            KEY(QuilmEventWindowP, m_windowStart, PK_FLOAT, 0x99EF61AD),
            KEY(QuilmEventWindowP, m_windowEnd, PK_FLOAT, 0xD58962A2))

struct CameraWobbleP
{
    using Base = CFAction;
    static constexpr const char* kName = "faCameraWobble";
    static constexpr uint32_t kLayout = 0x73E080F6;
    // Defaults handed to the world's CameraWobble, unless the entry runs immediately, in which
    // case the duration is sent as 0.
    float m_amplitude = 50;
    float m_duration = 1;
    float m_frequency = 2;
    uint32_t m_style = 3;
};
STOCK_CLASS(CameraWobbleP, STOCK_PARAM(CameraWobbleP, m_amplitude, PK_FLOAT, kDescPlain),
            STOCK_PARAM(CameraWobbleP, m_duration, PK_FLOAT, kDescPlain),
            KEY(CameraWobbleP, m_frequency, PK_FLOAT, 0xA61768B8),
            STOCK_PARAM(CameraWobbleP, m_style, PK_ENUM, kDescPlain))

struct CloseWorldP
{
    using Base = CFAction;
    static constexpr const char* kName = "faCloseWorld";
    static constexpr uint32_t kLayout = 0xE5686661;
    // By default the name is empty, so the handler passes a null name.
    StockWorldRef m_world{{0, 4, nullptr}, {}};
};
STOCK_CLASS(CloseWorldP, STOCK_PARAM(CloseWorldP, m_world, PK_RESOURCE, kDescWorldRef))

struct DebugEchoP
{
    using Base = CFAction;
    static constexpr const char* kName = "faDebugEcho";
    static constexpr uint32_t kLayout = 0xDFD54C73;
    char m_message[128] = {};
    uint8_t m_echoFlag = 0; // read by no handler
};
STOCK_CLASS(DebugEchoP, STOCK_PARAM(DebugEchoP, m_message, PK_STRING, kDescText128),
            KEY(DebugEchoP, m_echoFlag, PK_BYTE, 0x4090DC9C))

struct DisableStencilShadowsP
{
    using Base = CFAction;
    static constexpr const char* kName = "faDisableStencilShadows";
    static constexpr uint32_t kLayout = 0x1C82FE6B;
    // Handed to FillShadowPass before the shadow pass stops.
    int32_t m_alpha = 64;
};
STOCK_CLASS(DisableStencilShadowsP, STOCK_PARAM(DisableStencilShadowsP, m_alpha, PK_INT32, kDescPlain))

struct EnableStencilShadowsP
{
    using Base = CFAction;
    static constexpr const char* kName = "faEnableStencilShadows";
    static constexpr uint32_t kLayout = 0x87CC467D;
    // Sent to SetShadowExtrudeScale.
    float m_bias = 0;
    // Sent to SetShadowExtrude.
    float m_length = 5000;
};
STOCK_CLASS(EnableStencilShadowsP, STOCK_PARAM(EnableStencilShadowsP, m_bias, PK_FLOAT, kDescPlain),
            STOCK_PARAM(EnableStencilShadowsP, m_length, PK_FLOAT, kDescPlain))

struct EnablePostProcessingPipelineP
{
    using Base = CFAction;
    static constexpr const char* kName = "faEnablePostProcessingPipeline";
    static constexpr uint32_t kLayout = 0xEE32FE26;
    // Starts with a null resource, and in that case the handler does nothing.
    ResourceRef m_pipeline{0, 4, nullptr};
    uint8_t m_enable = 0;
};
STOCK_CLASS(EnablePostProcessingPipelineP,
            STOCK_PARAM(EnablePostProcessingPipelineP, m_pipeline, PK_RESOURCE, kDescPostProcPipe),
            STOCK_PARAM(EnablePostProcessingPipelineP, m_enable, PK_BYTE, kDescPlain))

// --- Handlers ---------------------------------------------------------------------------------------

CFMode_World* CurrentWorld(CFActionListEntry* e)
{
    // Null when there are no world services, so callers only need to check the result.
    return W().world ? W().world->GetWorld(e->m_context) : nullptr;
}

// The run context of an immediate run, or null outside one.
StockRunContext* ImmediateRunContext(CFActionListEntry* e)
{
    return W().world && StockImmediate(e) ? W().world->RunContext(e->m_context) : nullptr;
}

// Needs both an action list and a current world; otherwise nothing is registered.
int AddRenderCallback(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(AddRenderCallbackP, e);
    // A callback without a list would run nothing.
    if (!p.m_actionList)
        return 0;
    if (CFMode_World* world = CurrentWorld(e))
        W().world->AddRenderCallback(world, p.m_name, p.m_actionList, static_cast<int8_t>(p.m_priority),
                                     p.m_order ? 2 : 1);
    return 0;
}

int QuilmEvent(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(QuilmEventP, e);
    // Without world services no event is raised at all.
    if (!W().world)
        return 0;
    if (StockRunContext* run = ImmediateRunContext(e))
    {
        // Room for two 8-digit hex words, the two separating spaces, and the parameter text with
        // its terminator.
        char text[8 + 1 + 8 + 1 + sizeof p.m_parameterString];
        // For example, words 0x1A and 0xFF with the text "go" give "0000001a 000000ff go".
        snprintf(text, sizeof text, "%08x %08x %s", run->words[0], run->words[1], p.m_parameterString);
        W().world->RaiseEvent(p.m_eventName, text);
        return 0;
    }
    // Outside an immediate run, the parameter text is sent without a prefix.
    W().world->RaiseEvent(p.m_eventName, p.m_parameterString);
    return 0;
}

// Acts only in an immediate run. Outside one, no window is stored and no event is raised.
int QuilmEventWindow(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(QuilmEventWindowP, e);
    StockRunContext* run = ImmediateRunContext(e);
    if (!run)
        return 0;
    // The window and flag 0x2 are stored on the run context before the event is raised.
    run->windowCount = p.m_windowCount;
    run->windowStart = p.m_windowStart;
    run->windowEnd = p.m_windowEnd;
    run->flags |= 0x2;
    W().world->RaiseEvent(p.m_eventName, p.m_parameterString);
    return 0;
}

// The frequency is declared before the style but is passed last.
int CameraWobble(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(CameraWobbleP, e);
    if (CFMode_World* world = CurrentWorld(e))
        W().world->CameraWobble(world, p.m_amplitude, StockImmediate(e) ? 0.0f : p.m_duration, p.m_style,
                                p.m_frequency);
    return 0;
}

// Passes the current world even when it is null, along with the stored name.
int CloseWorld(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(CloseWorldP, e);
    if (!W().world)
        return 0;
    // The buffer is one byte longer than the stored name and zero-filled, so the copy below is
    // always terminated.
    char name[kResourceRefNameSize + 1] = {};
    memcpy(name, p.m_world.name, kResourceRefNameSize); // stored text need not end in a terminator
    // An empty name is sent as null and not as an empty string.
    W().world->CloseWorld(CurrentWorld(e), name[0] ? name : nullptr);
    return 0;
}

// The shared empty handler: the message is never printed.
int DebugEcho(CFActionListEntry*)
{
    return 0;
}

// The screen is filled with the alpha, and only then is the shadow pass stopped.
int DisableStencilShadows(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(DisableStencilShadowsP, e);
    if (!W().render)
        return 0;
    W().render->FillShadowPass(p.m_alpha);
    W().render->StopShadowPass();
    return 0;
}

// The extrude length and scale are set before the pass starts, and the volume states are set last.
int EnableStencilShadows(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EnableStencilShadowsP, e);
    if (!W().render)
        return 0;
    W().render->SetShadowExtrude(p.m_length);
    W().render->SetShadowExtrudeScale(p.m_bias);
    W().render->StartShadowPass();
    W().render->SetShadowVolumeStates();
    return 0;
}

// Any nonzero m_enable passes true, and zero passes false.
int EnablePostProcessingPipeline(CFActionListEntry* e)
{
    auto& p = STOCK_PARAMS_OF(EnablePostProcessingPipelineP, e);
    CFMode_World* world = CurrentWorld(e);
    if (world && p.m_pipeline.resource)
        W().world->EnablePostProcessingPipeline(world, p.m_pipeline.resource, p.m_enable != 0);
    return 0;
}

// Each record pairs a parameter class with its handler, and its factory and name come from that
// class.
const ActionTableRecord kEngineRecords[] = {
    STOCK_RECORD(AddRenderCallbackP, AddRenderCallback),
    STOCK_RECORD(QuilmEventP, QuilmEvent),
    STOCK_RECORD(QuilmEventWindowP, QuilmEventWindow),
    STOCK_RECORD(CameraWobbleP, CameraWobble),
    STOCK_RECORD(CloseWorldP, CloseWorld),
    STOCK_RECORD(DebugEchoP, DebugEcho),
    STOCK_RECORD(DisableStencilShadowsP, DisableStencilShadows),
    STOCK_RECORD(EnableStencilShadowsP, EnableStencilShadows),
    STOCK_RECORD(EnablePostProcessingPipelineP, EnablePostProcessingPipeline),
};

} // namespace

// The buffer at out must hold all nine records. The count returned lets the caller advance past
// them.
uint32_t AppendStockEngineActions(ActionTableRecord* out)
{
    std::copy(std::begin(kEngineRecords), std::end(kEngineRecords), out);
    return static_cast<uint32_t>(std::size(kEngineRecords));
}
