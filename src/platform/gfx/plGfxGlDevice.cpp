// The OpenGL 3.3 core graphics device over SDL2: an offscreen back buffer, emulated fixed-function states.
#include "platform/gfx/plGfxDevice.h"
#include "platform/gfx/plGfxGl_local.h"
#include "platform/gfx/plGfxLostState.h"
#include "platform/gfx/plGfxPresentPacer.h"
#include "platform/plFloatMask.h"
#include "platform/plWindow.h"
#include "platform/sdl/plSdlWindow.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// The application window is used when the host layer has one; tests and tools run without it.
#pragma weak plSdlGetWindow
#pragma weak plWindowSystemCanFullScreen

namespace
{
// Upper bound on the attribute locations that BindAttributes turns off through the bits of
// m_enabled. Locations come from plGlAttribLocation and serve as bit positions in 32-bit masks.
constexpr int kMaxAttribs = 16;

// Keeps every device state on the CPU side: render and stage states, shader constants and each
// buffer's bytes. Setters store values and raise dirty marks, and each draw goes through
// BindAttributes and FlushUniforms to send what changed. Buffers and declarations share the handle
// table m_objects, with slot 0 kept empty. Queries have their own table, whose handles are one
// above their index. Textures, programs and surfaces are kept by the three stores. StartVideo and
// then Create must succeed before most calls do anything.
class plGfxGlDevice final : public plGfxDevice
{
  public:
    // Builds no SDL or GL state. plGfxCreateGlDevice calls StartVideo next and leaves Create to
    // the caller.
    plGfxGlDevice() = default;
    ~plGfxGlDevice() override
    {
        // Destroy runs first, while the window and video subsystem it needs still exist. The own
        // window and the subsystem are then torn down only if this object made them.
        Destroy();
        plForeignCallScope foreign;
        if (m_ownWindow)
            SDL_DestroyWindow(m_ownWindow);
        if (m_startedVideo)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool StartVideo()
    {
        // Returns true without setting m_startedVideo when video is already initialised, for
        // example by the host layer, so the destructor quits only a subsystem that this call
        // started.
        if (SDL_WasInit(SDL_INIT_VIDEO))
            return true;
        plForeignCallScope foreign;
        // SDL's own SIGINT/SIGTERM handlers would turn the signals into events nobody reads here.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // On failure m_startedVideo stays false, and plGfxCreateGlDevice deletes the device.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        {
            std::fprintf(stderr, "plGfxCreateGlDevice: no video (%s)\n", SDL_GetError());
            return false;
        }
        m_startedVideo = true;
        return true;
    }

    plGfxBackend Backend() const override { return plGfxBackend::OpenGL; }

    // One adapter, index 0. The adapter-taking methods below refuse any other index, except
    // CheckMultiSample, which ignores it.
    uint32_t AdapterCount() override { return 1; }

    bool AdapterIdentifier(uint32_t adapter, plGfxAdapterId* out) override
    {
        // The struct is zeroed below, so only the description and the first GUID byte differ from
        // zero. snprintf cuts a long driver name to fit description.
        if (adapter != 0 || !out)
            return false;
        *out = plGfxAdapterId{};
        std::snprintf(out->description, sizeof(out->description), "OpenGL 3.3 (%s)",
                      SDL_GetCurrentVideoDriver());
        out->deviceGuid[0] = 0x47;
        return true;
    }

    bool AdapterDisplayMode(uint32_t adapter, plGfxDisplayMode* out) override
    {
        SDL_DisplayMode m;
        // Reports display 0's desktop mode, always tagged X8R8G8B8 whatever the desktop's real
        // pixel format is. A failing SDL query gives false.
        if (adapter != 0 || !out || SDL_GetDesktopDisplayMode(0, &m) != 0)
            return false;
        *out = {static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h), static_cast<uint32_t>(m.refresh_rate),
                plGfxFormat::X8R8G8B8};
        return true;
    }

    // Full-screen modes: every sized SDL mode and the desktop's, offered in the 32-bit formats and R5G6B5.
    uint32_t AdapterModeCount(uint32_t adapter, plGfxFormat format) override
    {
        // Example: SDL lists 1920x1080 and 1280x720 and the desktop is 1920x1080, which gives 2.
        // With a 2560x1440 desktop, the same list gives 3, with the desktop first.
        if (adapter != 0 || !Offered(format))
            return 0;
        return static_cast<uint32_t>(FullScreenModes().size());
    }

    bool EnumAdapterMode(uint32_t adapter, plGfxFormat format, uint32_t index, plGfxDisplayMode* out) override
    {
        if (adapter != 0 || !out || !Offered(format))
            return false;
        // The list is rebuilt on each call, so an index taken from AdapterModeCount holds only
        // while SDL's mode list stays the same.
        std::vector<SDL_DisplayMode> modes = FullScreenModes();
        if (index >= modes.size())
            return false;
        // The mode comes back in whichever offered format was asked for, e.g. R5G6B5, not in a
        // format SDL reports.
        const SDL_DisplayMode& m = modes[index];
        *out = {static_cast<uint32_t>(m.w), static_cast<uint32_t>(m.h), static_cast<uint32_t>(m.refresh_rate),
                format};
        return true;
    }

    // Full screen is refused where the window cannot really take it (an X server without a window
    // manager): the display then opens a window instead, while the modes stay listed for the settings.
    bool CheckDeviceType(uint32_t adapter, plGfxDeviceType, plGfxFormat displayFormat, plGfxFormat backFormat,
                         bool windowed) override
    {
        // plWindowSystemCanFullScreen is weak. When the host layer does not define it, its address
        // is null and full screen is not refused on that ground.
        if (!windowed && plWindowSystemCanFullScreen && !plWindowSystemCanFullScreen())
            return false;
        // Only checks that both formats are known; the device type is ignored.
        return adapter == 0 && displayFormat != plGfxFormat::Unknown && backFormat != plGfxFormat::Unknown;
    }

    bool CheckDepthFormat(uint32_t adapter, plGfxDeviceType, plGfxFormat, plGfxFormat depth) override
    {
        // Lockable depth formats are refused and any other is accepted. The back buffer's own
        // depth is GL_DEPTH24_STENCIL8 whatever was asked.
        return adapter == 0 && depth != plGfxFormat::D16Lockable && depth != plGfxFormat::D32FLockable;
    }

    bool CheckDepthStencilMatch(uint32_t adapter, plGfxDeviceType, plGfxFormat, plGfxFormat,
                                plGfxFormat) override
    {
        return adapter == 0;
    }

    bool CheckMultiSample(uint32_t, plGfxDeviceType, plGfxFormat, bool, uint32_t samples,
                          uint32_t* levels) override
    {
        // samples 0 reports one quality level; any multisample count reports zero levels and
        // fails.
        if (levels)
            *levels = samples == 0 ? 1 : 0;
        return samples == 0; // the offscreen back buffer is single-sampled
    }

    bool GetCaps(uint32_t adapter, plGfxDeviceType, plGfxCaps* out) override
    {
        if (adapter != 0 || !out)
            return false;
        *out = plGfxCaps{};
        // Two capability flags, shader version 3 for both stages and PL_GL_MAX_LIGHTS lights.
        // Every other field keeps the zero from the reset above.
        out->flags = PL_GFX_CAP_HW_TRANSFORM | PL_GFX_CAP_TWO_SIDED_STENCIL;
        out->vertexShaderMajor = out->pixelShaderMajor = 3;
        out->maxActiveLights = PL_GL_MAX_LIGHTS;
        return true;
    }

    void DesktopSize(int32_t* width, int32_t* height) override
    {
        // Zeroed so that a failing SDL query reports 0 by 0.
        SDL_DisplayMode m = {};
        SDL_GetDesktopDisplayMode(0, &m);
        if (width)
            *width = m.w;
        if (height)
            *height = m.h;
    }

