// The start-up option table and the kernel start-up settings parsed from the command line.
#include "app/StartupOptions.h"

#include "app/CommandLinePaths.h"
#include "app/ConfigStore.h"
#include "kernel/qkCommandLine.h"
#include "kernel/qkWindow.h"
#include "kernel/services/qkLog.h"
#include "kernel/services/qkResourceTable.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Long name, short name, kind and default, in table order.
const StartupOption g_StartupOptions[STARTUP_OPTION_COUNT] = {
    {"screenspaceareaouterradiussqr", "ssaors", StartupOptionKind::Float, 0, 0.0f, nullptr},
    {"screenspaceareainnerradiussqr", "ssairs", StartupOptionKind::Float, 0, 0.0f, nullptr},
    {"screenspaceareaglobalcull", "ssagc", StartupOptionKind::Float, 0, 0.0f, nullptr},
    {"forcematerialinstancing", "fmi", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"resourcestreamwindowsize", "rsws", StartupOptionKind::Int, 65536, 0.0f, nullptr},
    {"resourcestreamwindowalignment", "rswa", StartupOptionKind::Int, 128, 0.0f, nullptr},
    {"resourcestreammaxsharedresources", "rsmsr", StartupOptionKind::Int, 1024, 0.0f, nullptr},
    {"maxtaskpools", "mtp", StartupOptionKind::Int, 7, 0.0f, nullptr},
    {"maxtasks", "mt", StartupOptionKind::Int, 256, 0.0f, nullptr},
    {"maximmediatetasks", "mit", StartupOptionKind::Int, 64, 0.0f, nullptr},
    {"maxglyphs", "mg", StartupOptionKind::Int, 512, 0.0f, nullptr},
    {"maxthreads", "t", StartupOptionKind::Int, 32, 0.0f, nullptr},
    {"timercount", "nt", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"timerverts", "ntv", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"timervertstext", "ntvt", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"xres", "x", StartupOptionKind::Int, 1280, 0.0f, nullptr},
    {"yres", "y", StartupOptionKind::Int, 720, 0.0f, nullptr},
    {"bpp", "b", StartupOptionKind::Int, 32, 0.0f, nullptr},
    {"zdepth", "z", StartupOptionKind::Int, 24, 0.0f, nullptr},
    {"dispflags", "df", StartupOptionKind::Int, 64, 0.0f, nullptr},
    {"matchConsoleRes", "mcr", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"pspclipping", "pspclip", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"heapsize", "hs", StartupOptionKind::Int, 409600, 0.0f, nullptr},
    {"heapsizereservedforos", "hsros", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"initflags", "if", StartupOptionKind::Int, 0x800, 0.0f, nullptr},
    {"enableDebugConsole", "dConsole", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"enableDebugLog", "dLog", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"enableDebugOutput", "dOut", StartupOptionKind::Int, 1, 0.0f, nullptr},
    {"nonExclusive", "nex", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"allowMultipleApps", "multiApp", StartupOptionKind::Int, 1, 0.0f, nullptr},
    {"useMaximumHeap", "maxHeap", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"fps", "f", StartupOptionKind::Int, 60, 0.0f, nullptr},
    {"minfps", "m", StartupOptionKind::Int, 10, 0.0f, nullptr},
    {"managelights", "ml", StartupOptionKind::Int, 2, 0.0f, nullptr},
    {"palmode", "pal", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"debugswapsticks", "dcss", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"debuginvertxaxis", "dcix", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"debuginvertyaxis", "dciy", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"debugcampcinput", "dcpc", StartupOptionKind::Int, 1, 0.0f, nullptr},
    {"nearclip", "nclp", StartupOptionKind::Float, 0, 20.0f, nullptr},
    {"farclip", "fclp", StartupOptionKind::Float, 0, 50000.0f, nullptr},
    {"debugpad", "dp", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"pushdebugcontrolmode", "pdcm", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"showassertstring", "sa", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"showassertstringalways", "saa", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"showfps", "sf", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"showheap", "sh", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"showheapallocationcount", "shac", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"showanimbar", "sb", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"showsafeframe", "ss", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"pooling", "pool", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"floatexceptions", "fpexp", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"qnanheapfill", "qnan", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"heapallocfill", "haf", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"heapfreefill", "hff", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"fullscreen", "fs", StartupOptionKind::Int, 1, 0.0f, nullptr},
    {"verboselevel", "vl", StartupOptionKind::Int, 5, 0.0f, nullptr},
    {"verboseresources", "vr", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"parentwindow", "pw", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"notifywindow", "nw", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"dispx", "dpx", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"dispy", "dpy", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"useglentwire", "gw", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"usenetcomms", "nc", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"nowinborder", "nwb", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"nowinresize", "nwr", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"verts2d", "v2d", StartupOptionKind::Int, 200, 0.0f, nullptr},
    {"verts3d", "v3d", StartupOptionKind::Int, 10000, 0.0f, nullptr},
    {"mousegui", "mgui", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"resourcelinks", "rl", StartupOptionKind::Int, 400, 0.0f, nullptr},
    {"instancingbuffersize", "ibs", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"rendercallbacks", "rc", StartupOptionKind::Int, 8, 0.0f, nullptr},
    {"maxpackages", "maxp", StartupOptionKind::Int, 64, 0.0f, nullptr},
    {"maxresourceclienttablepackages", "maxrcp", StartupOptionKind::Int, 1024, 0.0f, nullptr},
    {"maxstreams", "maxs", StartupOptionKind::Int, 16, 0.0f, nullptr},
    {"ringbuffersize", "rbs", StartupOptionKind::Int, 4, 0.0f, nullptr},
    {"ringbufferthreshold", "rbt", StartupOptionKind::Int, 3, 0.0f, nullptr},
    {"legacyaudio", "legaud", StartupOptionKind::Int, 1, 0.0f, nullptr},
    {"minmicdftfrequency", "mdftfreq", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"dfthighestfreq", "dfthighf", StartupOptionKind::Int, 1300, 0.0f, nullptr},
    {"fmodstreambuffersize", "fmodbufs", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"fmoddecodebuffersize", "fmoddec", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"fmodmaxcodecs", "fmodcods", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"fmodprofiling", "fmodprof", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"fmodnetworking", "fmodnet", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"fmodmultithreaded", "fmodmt", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"fmoddoppler", "fmoddop", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"fmoddetailedsounddef", "fmodddef", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"reservedgroups", "rg", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"nologo", "nl", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"propertytasks", "pt", StartupOptionKind::Int, 512, 0.0f, nullptr},
    {"timeout", "to", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"fixuptime", "ft", StartupOptionKind::Int, 85, 0.0f, nullptr},
    {"endsceneflags", "esf", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"modestackdepth", "msd", StartupOptionKind::Int, 20, 0.0f, nullptr},
    {"modestackactionqueuesize", "msaqs", StartupOptionKind::Int, 16, 0.0f, nullptr},
    {"360gpubuffer1", "360gpu1", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"360gpubuffer2", "360gpu2", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"360scaler", "360sc", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"maxvidinstances", "mvidinsts", StartupOptionKind::Int, 2, 0.0f, nullptr},
    {"showerror", "err", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"reqstenshadsoft", "rsss", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"refraster", "ref", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"pcframebufalpha", "fba", StartupOptionKind::Int, 1, 0.0f, nullptr},
    {"fontbuffersize", "fntbs", StartupOptionKind::Int, 4096, 0.0f, nullptr},
    {"pcxbgreyscale", "pcxbgs", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"dodummypresent", "ddp", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"initialclearcolour", "icc", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"envvarsfromfile", "revf", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"envvarsfile", "evf", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"interfacevariables", "ivar", StartupOptionKind::Int, 32, 0.0f, nullptr},
    {"queuedebugdrawsize", "qdds", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"modefactories", "mofa", StartupOptionKind::Int, 64, 0.0f, nullptr},
    {"entitydatafactories", "edfa", StartupOptionKind::Int, 64, 0.0f, nullptr},
    {"refcountedfactories", "rcfa", StartupOptionKind::Int, 256, 0.0f, nullptr},
    {"nodefactories", "nofa", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"behaviourfactories", "befa", StartupOptionKind::Int, 256, 0.0f, nullptr},
    {"designernodefactories", "dnfa", StartupOptionKind::Int, 32, 0.0f, nullptr},
    {"multimethodrendererfactories", "mmrf", StartupOptionKind::Int, 32, 0.0f, nullptr},
    {"huddebugfactories", "hdfa", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"animgraphplaybacknodesmax", "agpgn", StartupOptionKind::Int, 100, 0.0f, nullptr},
    {"animgraphdeltaepsilon", "agdte", StartupOptionKind::Float, 0, 0.005f, nullptr},
    {"animgraphanimtimeepsilon", "agate", StartupOptionKind::Float, 0, 0.001f, nullptr},
    {"sectorfactories", "sefa", StartupOptionKind::Int, 8, 0.0f, nullptr},
    {"pushsimmode", "simmode", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"maxupdatingnodes", "maxupn", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"maxvisiblenodes", "maxvisn", StartupOptionKind::Int, 1024, 0.0f, nullptr},
    {"maxroomsperworld", "maxrpw", StartupOptionKind::Int, 30, 0.0f, nullptr},
    {"maxportalsperroom", "maxppr", StartupOptionKind::Int, 8, 0.0f, nullptr},
    {"maxoccludersperroom", "maxopr", StartupOptionKind::Int, 8, 0.0f, nullptr},
    {"reflectionplanerts", "rprts", StartupOptionKind::Int, 1, 0.0f, nullptr},
    {"reflectionplanesourcertwidth", "rprtw", StartupOptionKind::Int, 1024, 0.0f, nullptr},
    {"reflectionplanesourcertheight", "rprth", StartupOptionKind::Int, 1024, 0.0f, nullptr},
    {"reflectionplanesourcertbits", "rprtb", StartupOptionKind::Int, 64, 0.0f, nullptr},
    {"reflectionplanesourcertflags", "rprtf", StartupOptionKind::Int, 32, 0.0f, nullptr},
    {"reflectionplaneblurredrtwidth", "rpbrtw", StartupOptionKind::Int, 128, 0.0f, nullptr},
    {"reflectionplaneblurredrtheight", "rpbrth", StartupOptionKind::Int, 128, 0.0f, nullptr},
    {"reflectionplaneblurredrtbits", "rpbrtb", StartupOptionKind::Int, 64, 0.0f, nullptr},
    {"reflectionplaneblurredrtflags", "rpbrtf", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"reflectionplaneclearmode", "rpcm", StartupOptionKind::Int, 16, 0.0f, nullptr},
    {"loadnewestworld", "lnw", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"maxnoofpotlights", "mnpl", StartupOptionKind::Int, 32, 0.0f, nullptr},
    {"loadfromdisk", "disk", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"noloadfromdisk", "nodisk", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"debuglogpath", "dlpth", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"pcpadmapping", "pcpm", StartupOptionKind::Text, 0, 0.0f, "xenon"},
    {"language", "lang", StartupOptionKind::Text, 0, 0.0f, ""},
    {"world", "w", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"worldclass", "wc", StartupOptionKind::Text, 0, 0.0f, "CFMode_World"},
    {"debugfont", "font", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"debugmodestreamsize", "dmss", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"debugguistreamsize", "dgss", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"debughudstreamsize", "dhss", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"hostassets", "ha", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"debugCamera", "dcam", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"camera", "cam", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"debugMode", "dmode", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"worlddebugnode", "wdnode", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"windowtitle", "title", StartupOptionKind::Text, 0, 0.0f, ""},
    {"dispscale", "dps", StartupOptionKind::Text, 0, 0.0f, "1.0f"},
    {"useexehomedir", "exehome", StartupOptionKind::Int, 1, 0.0f, nullptr},
    {"jobrole", "role", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"onlineWorld", "olw", StartupOptionKind::Text, 0, 0.0f, "w_Online"},
    {"onlinePath", "olp", StartupOptionKind::Text, 0, 0.0f, "packages"},
    {"wiiClassicControllerHBM", "wiicc", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"emulatedMem1InMem2", "mem1mem2", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"defaultGuiOpen", "tarskGUI", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"stereoscopySupport", "s3d", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"stereoscopyRTWidth", "s3drtw", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"stereoscopyRTHeight", "s3drth", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"stereoscopyPreset", "s3dp", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"wiiBalanceBoard", "wiibb", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"hideOverlays", "ho", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"allowlowspec", "als", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"wiiMotionPlusSupport", "wiismpls", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"wiiMotionPlusDedicated", "wiidmpls", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"spucullingviewportringbuffersize", "scullvprbuf", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"spuculling", "scull", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"spucullingusesystemram", "scullsram", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"spucullingsharedbuffer", "scullsbuf", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"spucullinginputringbuffer", "scullirbuf", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"spucount", "spus", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"maxparts", "mparts", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"maxseqs", "mseqs", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"mopenal", "maxopenal", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"escapetoquit", "etq", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"pspbackgroundloadbuffer", "pspbgload", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"wiihbm_commonpackage", "wiihbmcom", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"wiihbm_languagepackage", "wiihbmlang", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"wiihbm_commonpackage_reserve", "wiihbmcom_rs", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"wiihbm_languagepackage_reserve", "wiihbmlang_rs", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"wiiskb_commonpackage", "wiiskbcom", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"wiiskb_languagepackage", "wiiskblang", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"wiiskb_commonpackage_reserve", "wiiskbcom_rs", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"wiiskb_languagepackage_reserve", "wiiskblang_rs", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"wiiskb_requires_loading", "wiiskbloading", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"defaultactor", "actor", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"default_anim_resource", "animresource", StartupOptionKind::Text, 0, 0.0f, nullptr},
    {"nqi", "noofQuadIndices", StartupOptionKind::Int, 500, 0.0f, nullptr},
    {"feld", "feLightingDebug", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"rld", "RenderLegacyDebug", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"3dscmdbufsize", "3dscmdbuf", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"3dscmdbufpkts", "3dscmdpkt", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"3dsStereoFactor", "3dsStereoF", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"3dsStereoMaxParallax", "3dsStereoP", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"3dsStereoNearPlane", "3dsStereoN", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"3dsAntiAlias2x2", "3dsAA2x2", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"3dsAntiAlias1x2", "3dsAA1x2", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"worldNodeNumPages", "nodeNumPages", StartupOptionKind::Int, 100, 0.0f, nullptr},
    {"worldNodeNumEntriesPerPage", "nodeNumEntries", StartupOptionKind::Int, 128, 0.0f, nullptr},
    {"worldNodePreallocPageContents", "nodePreallocPages", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"worldNodePageDeleteWhenEmpty", "nodePageDelete", StartupOptionKind::Int, 1, 0.0f, nullptr},
    {"worldNodeCreateDebugStruct", "nodeDebug", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"collNodeNumPages", "collNodeNumPages", StartupOptionKind::Int, 100, 0.0f, nullptr},
    {"collNodeNumEntriesPerPage", "collNodeNumEntries", StartupOptionKind::Int, 128, 0.0f, nullptr},
    {"collNodePreallocPageContents", "collNodePreallocPages", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"collNodePageDeleteWhenEmpty", "collNodePageDelete", StartupOptionKind::Int, 1, 0.0f, nullptr},
    {"collNodeCreateDebugStruct", "collNodeDebug", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"resourceResourcesNumPages", "resourceResourcesNumPages", StartupOptionKind::Int, 100, 0.0f, nullptr},
    {"resourceResourcesNumEntriesPerPage", "resourceResourcesNumEntries", StartupOptionKind::Int, 128, 0.0f,
     nullptr},
    {"resourceResourcesPreallocPageContents", "resourceResourcesPreallocPages", StartupOptionKind::Int, 0,
     0.0f, nullptr},
    {"iPhoneStyleTouchInput", "iPhoneStyleTouchInput", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"noUserQuit", "noquit", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"livelinkPort", "lPort", StartupOptionKind::Int, 0, 0.0f, nullptr},
    {"applicationglobals", "appglobals", StartupOptionKind::Int, 100, 0.0f, nullptr},
};

namespace
{
// The single settings record: ParseStartupOptions fills it from the store and the table defaults,
// ApplyStartupOption changes it item by item, and GetKernelStartupSettings hands out its address.
KernelStartupSettings g_settings;

// Both names compare without regard to case, so "HS", "hs" and "HeapSize" all select heapsize.
bool NameIs(const char* key, const char* longName, const char* shortName)
{
    return strcasecmp(key, longName) == 0 || strcasecmp(key, shortName) == 0;
}

// Only "TRUE" in any case, or exactly "1", counts as on; "yes", "2" or " 1" count as off, and off
// clears the bit in SetFlag.
bool IsTrue(const char* value)
{
    return strcasecmp(value, "TRUE") == 0 || strcmp(value, "1") == 0;
}

// Only the one bit changes; all other bits of g_settings.initFlags are left as they are.
void SetFlag(uint32_t flag, bool on)
{
    if (on)
        g_settings.initFlags |= flag;
    else
        g_settings.initFlags &= ~flag;
}

// Sizes and counts from the command line: negative values are refused.
bool ReadCount(const char* key, const char* value, int32_t* out)
{
    // On refusal *out keeps its earlier value, so a negative item leaves the baseline or an
    // earlier item's value in place.
    int32_t number = ConfigTextToInt(value);
    if (number < 0)
    {
        qkLog("ApplyStartupOption: %s=%s refused (negative)\n", key, value);
        return false;
    }
    *out = number;
    return true;
}

// The option is read by its long name, through the store, with its table default as the fallback.
int32_t OptionInt(const char* longName)
{
    return StartupOptionInt(longName);
}

// The kernel-level count of key from value, refused with a log line outside its range.
bool ReadRangedCount(const char* key, const char* value, int32_t* out)
{
    // The range is looked up by the row's long name, so a short key such as "rsws" checks the same
    // bounds; with no table row or no range, any number is accepted, negative ones included.
    const StartupOption* option = FindStartupOption(key);
    const ConfigCountRange* range = option ? FindConfigCountRange(option->longName) : nullptr;
    int32_t number = ConfigTextToInt(value);
    // The bounds are inclusive: a number equal to minimum or maximum passes.
    if (range && (number < range->minimum || number > range->maximum))
    {
        qkLog("ApplyStartupOption: %s=%s refused (%d to %d)\n", key, value, range->minimum, range->maximum);
        return false;
    }
    *out = number;
    return true;
}
} // namespace