    plGfxResult Create(uint32_t adapter, plGfxDeviceType, uint32_t, const plGfxPresentParams& params) override
    {
        // Order matters here: window, context, current context, pinned libraries, the window's
        // depth and stencil, GL functions and program store, back buffer, vertex array and upload
        // buffer, stores, back buffer placement, clip control, then states and viewport. A second
        // Create on a live device, an adapter other than 0 or a zero size returns InvalidCall.
        if (m_context || adapter != 0 || params.width == 0 || params.height == 0)
            return plGfxResult::InvalidCall;
        // plSdlGetWindow is weak. If it is absent or returns null, the device falls back to a
        // hidden window of its own.
        SDL_Window* window = plSdlGetWindow ? plSdlGetWindow() : nullptr;
        {
            plForeignCallScope foreign; // loads the driver, which sets itself up
            if (!window)
            {
                // The own window outlives Destroy and is reused by a later Create; only the
                // destructor deletes it.
                if (!m_ownWindow)
                {
                    // Set only on this path; with the host's window, the context takes whatever
                    // attributes the host layer set.
                    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
                    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
                    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
                    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
                    m_ownWindow = SDL_CreateWindow(
                        "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, static_cast<int>(params.width),
                        static_cast<int>(params.height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
                }
                window = m_ownWindow;
            }
            // Nothing needs undoing here: m_context is still null, so IsCreated reports false.
            if (!window)
                return plGfxResult::NotAvailable;
            m_window = window;
            m_context = SDL_GL_CreateContext(window);
            // m_window is set but m_context is null, so Destroy does nothing and a later Create
            // starts over.
            if (!m_context)
                return plGfxResult::NotAvailable;
            SDL_GL_MakeCurrent(window, m_context);
            plGlPinLoadedLibraries();
            // Asked while the window's own framebuffer is bound.
            int depth = 0, stencil = 0;
            SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
            SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
            // 24 depth and 8 stencil bits match the offscreen GL_DEPTH24_STENCIL8 that the
            // window's framebuffer would stand in for; anything less keeps the back buffer
            // offscreen.
            m_windowHasDepthStencil = depth >= 24 && stencil >= 8;
            // Each Create lets the window's framebuffer serve again, even if Present turned that
            // off during an earlier life of the device.
            m_offscreenOnly = false;
        }
        // The context exists by now, so failure goes through Destroy, which deletes what was made
        // so far along with the context.
        if (!gl.Load() || !m_shaders.Start(&gl))
        {
            Destroy();
            return plGfxResult::NotAvailable;
        }
        // Stored before BuildBackBuffer, which sizes its renderbuffers from m_params, and before
        // ApplySwapInterval, which reads presentImmediately.
        m_params = params;
        ApplySwapInterval();
        if (!BuildBackBuffer())
        {
            Destroy();
            return plGfxResult::NotAvailable;
        }
        // A core profile draws only with a vertex array object bound. This one stays bound for the
        // device's life, so every later attribute and element-buffer binding lands in it.
        gl.GenVertexArrays(1, &m_vao);
        gl.BindVertexArray(m_vao);
        gl.GenBuffers(1, &m_upBuffer);
        // Location 2 takes this constant whenever no array is enabled at it, so a declaration that
        // puts nothing at location 2 draws white.
        gl.VertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f); // a missing diffuse colour is white
        m_textures.Start(&gl);
        m_surfaces.Start(&gl, &m_textures);
        // Runs after the stores start, because it hands the back buffer to m_surfaces.
        PlaceBackBuffer();
        m_mirrored = false;
        // ClipControl is null where the driver lacks it. Depth then keeps GL's -1 to 1 clip range,
        // and the programs learn of this through the zeroToOne field that FlushUniforms sends.
        m_zeroToOne = gl.ClipControl != nullptr;
        if (m_zeroToOne)
            gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        gl.Enable(GL_PROGRAM_POINT_SIZE);
        gl.FrontFace(GL_CW); // the front is clockwise on screen
        // Slot 0 is never handed out, so handle 0 can stand for failure; NewObject starts its
        // search at 1 and Find rejects 0.
        m_objects.assign(1, Object{});
        // Needs m_params set, because the scissor rectangle is sized from it.
        ResetStates();
        SetViewport({0, 0, params.width, params.height, 0.0f, 1.0f});
        m_loss.lost = false;
        return plGfxResult::Ok;
    }

    // Rebuilds the back buffer at the new size and puts every state back to its default. Buffers,
    // textures, shaders and surfaces made by the application are kept.
    plGfxResult Reset(const plGfxPresentParams& params) override
    {
        if (!m_context)
            return plGfxResult::InvalidCall;
        // While a loss still has checks counting down, the reset is refused. It is allowed once
        // the count reaches zero, or when no loss is set.
        if (m_loss.lost && m_loss.checks > 0)
            return plGfxResult::DeviceLost;
        m_params = params;
        ApplySwapInterval();
        // BuildBackBuffer deletes the old renderbuffers before building, so on Fail the old back
        // buffer is gone and the new framebuffer is incomplete.
        if (!BuildBackBuffer())
            return plGfxResult::Fail;
        PlaceBackBuffer();
        // All four colour slots go back to the back buffer, not only slot 0, and the depth slot
        // goes back to its own depth.
        for (uint32_t i = 0; i < 4; ++i) // a reset puts the back buffer back
            m_surfaces.SetTarget(i, 0);
        m_surfaces.SetDepth(0);
        m_surfaces.BindDraw();
        m_mirrored = false;
        gl.FrontFace(GL_CW);
        ResetStates();
        m_textures.InvalidateSamplers(); // a reset may lose what the driver held
        SetViewport({0, 0, params.width, params.height, 0.0f, 1.0f});
        m_loss.lost = false;
        // Ends any open scene, so BeginScene succeeds afterwards.
        m_inScene = false;
        return plGfxResult::Ok;
    }

    void Destroy() override
    {
        // Makes the context current first, because the GL deletes act on the current context.
        // Objects, queries, stores, vertex array and program store go next, then the back buffer,
        // and the context last. m_window and m_ownWindow are kept for a later Create.
        if (!m_context)
            return;
        {
            plForeignCallScope foreign;
            SDL_GL_MakeCurrent(m_window, m_context);
        }
        for (Object& o : m_objects)
            if (o.kind == Object::Buffer && o.gl)
                gl.DeleteBuffers(1, &o.gl);
        m_objects.clear();
        for (Query& q : m_queries)
            if (q.gl)
                gl.DeleteQueries(1, &q.gl);
        m_queries.clear();
        // No query is left running, so after the next Create neither target is busy.
        m_occlusionActive = m_timerActive = false;
        m_surfaces.Stop();
        m_textures.Stop();
        if (m_upBuffer)
            gl.DeleteBuffers(1, &m_upBuffer);
        if (m_vao)
            gl.DeleteVertexArrays(1, &m_vao);
        m_shaders.Stop();
        DeleteBackBuffer();
        {
            plForeignCallScope foreign;
            SDL_GL_DeleteContext(m_context);
        }
        m_context = nullptr;
        // Zeroed so the checks above skip these names on a later Destroy.
        m_upBuffer = m_vao = 0;
        m_loss.lost = false;
    }

    bool IsCreated() const override { return m_context != nullptr; }

    plGfxResult TestCooperativeLevel() override
    {
        if (!m_context)
            return plGfxResult::InvalidCall;
        // InvalidCall before Create; after that, the lost state answers.
        return m_loss.Test();
    }

    // Ignored before Create.
    void ForceDeviceLost(uint32_t lostChecks) override
    {
        if (m_context)
            m_loss.Force(lostChecks);
    }

    void SetWindowGeometry(const plGfxWindowGeometry& g) override
    {
        if (!m_window)
            return;
        // Marks the frame drawn first, so the next Present is not skipped as a repeat after the
        // window has changed.
        m_presentGate.Drawn();
        // Full screen covers the desktop and the back buffer is scaled to it: no video mode switch.
        if (g.fullScreen && SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0)
        {
            // Only the host's window is shown; a window of the device's own stays hidden in full
            // screen as well.
            if (m_window != m_ownWindow)
                SDL_ShowWindow(m_window);
            return;
        }
        // When full screen was asked for but refused, control falls through to the windowed
        // settings below.
        if (g.fullScreen)
            std::fprintf(stderr, "plGfxGlDevice: full screen refused (%s), windowed instead\n",
                         SDL_GetError());
        // Leaves full screen before the border, resizing and size are changed.
        SDL_SetWindowFullscreen(m_window, 0);
        SDL_SetWindowBordered(m_window, g.borderless ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowResizable(m_window, g.fixedSize ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowSize(m_window, g.clientWidth, g.clientHeight);
        // The own hidden window is never positioned or shown.
        if (m_window != m_ownWindow)
        {
            SDL_SetWindowPosition(m_window, g.x, g.y);
            SDL_ShowWindow(m_window);
        }
    }

    plGfxResult BeginScene() override
    {
        // Scenes cannot nest; draws themselves do not check this flag.
        if (!m_context || m_inScene)
            return plGfxResult::InvalidCall;
        if (m_loss.lost)
            return plGfxResult::DeviceLost;
        m_inScene = true;
        return plGfxResult::Ok;
    }

    plGfxResult EndScene() override
    {
        if (!m_context || !m_inScene)
            return plGfxResult::InvalidCall;
        m_inScene = false;
        return plGfxResult::Ok;
    }

    plGfxResult Present(const plGfxRect* destination) override
    {
        if (!m_context)
            return plGfxResult::InvalidCall;
        if (m_loss.lost)
            return plGfxResult::DeviceLost;
        // The target size is the drawable's, or the destination's width and height when that
        // rectangle is not empty; its left and top are not used. Example: left 100, top 50, right
        // 740, bottom 530 gives 640 by 480, and the offscreen copy fills 0,0 to 640,480 of the
        // window.
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        if (destination && destination->right > destination->left && destination->bottom > destination->top)
            w = destination->right - destination->left, h = destination->bottom - destination->top;
        // A skipped present is still paced. m_pacer has a rate only when the swap interval cannot
        // be relied on, and m_heldPacer has one whenever vertical sync was wanted, so a skip is
        // held to the display rate either way.
        if (!m_presentGate.Needed(w, h))
        {
            // Nothing drawn since the last present: the window shows this frame already. Still paced.
            plGfxPresentPacer& pacer = m_pacer.Rate() ? m_pacer : m_heldPacer;
            uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count());
            if (uint64_t wait = pacer.WaitBefore(now))
                std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            return plGfxResult::Ok;
        }
        // The window's framebuffer is the back buffer, so nothing is copied.
        if (m_direct)
        {
            // The frame is in the window already. A render target that shared the back buffer's surfaces,
            // or a window of another size, needs it offscreen from the next frame on.
            const bool shared = m_surfaces.TakeBackShared();
            // Example: params of 800 by 600 and a window resized to 1024 by 768. This frame is
            // swapped as drawn, and PlaceBackBuffer sets m_direct false, so drawing goes offscreen
            // from the next frame and each present scales it up.
            if (shared || w != static_cast<int>(m_params.width) || h != static_cast<int>(m_params.height))
            {
                if (shared)
                {
                    // Stays set until the next Create.
                    m_offscreenOnly = true;
                    std::fprintf(stderr, "plGfxGlDevice: the back buffer is drawn offscreen from now on, as a "
                                         "render target shares it\n");
                }
                PlaceBackBuffer();
            }
        }
        else
        {
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_fbo);
            gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // The scissor test also applies to blits, so it is off for the copy; ApplyScissor
            // below restores it from the render state.
            gl.Disable(GL_SCISSOR_TEST);
            // Stretches the whole params-sized back buffer onto w by h with linear filtering.
            gl.BlitFramebuffer(0, 0, static_cast<GLint>(m_params.width), static_cast<GLint>(m_params.height), 0,
                               0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        }
        // Applies only when the swap itself does not wait for the vertical blank; see
        // ApplySwapInterval.
        if (m_pacer.Rate())
        {
            uint64_t now = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::steady_clock::now().time_since_epoch())
                                                     .count());
            if (uint64_t wait = m_pacer.WaitBefore(now))
                std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        }
        {
            plForeignCallScope foreign; // a flush can compile what the frame drew with
            SDL_GL_SwapWindow(m_window);
        }
        // The copy left framebuffer 0 bound for drawing; this puts back the target the application
        // had set.
        m_surfaces.Rebind();
        ApplyScissor();
        return plGfxResult::Ok;
    }