const StartupOption* FindStartupOption(const char* name)
{
    if (!name)
        return nullptr;
    // Rows are scanned in table order, and the first row whose long or short name matches without
    // regard to case is returned; a null name finds nothing.
    for (const StartupOption& option : g_StartupOptions)
    {
        if (strcasecmp(option.longName, name) == 0 || strcasecmp(option.shortName, name) == 0)
            return &option;
    }
    return nullptr;
}

int32_t StartupOptionInt(const char* longName)
{
    const StartupOption* option = FindStartupOption(longName);
    // An unknown name returns 0 without asking the store.
    if (!option)
        return 0;
    // The fallback follows the row's kind: a Float default is truncated (nearclip's 20.0f gives
    // 20), a Text default is parsed by ConfigTextToInt, and an Int row uses intDefault.
    int32_t fallback = option->intDefault;
    if (option->kind == StartupOptionKind::Float)
        fallback = (int32_t)option->floatDefault;
    else if (option->kind == StartupOptionKind::Text)
        fallback = ConfigTextToInt(option->textDefault);
    // Both names are passed, so a value stored under either the long or the short name is found.
    return ConfigStore::GetInt(option->longName, option->shortName, fallback);
}

float StartupOptionFloat(const char* longName)
{
    const StartupOption* option = FindStartupOption(longName);
    if (!option)
        return 0.0f;
    float fallback = option->floatDefault;
    // An Int row's default is converted, so fps gives 60.0f when nothing is stored.
    if (option->kind == StartupOptionKind::Int)
        fallback = (float)option->intDefault;
    else if (option->kind == StartupOptionKind::Text)
        fallback = ConfigTextToFloat(option->textDefault);
    return ConfigStore::GetFloat(option->longName, option->shortName, fallback);
}

const char* StartupOptionString(const char* longName)
{
    const StartupOption* option = FindStartupOption(longName);
    if (!option)
        return nullptr;
    // The default handed on is textDefault, which is null for the numeric rows of the table, so
    // for them only a stored value yields text.
    return ConfigStore::GetString(option->longName, option->shortName, option->textDefault);
}

KernelStartupSettings* GetKernelStartupSettings()
{
    return &g_settings;
}

void ResetKernelStartupSettings()
{
    // Everything applied earlier is dropped, including heapSizeTooSmall, the debug log path and
    // the init flags.
    g_settings = KernelStartupSettings{};
}

void ApplyStartupOption(const char* key, const char* value)
{
    // A null key or value changes nothing.
    if (!key || !value)
        return;
    // This is computed once for the flag branches; the count branches parse value themselves and
    // ignore it.
    bool on = IsTrue(value);
    if (NameIs(key, "heapsize", "hs"))
    {
        // The value is read in kilobytes.
        int32_t kb = ConfigTextToInt(value);
        // Stored in bytes later: a heap that can start, and the byte count must fit.
        if (kb < STARTUP_MIN_HEAP_KB)
        {
            qkLog("heapsize=%s is too small: start-up needs at least heapsize=%d (KB)\n", value,
                  int(STARTUP_MIN_HEAP_KB));
            // A heap below the minimum keeps the previous heapSizeKB and only raises
            // heapSizeTooSmall; a later valid heapsize item clears the mark again.
            g_settings.heapSizeTooSmall = true;
        }
        else if (kb > INT32_MAX / 1024)
            qkLog("ApplyStartupOption: heapsize=%s refused\n", value);
        else
        {
            // The upper limit is INT32_MAX / 1024 = 2097151 KB, whose 2147482624 bytes still fit
            // in int32_t; a larger value is logged and both fields stay as they were.
            g_settings.heapSizeKB = kb;
            g_settings.heapSizeTooSmall = false;
        }
    }

    // Several keys drive the same bit in opposite senses: "nex=1" and "ex=0" both set
    // KERNEL_INIT_NON_EXCLUSIVE, and "nd=1" and "dOut=0" both set KERNEL_INIT_NO_DEBUG_OUTPUT.
    // "initflags" replaces the whole word, so a flag item before it on the command line is
    // overwritten, while one after it adjusts the new value.
    if (NameIs(key, "heapsizereservedforos", "hsros"))
        ReadCount(key, value, &g_settings.heapSizeReserved);
    else if (NameIs(key, "nonexclusive", "nex"))
        SetFlag(KERNEL_INIT_NON_EXCLUSIVE, on);
    else if (NameIs(key, "exclusive", "ex"))
        SetFlag(KERNEL_INIT_NON_EXCLUSIVE, !on);
    else if (NameIs(key, "nodebugoutput", "nd"))
        SetFlag(KERNEL_INIT_NO_DEBUG_OUTPUT, on);
    else if (NameIs(key, "enableDebugOutput", "dOut"))
        SetFlag(KERNEL_INIT_NO_DEBUG_OUTPUT, !on);
    else if (NameIs(key, "enableDebugLog", "dLog"))
        SetFlag(KERNEL_INIT_NO_DEBUG_LOG, !on);
    else if (NameIs(key, "enabledebugconsole", "dConsole"))
        SetFlag(KERNEL_INIT_DEBUG_CONSOLE, on);
    else if (NameIs(key, "allowMultipleApps", "multiApp"))
        SetFlag(KERNEL_INIT_MULTIPLE_APPS, on);
    else if (NameIs(key, "useMaximumHeap", "maxHeap"))
        SetFlag(KERNEL_INIT_MAXIMUM_HEAP, on);
    else if (NameIs(key, "initflags", "if"))
        g_settings.initFlags = (uint32_t)ConfigTextToInt(value);
    else if (NameIs(key, "loadfromdisk", "disk") || NameIs(key, "noloadfromdisk", "nodisk"))
    {
        // Accepted: nothing reads the load source.
    }

    // Here only "TRUE" or "1" switch legacy audio on, and any other text, "2" included, gives 0;
    // ParseStartupOptions instead treats every nonzero stored value as on.
    if (NameIs(key, "legacyaudio", "legaud"))
        g_settings.legacyAudio = on ? 1 : 0;
    // The four audio and sequence counts share ReadCount, so a negative value is logged and the
    // earlier count stays.
    if (NameIs(key, "minmicdftfrequency", "mdftfreq"))
        ReadCount(key, value, &g_settings.minMicDftFrequency);
    if (NameIs(key, "dfthighestfreq", "dfthighf"))
        ReadCount(key, value, &g_settings.dftHighestFrequency);
    if (NameIs(key, "maxparts", "mparts"))
        ReadCount(key, value, &g_settings.maxParts);
    if (NameIs(key, "maxseqs", "mseqs"))
        ReadCount(key, value, &g_settings.maxSeqs);
    if (NameIs(key, "debuglogpath", "dlpth"))
    {
        // The path must be shorter than the buffer so that its terminator, which the copy
        // includes, still fits; a refused path leaves the earlier path and hasDebugLogPath
        // unchanged.
        size_t length = strlen(value);
        if (length >= sizeof(g_settings.debugLogPath))
        {
            qkLog("ApplyStartupOption: debuglogpath of %zu characters refused\n", length);
        }
        else
        {
            memcpy(g_settings.debugLogPath, value, length + 1);
            g_settings.hasDebugLogPath = true;
        }
    }
    // These counts use the count range of the option's table row; a refused value is logged and
    // the earlier setting stays.
    if (NameIs(key, "maxvidinstances", "mvidinsts"))
        ReadRangedCount(key, value, &g_settings.maxVidInstances);
    if (NameIs(key, "resourcestreamwindowsize", "rsws"))
        ReadRangedCount(key, value, &g_settings.resourceStreamWindowSize);
    if (NameIs(key, "resourcestreammaxsharedresources", "rsmsr"))
        ReadRangedCount(key, value, &g_settings.resourceStreamMaxSharedResources);
    if (NameIs(key, "resourcestreamwindowalignment", "rswa"))
    {
        int32_t alignment = 0;
        if (ReadRangedCount(key, value, &alignment))
        {
            // x & (x - 1) clears the lowest set bit, so it is zero only for powers of two and for
            // 0. For example, 128 & 127 = 0 is accepted, and 96 & 95 = 64 is refused. An alignment
            // of 0 therefore depends on the range alone.
            if (alignment & (alignment - 1))
                qkLog("ApplyStartupOption: %s=%s refused (not a power of two)\n", key, value);
            else
                g_settings.resourceStreamWindowAlignment = alignment;
        }
    }
    // The sense is inverted: useexehomedir=0 turns useWorkingDirectory on, and any nonzero number
    // turns it off.
    if (NameIs(key, "useexehomedir", "exehome"))
        g_settings.useWorkingDirectory = ConfigTextToInt(value) == 0 ? 1 : 0;
    if (NameIs(key, "noUserQuit", "noquit"))
    {
        // The value is stored as given and also pushed to the window state at once, so the
        // window's close setting follows the item without another call.
        g_settings.closeDisabled = ConfigTextToInt(value);
        qkGetWindowState()->closeDisabled = g_settings.closeDisabled != 0;
    }
}