    plGfxResult Clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override
    {
        // Clears the viewport only, with every colour, depth and stencil write mask forced on,
        // then restores the scissor and masks from the render states. colour is packed ARGB:
        // 0x80FF0000 clears to red 1, green 0, blue 0 and alpha 128/255, about 0.502.
        if (!m_context)
            return plGfxResult::InvalidCall;
        GLbitfield mask = 0;
        m_presentGate.Drawn();
        m_surfaces.BindDraw();
        // A clear covers the viewport and ignores the write masks.
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(static_cast<GLint>(m_viewport.x), WindowY(m_viewport.y, m_viewport.height),
                   static_cast<GLsizei>(m_viewport.width), static_cast<GLsizei>(m_viewport.height));
        if (flags & PL_GFX_CLEAR_TARGET)
        {
            gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            gl.ClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                          (colour & 0xFF) / 255.0f, ((colour >> 24) & 0xFF) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & PL_GFX_CLEAR_DEPTH)
        {
            gl.DepthMask(GL_TRUE);
            gl.ClearDepth(depth);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & PL_GFX_CLEAR_STENCIL)
        {
            gl.StencilMask(0xFF);
            // Only the low 8 bits count, matching the back buffer's 8-bit stencil.
            gl.ClearStencil(static_cast<GLint>(stencil & 0xFF));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        // With none of the three flags set, nothing is cleared, yet the target is bound and the
        // frame counts as drawn.
        if (mask)
            gl.Clear(mask);
        // The clear changed the scissor, colour mask, depth mask and stencil mask, so each is set
        // again from m_rs.
        ApplyScissor();
        ApplyColourMask();
        ApplyDepthMask();
        ApplyStencil();
        return plGfxResult::Ok;
    }

    bool ReadBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* out) override
    {
        // x and y count from the top left, and the rectangle must lie inside the back buffer; rows
        // come out top-down. Example: on a 600-high back buffer, y 10 and height 20 read GL rows
        // 570 to 589, and row r of out takes GL row 589 - r.
        if (!m_context || !out || width <= 0 || height <= 0 || x < 0 || y < 0 ||
            static_cast<uint32_t>(x + width) > m_params.width ||
            static_cast<uint32_t>(y + height) > m_params.height)
            return false;
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_direct ? 0 : m_fbo);
        // The window framebuffer is read from GL_BACK, the offscreen one from its colour
        // attachment.
        gl.ReadBuffer(m_direct ? GL_BACK : GL_COLOR_ATTACHMENT0);
        std::vector<uint32_t> rows(static_cast<size_t>(width) * height);
        // GL_BGRA with GL_UNSIGNED_INT_8_8_8_8_REV packs each pixel as one 32-bit value with alpha
        // in the top byte, the same ARGB layout that Clear takes.
        gl.ReadPixels(x, static_cast<GLint>(m_params.height) - y - height, width, height, GL_BGRA,
                      GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
        for (int32_t r = 0; r < height; ++r)
            std::memcpy(out + static_cast<size_t>(r) * width,
                        rows.data() + static_cast<size_t>(height - 1 - r) * width, sizeof(uint32_t) * width);
        return true;
    }

    void SetRenderState(plGfxRs state, uint32_t value) override
    {
        // Values are stored even before Create, but Create's ResetStates zeroes the table and sets
        // the defaults, so only states set after Create survive. Out-of-range states are dropped.
        uint32_t i = static_cast<uint32_t>(state);
        if (i >= PL_GFX_RS_COUNT)
            return;
        m_rs[i] = value;
        if (!m_context)
            return;
        switch (state)
        {
        case plGfxRs::ZEnable:
            value ? gl.Enable(GL_DEPTH_TEST) : gl.Disable(GL_DEPTH_TEST);
            break;
        case plGfxRs::ZWriteEnable:
            ApplyDepthMask();
            break;
        case plGfxRs::ZFunc:
            gl.DepthFunc(plGlCompare(value));
            break;
        case plGfxRs::AlphaBlendEnable:
            value ? gl.Enable(GL_BLEND) : gl.Disable(GL_BLEND);
            break;
        case plGfxRs::SrcBlend:
        case plGfxRs::DestBlend:
            // Both factors are sent from the table whichever one changed, so setting SrcBlend
            // alone pairs it with the stored DestBlend.
            gl.BlendFunc(plGlBlend(m_rs[static_cast<uint32_t>(plGfxRs::SrcBlend)]),
                         plGlBlend(m_rs[static_cast<uint32_t>(plGfxRs::DestBlend)]));
            break;
        case plGfxRs::CullMode:
            if (value == PL_GFX_CULL_NONE)
                gl.Disable(GL_CULL_FACE);
            else
            {
                gl.Enable(GL_CULL_FACE);
                // Front faces are clockwise, so the counter-clockwise cull mode culls GL's back
                // faces; any other value except none culls the front.
                gl.CullFace(value == PL_GFX_CULL_CCW ? GL_BACK : GL_FRONT);
            }
            break;
        case plGfxRs::AlphaTestEnable:
        case plGfxRs::AlphaFunc:
        case plGfxRs::AlphaRef:
        case plGfxRs::FogEnable:
        case plGfxRs::FogColor:
        case plGfxRs::FogStart:
        case plGfxRs::FogEnd:
            // These are worked out in the programs: FlushUniforms reads them from the table at
            // every draw.
            m_preludeDirty = true;
            break;
        case plGfxRs::StencilEnable:
        case plGfxRs::StencilFail:
        case plGfxRs::StencilZFail:
        case plGfxRs::StencilPass:
        case plGfxRs::StencilFunc:
        case plGfxRs::StencilRef:
        case plGfxRs::StencilMask:
        case plGfxRs::StencilWriteMask:
        case plGfxRs::TwoSidedStencilMode:
        case plGfxRs::CcwStencilFail:
        case plGfxRs::CcwStencilZFail:
        case plGfxRs::CcwStencilPass:
        case plGfxRs::CcwStencilFunc:
            // Any stencil state sends the whole stencil setup again, for both faces.
            ApplyStencil();
            break;
        case plGfxRs::ColorWriteEnable:
        case plGfxRs::ColorWriteEnable1:
        case plGfxRs::ColorWriteEnable2:
        case plGfxRs::ColorWriteEnable3:
            ApplyColourMask();
            break;
        case plGfxRs::ScissorTestEnable:
            ApplyScissor();
            break;
        // Other states are only stored, to be read where they are needed, such as Ambient in
        // FlushUniforms.
        default:
            break;
        }
    }

    uint32_t GetRenderState(plGfxRs state) override
    {
        uint32_t i = static_cast<uint32_t>(state);
        // Out-of-range states read as 0.
        return i < PL_GFX_RS_COUNT ? m_rs[i] : 0;
    }

    void SetTextureStageState(uint32_t stage, plGfxTss state, uint32_t value) override
    {
        uint32_t i = static_cast<uint32_t>(state);
        // Out-of-range stages or states are not stored, but stage 0 still marks the prelude dirty.
        if (stage < PL_GFX_MAX_STAGES && i < PL_GFX_TSS_COUNT)
            m_tss[stage][i] = value;
        if (stage == 0)
            m_preludeDirty = true;
    }

    uint32_t GetTextureStageState(uint32_t stage, plGfxTss state) override
    {
        uint32_t i = static_cast<uint32_t>(state);
        return stage < PL_GFX_MAX_STAGES && i < PL_GFX_TSS_COUNT ? m_tss[stage][i] : 0;
    }

    void SetViewport(const plGfxViewport& v) override
    {
        // Stored even before Create, which then replaces it with the full back buffer. y counts
        // from the top: on a 600-high back buffer, y 100 and height 200 become GL y 300, or 100 on
        // a mirrored target.
        m_viewport = v;
        if (!m_context)
            return;
        gl.Viewport(static_cast<GLint>(v.x), WindowY(v.y, v.height), static_cast<GLsizei>(v.width),
                    static_cast<GLsizei>(v.height));
        // minZ and maxZ go straight to GL's depth range.
        gl.DepthRange(v.minZ, v.maxZ);
    }

    plGfxViewport GetViewport() override { return m_viewport; }

    void SetScissorRect(const plGfxRect& rect) override
    {
        // Kept in top-left coordinates; ApplyScissor converts it to GL's.
        m_scissor = rect;
        if (m_context)
            ApplyScissor();
    }

    plGfxRect GetScissorRect() override { return m_scissor; }

    plGfxResult ClearRect(const plGfxRect& rect, uint32_t flags, uint32_t colour, float depth,
                          uint32_t stencil) override
    {
        // The rectangle is cut to the viewport and, with the scissor test on, to the scissor
        // rectangle; an empty result returns Ok with nothing drawn. Example: with viewport
        // 0,0,800,600, left -10, top -10, right 100 and bottom 50 clear from 0,0 to 100,50.
        if (!m_context)
            return plGfxResult::InvalidCall;
        plGfxRect r = rect;
        auto clip = [&](int32_t l, int32_t t, int32_t rr, int32_t b)
        {
            r.left = std::max(r.left, l), r.top = std::max(r.top, t);
            r.right = std::min(r.right, rr), r.bottom = std::min(r.bottom, b);
        };
        clip(static_cast<int32_t>(m_viewport.x), static_cast<int32_t>(m_viewport.y),
             static_cast<int32_t>(m_viewport.x + m_viewport.width),
             static_cast<int32_t>(m_viewport.y + m_viewport.height));
        if (m_rs[static_cast<uint32_t>(plGfxRs::ScissorTestEnable)])
            clip(m_scissor.left, m_scissor.top, m_scissor.right, m_scissor.bottom);
        if (r.right <= r.left || r.bottom <= r.top)
            return plGfxResult::Ok;
        m_presentGate.Drawn();
        m_surfaces.BindDraw();
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(r.left, WindowY(static_cast<uint32_t>(r.top), static_cast<uint32_t>(r.bottom - r.top)),
                   r.right - r.left, r.bottom - r.top);
        GLbitfield mask = 0;
        if (flags & PL_GFX_CLEAR_TARGET)
        {
            gl.ClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                          (colour & 0xFF) / 255.0f, ((colour >> 24) & 0xFF) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT; // under the colour write masks as they stand
        }
        if (flags & PL_GFX_CLEAR_DEPTH)
        {
            gl.DepthMask(GL_TRUE);
            gl.ClearDepth(depth);
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & PL_GFX_CLEAR_STENCIL)
        {
            // Unlike Clear, this keeps the stencil write mask from the render states.
            gl.StencilMask(m_rs[static_cast<uint32_t>(plGfxRs::StencilWriteMask)] & 0xFF);
            gl.ClearStencil(static_cast<GLint>(stencil & 0xFF));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask)
            gl.Clear(mask);
        // The colour mask was not touched, so it needs no restoring.
        ApplyScissor();
        ApplyDepthMask();
        ApplyStencil();
        return plGfxResult::Ok;
    }