void ParseStartupOptions()
{
    // Baseline values come first from the store and the table defaults; the command-line items
    // below then override them through ApplyStartupOption.
    g_settings.heapSizeKB = OptionInt("heapsize");
    // This clears a too-small mark left by an earlier parse; the baseline heapsize is not checked
    // against STARTUP_MIN_HEAP_KB, only heapsize items from the command line are.
    g_settings.heapSizeTooSmall = false;
    g_settings.heapSizeReserved = OptionInt("heapsizereservedforos");
    // Any nonzero stored value counts as on here.
    g_settings.legacyAudio = OptionInt("legacyaudio") != 0 ? 1 : 0;
    g_settings.minMicDftFrequency = OptionInt("minmicdftfrequency");
    g_settings.dftHighestFrequency = OptionInt("dfthighestfreq");
    g_settings.maxParts = OptionInt("maxparts");
    g_settings.maxSeqs = OptionInt("maxseqs");
    g_settings.maxVidInstances = OptionInt("maxvidinstances");
    // This uses the same inverted sense as ApplyStartupOption: 0 selects the working directory.
    g_settings.useWorkingDirectory = OptionInt("useexehomedir") == 0 ? 1 : 0;
    g_settings.closeDisabled = OptionInt("noUserQuit");
    // The path goes through ApplyStartupOption so that the same length check guards the fixed
    // buffer.
    if (const char* path = StartupOptionString("debuglogpath"))
        ApplyStartupOption("debuglogpath", path);

    // The individual options below only add bits to the initflags value; none of them clears a bit
    // already set in it, such as those of its default 0x800.
    uint32_t flags = (uint32_t)OptionInt("initflags");
    if (OptionInt("enableDebugConsole"))
        flags |= KERNEL_INIT_DEBUG_CONSOLE;
    if (OptionInt("nonExclusive"))
        flags |= KERNEL_INIT_NON_EXCLUSIVE;
    if (OptionInt("allowMultipleApps"))
        flags |= KERNEL_INIT_MULTIPLE_APPS;
    if (!OptionInt("enableDebugLog"))
        flags |= KERNEL_INIT_NO_DEBUG_LOG;
    if (!OptionInt("enableDebugOutput"))
        flags |= KERNEL_INIT_NO_DEBUG_OUTPUT;
    if (OptionInt("useMaximumHeap"))
        flags |= KERNEL_INIT_MAXIMUM_HEAP;
    if (OptionInt("verboseresources"))
        flags |= KERNEL_INIT_VERBOSE_RESOURCES;
    // The word is stored before the command-line items are applied, so their flag items change
    // this value instead of being overwritten by it.
    g_settings.initFlags = flags;

    // The baseline stream values get no range or power-of-two check; only command-line items pass
    // through ReadRangedCount.
    g_settings.resourceStreamWindowSize = OptionInt("resourcestreamwindowsize");
    g_settings.resourceStreamMaxSharedResources = OptionInt("resourcestreammaxsharedresources");
    g_settings.resourceStreamWindowAlignment = OptionInt("resourcestreamwindowalignment");

    int count = 0;
    char** items = nullptr;
    qkGetCommandLine(&count, &items);
    char buffer[STARTUP_ITEM_SIZE];
    // A null item array is treated as no items at all.
    for (int i = 0; items && i < count; ++i)
    {
        size_t length = strlen(items[i]);
        // An item that does not fit in the buffer together with its terminator is skipped whole,
        // not cut short.
        if (length >= sizeof(buffer))
        {
            qkLog("ParseStartupOptions: item of %zu characters refused (at most %d)\n", length,
                  STARTUP_ITEM_SIZE - 1);
            continue;
        }
        // Each item is copied because the splitting below writes terminators into the text.
        memcpy(buffer, items[i], length + 1);
        char* piece = buffer;
        size_t left = length;
        // One item can hold several options; each pass handles one piece and moves on to the next
        // one.
        while (piece)
        {
            size_t separator = 0;
            // qkFindItemSeparator returns the length of the next piece and writes the separator's
            // length; a separator length of 0 marks the last piece of the item.
            size_t pieceLength = qkFindItemSeparator(piece, left, &separator);
            char* next = nullptr;
            if (separator)
            {
                // The next piece starts after this piece and its separator; left shrinks by both
                // so that the next search stays inside the copied item.
                next = piece + pieceLength + separator;
                left -= pieceLength + separator;
            }
            // Ending the piece here overwrites the separator's first character, so strchr and the
            // option code see only this piece.
            piece[pieceLength] = 0;
            char* equals = strchr(piece, '=');
            if (!piece[0])
            {
                // an empty piece is no option
            }
            else if (!equals)
            {
                // A bare key counts as switched on: "nex" alone acts like "nex=TRUE".
                ApplyStartupOption(piece, "TRUE");
            }
            else
            {
                *equals = 0;
                // The key ends at the first '='; everything after it, further '=' signs included,
                // is the value.
                char* value = equals + 1;
                size_t valueLength = strlen(value);
                // Quotes are removed only when the value has at least two characters and starts
                // and ends with a quote, so a quoted "a b" gives a b and a lone quote is kept.
                if (valueLength >= 2 && value[0] == '"' && value[valueLength - 1] == '"')
                {
                    value[valueLength - 1] = 0;
                    ++value;
                }
                char resolved[COMMAND_LINE_PATH_SIZE];
                // The value is applied only when ResolveCommandLinePath accepts it, and then in
                // its resolved form from the local buffer.
                if (ResolveCommandLinePath(piece, value, resolved, sizeof(resolved)))
                    ApplyStartupOption(piece, resolved);
            }
            // After the last piece next is null, which ends the loop.
            piece = next;
        }
    }
    // The stream window values go to the resource code once, after every item has been applied, so
    // the last accepted value of each wins.
    qkSetStreamWindowSettings((uint32_t)g_settings.resourceStreamWindowSize,
                              (uint32_t)g_settings.resourceStreamMaxSharedResources,
                              (uint32_t)g_settings.resourceStreamWindowAlignment);
}

// The table is filled with the "addsearchpath" values from the store, in the order GetNext returns
// them.
int ReadSearchPaths(const char* table[SEARCH_PATH_COUNT])
{
    int count = 0;
    int32_t position = 0;
    // The walk continues until GetNext returns null, even after the table is full.
    while (const char* value = ConfigStore::GetNext("addsearchpath", &position))
    {
        // Values past SEARCH_PATH_COUNT are dropped, so the return value counts only the stored
        // entries.
        if (count < SEARCH_PATH_COUNT)
            table[count++] = value;
    }
    return count;
}