    void SetVertexShaderConstantF(uint32_t reg, const float* values, uint32_t count) override
    {
        // Each register is four floats, 16 bytes. Testing count against the registers left keeps
        // reg + count from wrapping. Changes widen the dirty range [lo, hi): reg 4 with count 2
        // and then reg 10 with count 1 give 4 to 11, which FlushUniforms hands on with the
        // unchanged 6 to 9 inside it.
        if (!values || reg >= PL_GFX_VS_REGISTERS || count > PL_GFX_VS_REGISTERS - reg || count == 0)
            return;
        std::memcpy(&m_vsConst[reg * 4], values, count * 16);
        m_vsDirtyLo = reg < m_vsDirtyLo ? reg : m_vsDirtyLo;
        m_vsDirtyHi = reg + count > m_vsDirtyHi ? reg + count : m_vsDirtyHi;
    }

    void SetPixelShaderConstantF(uint32_t reg, const float* values, uint32_t count) override
    {
        // Works like the vertex constants, with the pixel register count and range.
        if (!values || reg >= PL_GFX_PS_REGISTERS || count > PL_GFX_PS_REGISTERS - reg || count == 0)
            return;
        std::memcpy(&m_psConst[reg * 4], values, count * 16);
        m_psDirtyLo = reg < m_psDirtyLo ? reg : m_psDirtyLo;
        m_psDirtyHi = reg + count > m_psDirtyHi ? reg + count : m_psDirtyHi;
    }

    plGfxHandle CreateVertexDeclaration(const plGfxVertexElement* elements, uint32_t count) override
    {
        // A null list with count 0 makes an empty declaration, which enables no attributes.
        if (!m_context || (!elements && count))
            return 0;
        plGfxHandle h = NewObject(Object::Declaration);
        m_objects[h].elements.assign(elements, elements + count);
        return h;
    }

    void ReleaseVertexDeclaration(plGfxHandle declaration) override
    {
        // The slot turns Free and can go to the next declaration or buffer created. If the
        // released declaration is current, it is unset, so the next draw enables no attributes.
        if (Object* o = Find(declaration, Object::Declaration))
            *o = Object{};
        if (m_declaration == declaration)
            m_declaration = 0, m_attribsDirty = true;
    }

    void SetVertexDeclaration(plGfxHandle declaration) override
    {
        // Only handles are compared; a declaration's elements never change after creation, so the
        // same handle needs no rebinding.
        if (declaration != m_declaration)
            m_declaration = declaration, m_attribsDirty = true;
    }

    plGfxHandle CreateVertexBuffer(uint32_t bytes, uint32_t usage, plGfxPool) override
    {
        // The pool is ignored: every buffer has a CPU copy and a GL buffer alike.
        return CreateBuffer(bytes, usage, false, false);
    }

    plGfxHandle CreateIndexBuffer(uint32_t bytes, uint32_t usage, plGfxPool, bool index32) override
    {
        return CreateBuffer(bytes, usage, true, index32);
    }

    // Locks hand out the CPU copy; the unlock uploads what was written (the locked range unless told less).
    void* LockBuffer(plGfxHandle buffer, uint32_t offset, uint32_t size, uint32_t lockFlags) override
    {
        // size 0 locks from offset to the end: a 256-byte buffer locked at offset 64 with size 0
        // locks 192 bytes and returns data + 64. A second lock before the unlock, or a range past
        // the end, returns null.
        Object* o = Find(buffer, Object::Buffer);
        if (!o || o->locked || offset > o->data.size())
            return nullptr;
        if (size == 0)
            size = static_cast<uint32_t>(o->data.size()) - offset;
        if (size > o->data.size() - offset)
            return nullptr;
        o->locked = true;
        o->lockOffset = offset;
        o->lockSize = size;
        o->lockFlags = lockFlags;
        return o->data.data() + offset;
    }

    plGfxResult UnlockBuffer(plGfxHandle buffer) override
    {
        Object* o = Find(buffer, Object::Buffer);
        if (!o || !o->locked)
            return plGfxResult::InvalidCall;
        // Treats the whole locked range as written.
        return UnlockBufferWritten(buffer, o->lockOffset, o->lockSize);
    }

    plGfxResult UnlockBufferWritten(plGfxHandle buffer, uint32_t offset, uint32_t size) override
    {
        Object* o = Find(buffer, Object::Buffer);
        if (!o || !o->locked)
            return plGfxResult::InvalidCall;
        o->locked = false;
        // Read-only locks, and a device without a context, upload nothing; the CPU copy already
        // holds the bytes.
        if ((o->lockFlags & PL_GFX_LOCK_READONLY) || !m_context)
            return plGfxResult::Ok;
        uint32_t lo = 0, bytes = 0;
        // lo and bytes come from plGfxClipWrittenRange, given the locked range and the range the
        // caller says it wrote.
        plGfxClipWrittenRange(o->lockOffset, o->lockSize, offset, size, &lo, &bytes);
        const GLsizeiptr whole = static_cast<GLsizeiptr>(o->data.size());
        // GL_COPY_WRITE_BUFFER is a binding no draw uses, so the array and element buffer bindings
        // stay as the draws left them.
        gl.BindBuffer(GL_COPY_WRITE_BUFFER, o->gl);
        // A discard lock written whole takes fresh storage, so draws still reading the old contents do not
        // hold the upload up. Written in part, the part goes in place: fresh storage costs as much as the
        // whole upload.
        if ((o->lockFlags & PL_GFX_LOCK_DISCARD) && lo == 0 && bytes == o->data.size())
            gl.BufferData(GL_COPY_WRITE_BUFFER, whole, o->data.data(),
                          o->dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        else if (bytes)
            gl.BufferSubData(GL_COPY_WRITE_BUFFER, lo, bytes, o->data.data() + lo);
        return plGfxResult::Ok;
    }

    void ReleaseBuffer(plGfxHandle buffer) override
    {
        // The buffer is unset from every stream and from the indices, because its handle can be
        // reused by the next object created.
        Object* o = Find(buffer, Object::Buffer);
        if (!o)
            return;
        if (m_context && o->gl)
            gl.DeleteBuffers(1, &o->gl);
        *o = Object{};
        for (Stream& s : m_streams)
            if (s.buffer == buffer)
                s = Stream{}, m_attribsDirty = true;
        if (m_indices == buffer)
            m_indices = 0;
    }

    void SetStreamSource(uint32_t stream, plGfxHandle buffer, uint32_t offset, uint32_t stride) override
    {
        if (stream >= PL_GFX_MAX_STREAMS)
            return;
        Stream& s = m_streams[stream];
        // Attributes are marked dirty only on a real change, so repeating a setting costs no
        // rebinding.
        if (s.buffer != buffer || s.offset != offset || s.stride != stride)
        {
            s = {buffer, offset, stride};
            m_attribsDirty = true;
        }
    }

    void SetIndices(plGfxHandle buffer) override
    {
        // The element buffer binding belongs to the vertex array object and is sent at the next
        // indexed draw.
        if (buffer == m_indices)
            return;
        m_indices = buffer;
        m_indicesDirty = true;
    }

    // Several texture calls below reach the store with no context check; only creating, releasing,
    // locking and unlocking need Create.
    bool SupportsTextureFormat(plGfxFormat format) override { return m_textures.Supports(format); }
    plGfxHandle CreateTexture(const plGfxTextureDesc& desc) override
    {
        return m_context ? m_textures.Create(desc) : 0;
    }
    void ReleaseTexture(plGfxHandle texture) override
    {
        if (m_context)
            m_textures.Release(texture);
    }
    void* LockTexture(plGfxHandle texture, uint32_t face, uint32_t level, plGfxLevelLayout* layout) override
    {
        return m_context ? m_textures.Lock(texture, face, level, layout) : nullptr;
    }
    plGfxResult UnlockTexture(plGfxHandle texture, uint32_t face, uint32_t level) override
    {
        return m_context ? m_textures.Unlock(texture, face, level) : plGfxResult::InvalidCall;
    }
    void SetTexture(uint32_t stage, plGfxHandle texture) override
    {
        m_textures.SetTexture(stage, texture);
        if (stage == 0)
            m_preludeDirty = true;
    }
    plGfxHandle GetTexture(uint32_t stage) override { return m_textures.GetTexture(stage); }
    void SetSamplerState(uint32_t stage, plGfxSamp state, uint32_t value) override
    {
        m_textures.SetSampler(stage, state, value);
    }
    uint32_t GetSamplerState(uint32_t stage, plGfxSamp state) override
    {
        return m_textures.GetSampler(stage, state);
    }

    plGfxHandle CreateShader(plGfxShaderStage stage, const char* source, uint32_t length, char* log,
                             uint32_t logSize) override
    {
        // Returns 0 before Create; log and logSize go to the store as given.
        return m_context ? m_shaders.Create(stage, source, length, log, logSize) : 0;
    }
    void ReleaseShader(plGfxHandle shader) override
    {
        if (m_context)
            m_shaders.Release(shader);
    }
    void SetVertexShader(plGfxHandle shader) override { m_shaders.SetVertex(shader); }

    plGfxHandle GetTextureSurface(plGfxHandle texture, uint32_t face) override
    {
        return m_context ? m_surfaces.TextureSurface(texture, face) : 0;
    }
    plGfxHandle CreateRenderTargetSurface(uint32_t width, uint32_t height, plGfxFormat format,
                                          uint32_t samples) override
    {
        return m_context ? m_surfaces.Create(width, height, format, samples, false) : 0;
    }
    plGfxHandle CreateDepthStencilSurface(uint32_t width, uint32_t height, plGfxFormat format,
                                          uint32_t samples) override
    {
        return m_context ? m_surfaces.Create(width, height, format, samples, true) : 0;
    }
    void ReleaseSurface(plGfxHandle surface) override
    {
        if (m_context)
            m_surfaces.Release(surface);
    }
    // A new colour surface on slot 0 takes the whole surface as its viewport.
    plGfxResult SetRenderTarget(uint32_t index, plGfxHandle surface) override
    {
        if (!m_context)
            return plGfxResult::InvalidCall;
        plGfxResult r = m_surfaces.SetTarget(index, surface);
        if (r == plGfxResult::Ok && index == 0)
        {
            // A mirrored target turns the front face to counter-clockwise, so faces clockwise on
            // screen stay front, and culling and two-sided stencil keep their meaning.
            m_mirrored = m_surfaces.Mirrored();
            gl.FrontFace(m_mirrored ? GL_CCW : GL_CW); // the mirror turns the winding round
            uint32_t w = 0, h = 0;
            m_surfaces.TargetSize(&w, &h);
            // Replaces any viewport set before: a 256 by 256 target gets 0,0,256,256 with depth 0
            // to 1.
            SetViewport({0, 0, w, h, 0.0f, 1.0f});
            ApplyScissor(); // the rectangle follows the new target's orientation
        }
        return r;
    }
    plGfxResult SetDepthStencilSurface(plGfxHandle surface) override
    {
        return m_context ? m_surfaces.SetDepth(surface) : plGfxResult::InvalidCall;
    }
    plGfxResult StretchRect(plGfxHandle source, plGfxHandle destination, bool linear) override
    {
        if (!m_context)
            return plGfxResult::InvalidCall;
        m_presentGate.Drawn();
        plGfxResult r = m_surfaces.Stretch(source, destination, linear);
        // The scissor test is set again from the table after the store's copy.
        ApplyScissor();
        return r;
    }
    bool ReadSurface(plGfxHandle surface, void* out, uint32_t bytes) override
    {
        return m_context && m_surfaces.Read(surface, out, bytes);
    }

    // Occlusion queries count samples passed; timestamps and elapsed times are nanoseconds. GL lets one
    // query of each target run at a time: a begin while another runs is refused.
    plGfxHandle CreateQuery(plGfxQueryKind kind) override
    {
        // TimestampFrequency gets no GL query object. Handles are the slot index plus one, and
        // released slots are reused first.
        if (!m_context)
            return 0;
        Query q;
        q.kind = kind;
        if (kind != plGfxQueryKind::TimestampFrequency)
            gl.GenQueries(1, &q.gl);
        for (size_t i = 0; i < m_queries.size(); ++i)
            if (!m_queries[i].live)
            {
                m_queries[i] = q;
                return static_cast<plGfxHandle>(i + 1);
            }
        m_queries.push_back(q);
        return static_cast<plGfxHandle>(m_queries.size());
    }
    void ReleaseQuery(plGfxHandle query) override
    {
        Query* q = FindQuery(query);
        if (!q)
            return;
        // Only occlusion and elapsed-time queries ever become active, so an active query that is
        // not occlusion is a timer.
        if (q->active && q->kind == plGfxQueryKind::Occlusion)
            gl.EndQuery(GL_SAMPLES_PASSED), m_occlusionActive = false;
        else if (q->active)
            gl.EndQuery(GL_TIME_ELAPSED), m_timerActive = false;
        if (q->gl)
            gl.DeleteQueries(1, &q->gl);
        *q = Query{};
        // Query{} starts live, so the slot is marked free after the reset.
        q->live = false;
    }
    bool IssueQuery(plGfxHandle query, bool begin) override
    {
        // ended is cleared first, even when the issue is refused, so GetQueryData returns -1 until
        // a matching end. Occlusion issues return true whether or not they changed anything;
        // elapsed-time issues return false when refused. A timestamp is written at the end, and a
        // begin only clears ended.
        Query* q = FindQuery(query);
        if (!q)
            return false;
        q->ended = false;
        if (q->kind == plGfxQueryKind::Occlusion)
        {
            if (begin && !q->active && !m_occlusionActive)
                gl.BeginQuery(GL_SAMPLES_PASSED, q->gl), q->active = m_occlusionActive = true;
            else if (!begin && q->active)
                gl.EndQuery(GL_SAMPLES_PASSED), q->active = m_occlusionActive = false, q->ended = true;
            return true;
        }
        if (q->kind == plGfxQueryKind::TimeElapsed)
        {
            if (begin && !q->active && !m_timerActive)
                gl.BeginQuery(GL_TIME_ELAPSED, q->gl), q->active = m_timerActive = true;
            else if (!begin && q->active)
                gl.EndQuery(GL_TIME_ELAPSED), q->active = m_timerActive = false, q->ended = true;
            else
                return false;
            return true;
        }
        if (!begin && q->kind == plGfxQueryKind::Timestamp)
            gl.QueryCounter(q->gl, GL_TIMESTAMP);
        q->ended = !begin;
        return true;
    }
    int GetQueryData(plGfxHandle query, void* out, uint32_t size, bool flush) override
    {
        // Returns -1 before the query has ended, 0 while GL has no result yet, and 1 once the
        // value is copied. The frequency query reports 1000000000 ticks a second, matching the
        // nanosecond timestamps, with no GL call.
        Query* q = FindQuery(query);
        if (!q || !q->ended)
            return -1;
        uint64_t v = 1000000000ull;
        if (q->kind != plGfxQueryKind::TimestampFrequency)
        {
            GLint ready = 0;
            gl.GetQueryObjectiv(q->gl, GL_QUERY_RESULT_AVAILABLE, &ready);
            if (!ready)
            {
                if (flush)
                    gl.Flush(); // so that a caller polling for the result gets it
                return 0;
            }
            GLuint64 r = 0;
            gl.GetQueryObjectui64v(q->gl, GL_QUERY_RESULT, &r);
            v = r;
        }
        // Copies at most 8 bytes, the first size bytes of the 64-bit value's storage.
        if (out)
            std::memcpy(out, &v, size < 8 ? size : 8);
        return 1;
    }
    bool SetStreamSourceFreq(uint32_t stream, uint32_t value) override
    {
        // Stream 0's value drives instanced indexed draws: with PL_GFX_STREAM_INDEXED set and 50
        // in the low 24 bits, 50 instances are drawn. A stream with PL_GFX_STREAM_INSTANCED set
        // steps once per instance.
        if (!m_context || stream >= PL_GFX_MAX_STREAMS)
            return false;
        if (m_freq[stream] != value)
            m_freq[stream] = value, m_attribsDirty = true;
        return true;
    }
    uint32_t GetStreamSourceFreq(uint32_t stream) override
    {
        // An out-of-range stream reads as 1, the default.
        return stream < PL_GFX_MAX_STREAMS ? m_freq[stream] : 1;
    }
    bool CheckRenderTargetFormat(plGfxFormat format) override
    {
        GLenum internal = 0;
        return m_context && plGlPixelFormat(format, &internal, nullptr, nullptr); // colour, uncompressed
    }
    bool SetLight(uint32_t index, const plGfxLight& light) override
    {
        // Marks the lights dirty only when the slot is enabled, because disabled lights are not
        // uploaded; the enabled state is read before Set.
        m_lightsDirty |= m_lights.IsEnabled(index);
        return m_lights.Set(index, light);
    }
    bool GetLight(uint32_t index, plGfxLight* out) override { return m_lights.Get(index, out); }
    bool LightEnable(uint32_t index, bool on) override
    {
        // Always marks the lights dirty, even for an unchanged or refused enable.
        m_lightsDirty = true;
        return m_lights.Enable(index, on);
    }
    bool GetLightEnable(uint32_t index) override { return m_lights.IsEnabled(index); }

    // The enabled lights, in slot order, and the ambient colour as the programs read them.
    void UploadLights(uint32_t ambient)
    {
        // The ambient state is unpacked from ARGB into RGBA floats. Each light fills floats 0 to
        // 25 of its block: diffuse, specular, ambient, position with the type as its fourth float,
        // direction with range, attenuation with falloff, then theta and phi. Enabled lights are
        // packed together: with slots 1 and 5 enabled, they upload as entries 0 and 1 with a count
        // of 2.
        float data[(1 + PL_GL_MAX_LIGHTS * PL_GL_LIGHT_VEC4S) * 4] = {};
        data[0] = ((ambient >> 16) & 0xFF) / 255.0f;
        data[1] = ((ambient >> 8) & 0xFF) / 255.0f;
        data[2] = (ambient & 0xFF) / 255.0f;
        data[3] = ((ambient >> 24) & 0xFF) / 255.0f;
        uint32_t slots[PL_GL_MAX_LIGHTS];
        const uint32_t n = m_lights.Enabled(slots, PL_GL_MAX_LIGHTS);
        for (uint32_t i = 0; i < n; ++i)
        {
            plGfxLight l;
            m_lights.Get(slots[i], &l);
            float* v = data + 4 + i * PL_GL_LIGHT_VEC4S * 4;
            std::memcpy(v, l.diffuse, 16);
            std::memcpy(v + 4, l.specular, 16);
            std::memcpy(v + 8, l.ambient, 16);
            std::memcpy(v + 12, l.position, 12);
            v[15] = static_cast<float>(static_cast<uint32_t>(l.type));
            std::memcpy(v + 16, l.direction, 12);
            v[19] = l.range;
            std::memcpy(v + 20, l.attenuation, 12);
            v[23] = l.falloff;
            v[24] = l.theta;
            v[25] = l.phi;
        }
        m_shaders.SetLights(data, static_cast<int>(n));
        // Remembered so that FlushUniforms uploads again when the Ambient state changes.
        m_lightAmbient = ambient;
        m_lightsDirty = false;
    }
    void SetPixelShader(plGfxHandle shader) override { m_shaders.SetPixel(shader); }

    plGfxResult DrawPrimitive(plGfxPrimitive type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        if (!Ready())
            return plGfxResult::InvalidCall;
        // Attributes and uniforms are flushed before the frame is marked drawn and the draw is
        // issued.
        BindAttributes(nullptr, 0);
        m_presentGate.Drawn();
        gl.DrawArrays(plGlPrimitive(type), static_cast<GLint>(startVertex),
                      static_cast<GLsizei>(plGfxPrimitiveVertexCount(type, primitiveCount)));
        return plGfxResult::Ok;
    }

    plGfxResult DrawIndexedPrimitive(plGfxPrimitive type, int32_t baseVertex, uint32_t, uint32_t,
                                     uint32_t startIndex, uint32_t primitiveCount) override
    {
        // minIndex and vertexCount are not needed by GL and are ignored. startIndex becomes a byte
        // offset into the element buffer: index 30 of 16-bit indices starts at byte 60.
        if (!Ready())
            return plGfxResult::InvalidCall;
        Object* ib = Find(m_indices, Object::Buffer);
        // Draws with no index buffer set, or with a released one, are refused.
        if (!ib)
            return plGfxResult::InvalidCall;
        BindAttributes(nullptr, 0);
        m_presentGate.Drawn();
        if (m_indicesDirty)
        {
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->gl);
            m_indicesDirty = false;
        }
        size_t indexSize = ib->index32 ? 4 : 2;
        // With stream 0 marked indexed and a nonzero count, the draw is instanced; a count of 0
        // falls through to a single plain draw.
        if ((m_freq[0] & PL_GFX_STREAM_INDEXED) && (m_freq[0] & 0xFFFFFF) > 0)
        {
            gl.DrawElementsInstancedBaseVertex(
                plGlPrimitive(type), static_cast<GLsizei>(plGfxPrimitiveVertexCount(type, primitiveCount)),
                ib->index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                reinterpret_cast<const void*>(startIndex * indexSize),
                static_cast<GLsizei>(m_freq[0] & 0xFFFFFF), baseVertex);
            return plGfxResult::Ok;
        }
        gl.DrawElementsBaseVertex(plGlPrimitive(type),
                                  static_cast<GLsizei>(plGfxPrimitiveVertexCount(type, primitiveCount)),
                                  ib->index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                  reinterpret_cast<const void*>(startIndex * indexSize), baseVertex);
        return plGfxResult::Ok;
    }

    plGfxResult DrawPrimitiveUP(plGfxPrimitive type, uint32_t primitiveCount, const void* vertices,
                                uint32_t stride) override
    {
        // The vertices are copied into the shared upload buffer with fresh storage on each call: 6
        // vertices of stride 24 upload 144 bytes. Only stream 0's attributes read them; the others
        // still come from the bound streams.
        if (!Ready() || !vertices || stride == 0)
            return plGfxResult::InvalidCall;
        uint32_t count = plGfxPrimitiveVertexCount(type, primitiveCount);
        gl.BindBuffer(GL_ARRAY_BUFFER, m_upBuffer);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * stride, vertices, GL_STREAM_DRAW);
        // Passing the upload buffer lets BindAttributes skip re-pointing when the last draw also
        // used it with the same stride, since the buffer's name does not change.
        BindAttributes(&m_upBuffer, stride);
        m_presentGate.Drawn();
        gl.DrawArrays(plGlPrimitive(type), 0, static_cast<GLsizei>(count));
        return plGfxResult::Ok;
    }

  private:
    // One handle-table entry. A declaration keeps its elements; a buffer keeps its CPU bytes in
    // data and its GL name in gl. Free marks a released slot for reuse.
    struct Object
    {
        enum Kind : uint8_t
        {
            Free,
            Declaration,
            Buffer
        } kind = Free;
        bool locked = false, index = false, index32 = false, dynamic = false;
        GLuint gl = 0;
        // Kept from LockBuffer until the unlock, which uploads from them.
        uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
        std::vector<uint8_t> data;
        std::vector<plGfxVertexElement> elements;
    };
    // One vertex stream: its buffer handle, the byte offset added to each element's offset, and
    // the stride.
    struct Stream
    {
        plGfxHandle buffer = 0;
        uint32_t offset = 0, stride = 0;
    };

    static bool Offered(plGfxFormat f)
    {
        // Full-screen modes are listed only for these formats; any other format gets none.
        return f == plGfxFormat::X8R8G8B8 || f == plGfxFormat::A8R8G8B8 || f == plGfxFormat::R5G6B5;
    }

    // SDL's modes of display 0 that have a size, and the desktop mode when they lack it: drivers
    // without a real display (offscreen, dummy) list one empty mode only, and an X server without
    // XRandR modes lists none.
    static std::vector<SDL_DisplayMode> FullScreenModes()
    {
        // The desktop mode is put first, and only when no listed mode has its size.
        std::vector<SDL_DisplayMode> modes;
        int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i)
        {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0)
                modes.push_back(m);
        }
        SDL_DisplayMode desktop;
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
        {
            bool listed = false;
            // Modes are matched by size only; refresh rate and format do not count.
            for (const SDL_DisplayMode& m : modes)
                listed = listed || (m.w == desktop.w && m.h == desktop.h);
            if (!listed)
                modes.insert(modes.begin(), desktop);
        }
        return modes;
    }

    // Presents wait for the vertical blank through the swap interval; where the driver has none
    // (no display, or the interval is refused) they are held to the display rate here instead, so a
    // frame loop never runs flat out.
    void ApplySwapInterval()
    {
        // Cases: with vertical sync wanted and an interval of 1 read back on a real display,
        // m_pacer is off. If the interval is refused, or the driver is offscreen or dummy, m_pacer
        // runs from the desktop refresh rate. presentImmediately turns both pacers off.
        const int wanted = m_params.presentImmediately ? 0 : 1;
        // Read back, so an interval that is accepted but not in force counts as not set.
        const bool set = SDL_GL_SetSwapInterval(wanted) == 0 && SDL_GL_GetSwapInterval() == wanted;
        const char* driver = SDL_GetCurrentVideoDriver();
        const bool noDisplay =
            driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
        SDL_DisplayMode m = {};
        SDL_GetDesktopDisplayMode(0, &m);
        if (wanted && (!set || noDisplay))
            m_pacer.SetRate(plGfxPacingRate(m.refresh_rate));
        else
            m_pacer.SetRate(0);
        // A present left out has no swap to wait in.
        m_heldPacer.SetRate(wanted ? plGfxPacingRate(m.refresh_rate) : 0);
    }

    // Draws check only this; BeginScene and EndScene are not required around them.
    bool Ready() const { return m_context && !m_loss.lost; }

    plGfxHandle NewObject(Object::Kind kind)
    {
        // Takes the first Free slot from 1 up, or appends. Slot 0 is added first if the table is
        // empty, as before Create or after Destroy. Handles are indices, so a released handle's
        // number comes back for the next object.
        for (size_t i = 1; i < m_objects.size(); ++i)
            if (m_objects[i].kind == Object::Free)
            {
                m_objects[i] = Object{};
                m_objects[i].kind = kind;
                return static_cast<plGfxHandle>(i);
            }
        if (m_objects.empty())
            m_objects.push_back(Object{});
        m_objects.push_back(Object{});
        m_objects.back().kind = kind;
        return static_cast<plGfxHandle>(m_objects.size() - 1);
    }

    Object* Find(plGfxHandle h, Object::Kind kind)
    {
        // Handle 0, an index past the table or a slot of another kind gives null, so a buffer
        // handle is never taken for a declaration.
        if (h == 0 || h >= m_objects.size() || m_objects[h].kind != kind)
            return nullptr;
        return &m_objects[h];
    }

    plGfxHandle CreateBuffer(uint32_t bytes, uint32_t usage, bool index, bool index32)
    {
        // The CPU copy starts zeroed and the GL storage is allocated without data; bytes reach GL
        // only at an unlock. usage matters only through PL_GFX_USAGE_DYNAMIC, which picks the GL
        // usage hint.
        if (!m_context || bytes == 0)
            return 0;
        plGfxHandle h = NewObject(Object::Buffer);
        Object& o = m_objects[h];
        o.index = index;
        o.index32 = index32;
        o.dynamic = (usage & PL_GFX_USAGE_DYNAMIC) != 0;
        o.data.assign(bytes, 0);
        gl.GenBuffers(1, &o.gl);
        // Bound at GL_COPY_WRITE_BUFFER so that the vertex array's element binding and the draws'
        // bindings are left alone.
        gl.BindBuffer(GL_COPY_WRITE_BUFFER, o.gl);
        gl.BufferData(GL_COPY_WRITE_BUFFER, bytes, nullptr, o.dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        return h;
    }

    void DeleteBackBuffer()
    {
        // Names of 0 are skipped, so this also runs before the first build.
        if (m_fbo)
            gl.DeleteFramebuffers(1, &m_fbo);
        GLuint rbs[2] = {m_colourRb, m_depthRb};
        if (m_colourRb || m_depthRb)
            gl.DeleteRenderbuffers(2, rbs);
        m_fbo = m_colourRb = m_depthRb = 0;
    }

    // The window's own framebuffer is the back buffer when it has the back buffer's size and depth and
    // stencil, and no render target has shared the back buffer's surfaces: a present is then a swap, with
    // no full-screen copy. Else the back buffer is offscreen and a present copies it to the window.
    void PlaceBackBuffer()
    {
        // The offscreen framebuffer is built either way and is handed to the store when the
        // window's own cannot serve, so going offscreen later needs no rebuild.
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        m_direct = m_windowHasDepthStencil && !m_offscreenOnly && w == static_cast<int>(m_params.width) &&
                   h == static_cast<int>(m_params.height);
        m_surfaces.SetBackBuffer(m_direct ? 0 : m_fbo, m_colourRb, m_depthRb, m_params.width, m_params.height);
    }

    bool BuildBackBuffer()
    {
        // Marks the frame drawn, so the present after a resize is not skipped. m_fbo stays bound
        // for both read and draw when this returns.
        m_presentGate.Drawn();
        DeleteBackBuffer();
        gl.GenFramebuffers(1, &m_fbo);
        gl.GenRenderbuffers(1, &m_colourRb);
        gl.GenRenderbuffers(1, &m_depthRb);
        gl.BindRenderbuffer(GL_RENDERBUFFER, m_colourRb);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, static_cast<GLsizei>(m_params.width),
                               static_cast<GLsizei>(m_params.height));
        gl.BindRenderbuffer(GL_RENDERBUFFER, m_depthRb);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(m_params.width),
                               static_cast<GLsizei>(m_params.height));
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colourRb);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthRb);
        return gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    // The classic device defaults.
    void ResetStates()
    {
        // The table is zeroed and each default is sent through SetRenderState, so GL gets it too.
        // States not named here stay 0, such as StencilEnable, FogEnable, AlphaTestEnable and
        // Ambient.
        std::memset(m_rs, 0, sizeof(m_rs));
        auto set = [&](plGfxRs s, uint32_t v) { SetRenderState(s, v); };
        set(plGfxRs::ZEnable, 1);
        set(plGfxRs::ZWriteEnable, 1);
        set(plGfxRs::ZFunc, PL_GFX_CMP_LESSEQUAL);
        set(plGfxRs::AlphaBlendEnable, 0);
        set(plGfxRs::SrcBlend, PL_GFX_BLEND_ONE);
        set(plGfxRs::DestBlend, PL_GFX_BLEND_ZERO);
        set(plGfxRs::CullMode, PL_GFX_CULL_CCW);
        set(plGfxRs::AlphaFunc, PL_GFX_CMP_ALWAYS);
        set(plGfxRs::StencilFunc, PL_GFX_CMP_ALWAYS);
        set(plGfxRs::CcwStencilFunc, PL_GFX_CMP_ALWAYS);
        for (plGfxRs s : {plGfxRs::StencilFail, plGfxRs::StencilZFail, plGfxRs::StencilPass,
                          plGfxRs::CcwStencilFail, plGfxRs::CcwStencilZFail, plGfxRs::CcwStencilPass})
            set(s, PL_GFX_STENCILOP_KEEP);
        set(plGfxRs::StencilMask, 0xFFFFFFFF);
        set(plGfxRs::StencilWriteMask, 0xFFFFFFFF);
        for (plGfxRs s : {plGfxRs::ColorWriteEnable, plGfxRs::ColorWriteEnable1, plGfxRs::ColorWriteEnable2,
                          plGfxRs::ColorWriteEnable3})
            set(s, 0xF);
        // Set before ScissorTestEnable, whose SetRenderState runs ApplyScissor; the rectangle
        // spans the whole back buffer.
        m_scissor = {0, 0, static_cast<int32_t>(m_params.width), static_cast<int32_t>(m_params.height)};
        set(plGfxRs::ScissorTestEnable, 0);
        m_preludeDirty = true;
        m_attribsDirty = true;
        m_indicesDirty = true;
        // The whole vertex constant array goes out at the next draw; the pixel constants' range is
        // left as it stands.
        m_vsDirtyLo = 0;
        m_vsDirtyHi = PL_GFX_VS_REGISTERS;
    }

    void ApplyScissor()
    {
        if (!m_rs[static_cast<uint32_t>(plGfxRs::ScissorTestEnable)])
        {
            gl.Disable(GL_SCISSOR_TEST);
            return;
        }
        // A reversed rectangle gets a width or height of 0 instead of a negative size. Example:
        // left 10, top 20, right 110 and bottom 70 on a 600-high back buffer give GL x 10, y 530,
        // 100 by 50.
        const int32_t w = std::max(0, m_scissor.right - m_scissor.left);
        const int32_t h = std::max(0, m_scissor.bottom - m_scissor.top);
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(m_scissor.left, WindowY(static_cast<uint32_t>(m_scissor.top), static_cast<uint32_t>(h)), w,
                   h);
    }

    void ApplyDepthMask()
    {
        gl.DepthMask(m_rs[static_cast<uint32_t>(plGfxRs::ZWriteEnable)] ? GL_TRUE : GL_FALSE);
    }

    void ApplyColourMask()
    {
        const plGfxRs masks[4] = {plGfxRs::ColorWriteEnable, plGfxRs::ColorWriteEnable1,
                                  plGfxRs::ColorWriteEnable2, plGfxRs::ColorWriteEnable3};
        // Each of the four colour targets takes its own mask from its own ColorWriteEnable state.
        for (GLuint i = 0; i < 4; ++i)
        {
            uint32_t m = m_rs[static_cast<uint32_t>(masks[i])];
            gl.ColorMaski(i, (m & PL_GFX_COLORWRITE_RED) != 0, (m & PL_GFX_COLORWRITE_GREEN) != 0,
                          (m & PL_GFX_COLORWRITE_BLUE) != 0, (m & PL_GFX_COLORWRITE_ALPHA) != 0);
        }
    }

    void ApplyStencil()
    {
        auto rs = [&](plGfxRs s) { return m_rs[static_cast<uint32_t>(s)]; };
        if (!rs(plGfxRs::StencilEnable))
        {
            gl.Disable(GL_STENCIL_TEST);
            return;
        }
        gl.Enable(GL_STENCIL_TEST);
        // The reference and masks are cut to 8 bits, the depth of the back buffer's stencil.
        GLint ref = static_cast<GLint>(rs(plGfxRs::StencilRef) & 0xFF);
        GLuint readMask = rs(plGfxRs::StencilMask) & 0xFF;
        bool twoSided = rs(plGfxRs::TwoSidedStencilMode) != 0;
        // Front faces are the clockwise ones; the counter-clockwise states drive the back.
        gl.StencilFuncSeparate(GL_FRONT, plGlCompare(rs(plGfxRs::StencilFunc)), ref, readMask);
        gl.StencilOpSeparate(GL_FRONT, plGlStencilOp(rs(plGfxRs::StencilFail)),
                             plGlStencilOp(rs(plGfxRs::StencilZFail)),
                             plGlStencilOp(rs(plGfxRs::StencilPass)));
        // With two-sided mode off, back faces take the clockwise states, so both faces behave
        // alike.
        plGfxRs f = twoSided ? plGfxRs::CcwStencilFunc : plGfxRs::StencilFunc;
        plGfxRs a = twoSided ? plGfxRs::CcwStencilFail : plGfxRs::StencilFail;
        plGfxRs b = twoSided ? plGfxRs::CcwStencilZFail : plGfxRs::StencilZFail;
        plGfxRs c = twoSided ? plGfxRs::CcwStencilPass : plGfxRs::StencilPass;
        gl.StencilFuncSeparate(GL_BACK, plGlCompare(rs(f)), ref, readMask);
        gl.StencilOpSeparate(GL_BACK, plGlStencilOp(rs(a)), plGlStencilOp(rs(b)), plGlStencilOp(rs(c)));
        gl.StencilMask(rs(plGfxRs::StencilWriteMask) & 0xFF);
    }

    // The pair's program with the registers that changed and the wrapper's values of the device states.
    void FlushUniforms()
    {
        // Runs at every draw. It binds the draw target and textures, builds the values the
        // programs use in place of device states, and hands them with the changed register ranges
        // to the program store.
        m_surfaces.BindDraw();
        m_textures.BindForDraw();
        auto rs = [&](plGfxRs st) { return m_rs[static_cast<uint32_t>(st)]; };
        plGlProgramStore::Wrap w = {};
        w.zeroToOne = m_zeroToOne;
        w.ySign = m_mirrored ? -1.0f : 1.0f;
        // Half a pixel, as the pixel centres of the device the data is made for lie; less 1/128 pixel up and
        // left, so an edge on a pixel centre falls as that device's top-left rule has it, whatever rule GL
        // keeps for ties (a full-screen triangle's top row stayed empty).
        const float half = 0.5f - 1.0f / 128.0f;
        // With an 800-wide viewport the offset is 2 × 0.4921875 / 800, about 0.00123 in clip
        // units, and y takes the same amount negated; a zero size gives 0 with no division.
        w.pixelOffset[0] = m_viewport.width ? 2.0f * half / static_cast<float>(m_viewport.width) : 0.0f;
        w.pixelOffset[1] = m_viewport.height ? -2.0f * half / static_cast<float>(m_viewport.height) : 0.0f;
        w.alphaFunc = rs(plGfxRs::AlphaTestEnable) ? static_cast<int>(rs(plGfxRs::AlphaFunc)) : 0;
        // With the test on, a function outside 1 to 8 becomes 8; with the test off, the field
        // stays 0.
        if (w.alphaFunc < 1 || w.alphaFunc > 8)
            w.alphaFunc = rs(plGfxRs::AlphaTestEnable) ? 8 : 0;
        // Sent as 0 to 255, not scaled to 0 to 1.
        w.alphaRef = static_cast<float>(rs(plGfxRs::AlphaRef) & 0xFF);
        w.fog = rs(plGfxRs::FogEnable) ? 1 : 0;
        uint32_t fc = rs(plGfxRs::FogColor);
        w.fogColour[0] = ((fc >> 16) & 0xFF) / 255.0f;
        w.fogColour[1] = ((fc >> 8) & 0xFF) / 255.0f;
        w.fogColour[2] = (fc & 0xFF) / 255.0f;
        // Fog start and end are kept in the table as the bits of a float and read back as floats.
        w.fogRange[0] = std::bit_cast<float>(rs(plGfxRs::FogStart));
        w.fogRange[1] = std::bit_cast<float>(rs(plGfxRs::FogEnd));
        // Stage 0's colour and alpha operations over a 2D texture; anything else reads white.
        plGfxTextureKind kind = plGfxTextureKind::Plain;
        // Stage 0's state at index 0 and its AlphaOp are passed only when stage 0 reads a plain
        // texture; otherwise both are 0.
        bool plain = m_textures.StageKind(0, &kind) && kind == plGfxTextureKind::Plain;
        w.stage0[0] = plain ? static_cast<int>(m_tss[0][0]) : 0;
        w.stage0[1] = plain ? static_cast<int>(m_tss[0][static_cast<uint32_t>(plGfxTss::AlphaOp)]) : 0;
        // Lights are uploaded again when one changed, or when the Ambient state differs from the
        // value last uploaded.
        if (m_lightsDirty || rs(plGfxRs::Ambient) != m_lightAmbient)
            UploadLights(rs(plGfxRs::Ambient));
        m_shaders.Prepare(m_vsConst, m_vsDirtyLo, m_vsDirtyHi, m_psConst, m_psDirtyLo, m_psDirtyHi, w);
        // The ranges are set empty again, low at the register count and high at 0, until a setter
        // widens them.
        m_vsDirtyLo = PL_GFX_VS_REGISTERS, m_vsDirtyHi = 0;
        m_psDirtyLo = PL_GFX_PS_REGISTERS, m_psDirtyHi = 0;
    }

    // Points the attributes of the declaration at the bound streams (or at user memory for stream 0).
    void BindAttributes(const GLuint* userBuffer, uint32_t userStride)
    {
        // Uniforms are flushed at every draw, even when the attribute setup below is skipped.
        FlushUniforms();
        // User-memory draws in a row keep pointing at the same upload buffer.
        const bool up = userBuffer != nullptr;
        // Nothing needs redoing when the declaration, streams, frequencies, user buffer and stride
        // are all unchanged since the last call.
        if (!m_attribsDirty && up == m_upAttribs && (!up || userStride == m_upStride))
            return;
        // Every location enabled last time is turned off first, so an attribute the new
        // declaration lacks reads GL's current constant value for that location.
        for (int i = 0; i < kMaxAttribs; ++i)
            if (m_enabled & (1u << i))
                gl.DisableVertexAttribArray(static_cast<GLuint>(i));
        m_enabled = 0;
        Object* decl = Find(m_declaration, Object::Declaration);
        if (decl)
        {
            for (const plGfxVertexElement& e : decl->elements)
            {
                // Skipped: elements with an unused type or an out-of-range stream, a second
                // element at a location already taken, a stream with no live buffer, and a type
                // that plGlDeclFormat gives size 0.
                if (e.stream >= PL_GFX_MAX_STREAMS || e.type == plGfxDeclType::Unused)
                    continue;
                int loc = plGlAttribLocation(e);
                if (loc < 0 || (m_enabled & (1u << loc)))
                    continue;
                GLuint buffer;
                uint32_t stride, base;
                // In a user-memory draw only stream 0's elements read the upload buffer, from
                // offset 0; the others still read their streams.
                if (userBuffer && e.stream == 0)
                    buffer = *userBuffer, stride = userStride, base = 0;
                else
                {
                    const Stream& s = m_streams[e.stream];
                    Object* vb = Find(s.buffer, Object::Buffer);
                    if (!vb)
                        continue;
                    buffer = vb->gl, stride = s.stride, base = s.offset;
                }
                plGlAttribFormat f = plGlDeclFormat(e.type);
                if (f.size == 0)
                    continue;
                gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
                gl.VertexAttribPointer(
                    static_cast<GLuint>(loc), f.size, f.type, f.normalised, static_cast<GLsizei>(stride),
                    reinterpret_cast<const void*>(static_cast<uintptr_t>(base + e.offset)));
                gl.EnableVertexAttribArray(static_cast<GLuint>(loc));
                // Per-instance streams step once per instance.
                const bool perInstance = (m_freq[e.stream] & PL_GFX_STREAM_INSTANCED) != 0;
                // The divisor is sent when the location is per-instance now or was at 1 before.
                // m_divisors remembers the locations at 1, so one that goes back to per-vertex is
                // reset to 0.
                if (perInstance || (m_divisors & (1u << loc)))
                    gl.VertexAttribDivisor(static_cast<GLuint>(loc), perInstance ? 1 : 0);
                m_divisors = perInstance ? m_divisors | (1u << loc) : m_divisors & ~(1u << loc);
                m_enabled |= 1u << loc;
            }
        }
        m_attribsDirty = false;
        m_upAttribs = up;
        m_upStride = userStride;
    }

    // Function table filled by gl.Load in Create; its calls need the context current.
    plGlFunctions gl;
    SDL_Window* m_window = nullptr;
    SDL_Window* m_ownWindow = nullptr;
    // Non-null exactly between a successful Create and Destroy; most calls check it.
    SDL_GLContext m_context = nullptr;
    bool m_startedVideo = false;
    // Set by ForceDeviceLost and read by TestCooperativeLevel, Reset, BeginScene, Present and
    // every draw.
    plGfxLostState m_loss;
    bool m_inScene = false;
    // True when ClipControl set a 0 to 1 depth range.
    bool m_zeroToOne = false;
    plGfxPresentParams m_params;
    // Paces real presents only where the swap interval cannot.
    plGfxPresentPacer m_pacer;
    // Paces the presents that m_presentGate lets skip.
    plGfxPresentPacer m_heldPacer;
    // Every path that writes a target or changes the back buffer or window marks it, and Present
    // asks it whether a swap is needed.
    plGfxPresentGate m_presentGate;
    plGfxViewport m_viewport;
    // Offscreen back buffer: a framebuffer with colour and depth-stencil renderbuffers at the
    // params size.
    GLuint m_fbo = 0, m_colourRb = 0, m_depthRb = 0;
    // PlaceBackBuffer sets m_direct. Once Present sets m_offscreenOnly, m_direct stays false until
    // the next Create.
    bool m_windowHasDepthStencil = false, m_direct = false, m_offscreenOnly = false;
    GLuint m_vao = 0, m_upBuffer = 0;
    // Last value of every render state, indexed by the enum; GL state is set from it.
    uint32_t m_rs[PL_GFX_RS_COUNT] = {};
    plGfxLightTable m_lights;
    // Starts true so the first draw uploads the lights.
    bool m_lightsDirty = true;
    uint32_t m_lightAmbient = 0;
    uint32_t m_tss[PL_GFX_MAX_STAGES][PL_GFX_TSS_COUNT] = {};
    float m_vsConst[PL_GFX_VS_REGISTERS * 4] = {};
    float m_psConst[PL_GFX_PS_REGISTERS * 4] = {};
    // A range is empty when low exceeds high; setters widen it and FlushUniforms resets it.
    uint32_t m_vsDirtyLo = PL_GFX_VS_REGISTERS, m_vsDirtyHi = 0;
    uint32_t m_psDirtyLo = PL_GFX_PS_REGISTERS, m_psDirtyHi = 0;
    bool m_preludeDirty = true, m_attribsDirty = true, m_indicesDirty = true;
    // One bit per attribute location currently enabled.
    uint32_t m_enabled = 0;
    std::vector<Object> m_objects;
    Stream m_streams[PL_GFX_MAX_STREAMS];
    uint32_t m_freq[PL_GFX_MAX_STREAMS] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint32_t m_divisors = 0; // attributes with a divisor of 1
    // live false marks a reusable slot; active runs from begin to end; ended means a result may be
    // read.
    struct Query
    {
        bool live = true;
        plGfxQueryKind kind = plGfxQueryKind::Occlusion;
        GLuint gl = 0;
        bool active = false, ended = false;
    };
    std::vector<Query> m_queries;
    // Whether an occlusion or an elapsed-time query is running, since GL runs only one of each
    // target at a time.
    bool m_occlusionActive = false;
    bool m_timerActive = false;
    Query* FindQuery(plGfxHandle h)
    {
        // Handle h is slot h - 1. Gives null before Create, for 0, past the end, or for a released
        // slot.
        return m_context && h && h <= m_queries.size() && m_queries[h - 1].live ? &m_queries[h - 1] : nullptr;
    }
    // Index buffer handle set by SetIndices; 0 when none is set.
    plGfxHandle m_indices = 0;
    plGfxHandle m_declaration = 0;
    plGlTextureStore m_textures;
    plGlProgramStore m_shaders;
    plGlTargetStore m_surfaces;
    // True while the render target in slot 0 is drawn mirrored; WindowY and FlushUniforms follow
    // it.
    bool m_mirrored = false;
    plGfxRect m_scissor = {0, 0, 0, 0};
    bool m_upAttribs = false; // the attributes point at the user-memory upload buffer
    uint32_t m_upStride = 0;

    // GL's window y of a rectangle: flipped on the back buffer, as it is on texture targets drawn mirrored.
    GLint WindowY(uint32_t y, uint32_t height) const
    {
        // On a mirrored target y is used as it stands; on the back buffer it is flipped: y 20 with
        // height 50 on a 600-high buffer gives 600 - 70 = 530.
        if (m_mirrored)
            return static_cast<GLint>(y);
        return static_cast<GLint>(m_params.height) - static_cast<GLint>(y + height);
    }
};
} // namespace

// Returns null when SDL video cannot start. Otherwise it returns a device inside the mask wrapper,
// which the caller owns and must still Create.
plGfxDevice* plGfxCreateGlDevice()
{
    // GL drivers (the software rasteriser above all) free and take back tens of megabytes every
    // frame; handing that memory to the system each time made whole runs fault it in again per
    // frame, ten to twenty times slower. Freed memory up to this size is kept by the process.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    // The mask covers construction, StartVideo and the delete on failure; afterwards the wrapper
    // masks each call one by one.
    plFloatMaskScope mask;
    plGfxGlDevice* device = new plGfxGlDevice();
    if (!device->StartVideo())
    {
        delete device;
        return nullptr;
    }
    return plGfxMaskFloatExceptions(device); // the driver never runs with engine exceptions unmasked
}
