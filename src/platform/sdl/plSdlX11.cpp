// The X display behind an SDL window: whether a window manager takes full-screen requests, and what the
// screen shows. SDL loads libX11 itself; its functions are looked up in the loaded library, so the host
// layer links nothing more and runs where there is no X at all.
#include "platform/plWindow.h"
#include "platform/sdl/plSdlWindow_local.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <dlfcn.h>

namespace
{
// The few libX11 functions used here, from the copy SDL has loaded.
struct X11Calls
{
    void* library = nullptr;
    Atom (*internAtom)(Display*, const char*, Bool) = nullptr;
    int (*getWindowProperty)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**) = nullptr;
    int (*free)(void*) = nullptr;
    Bool (*translateCoordinates)(Display*, Window, Window, int, int, int*, int*, Window*) = nullptr;
    XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    Status (*getGeometry)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*,
                          unsigned*) = nullptr;

    X11Calls()
    {
        library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return;
        internAtom = reinterpret_cast<decltype(internAtom)>(dlsym(library, "XInternAtom"));
        getWindowProperty =
            reinterpret_cast<decltype(getWindowProperty)>(dlsym(library, "XGetWindowProperty"));
        free = reinterpret_cast<decltype(free)>(dlsym(library, "XFree"));
        translateCoordinates =
            reinterpret_cast<decltype(translateCoordinates)>(dlsym(library, "XTranslateCoordinates"));
        getImage = reinterpret_cast<decltype(getImage)>(dlsym(library, "XGetImage"));
        getGeometry = reinterpret_cast<decltype(getGeometry)>(dlsym(library, "XGetGeometry"));
    }
    ~X11Calls()
    {
        if (library)
            dlclose(library);
    }
    X11Calls(const X11Calls&) = delete;
    X11Calls& operator=(const X11Calls&) = delete;

    bool Ready() const
    {
        return internAtom && getWindowProperty && free && translateCoordinates && getImage && getGeometry;
    }
};

// The X display and window of an SDL window; false when it is not on X11.
bool X11WindowOf(SDL_Window* window, Display** display, Window* xwindow)
{
    if (!window)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    *display = info.info.x11.display;
    *xwindow = info.info.x11.window;
    return *display != nullptr;
}

// Whether the root window's _NET_SUPPORTED list, which a window manager keeps, names `wanted`.
bool RootSupports(const X11Calls& x, Display* display, const char* wanted)
{
    const Atom supported = x.internAtom(display, "_NET_SUPPORTED", True);
    const Atom atom = x.internAtom(display, wanted, True);
    if (supported == None || atom == None)
        return false;
    bool found = false;
    for (long offset = 0;;)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (x.getWindowProperty(display, DefaultRootWindow(display), supported, offset, 256, False, XA_ATOM,
                                &type, &format, &count, &after, &data) != Success)
            return false;
        if (data && type == XA_ATOM && format == 32)
        {
            const auto* atoms = reinterpret_cast<const unsigned long*>(data); // 32-bit items come as longs
            for (unsigned long i = 0; i < count && !found; ++i)
                found = atoms[i] == atom;
        }
        if (data)
            x.free(data);
        offset += long(count);
        if (found || after == 0 || count == 0)
            return found;
    }
}
} // namespace

bool plSdlX11TakesFullScreen(SDL_Window* window)
{
    Display* display = nullptr;
    Window xwindow = 0;
    if (!X11WindowOf(window, &display, &xwindow))
        return true; // other systems put a window in full screen themselves
    X11Calls x;
    return x.Ready() && RootSupports(x, display, "_NET_WM_STATE_FULLSCREEN");
}

bool plWindowReadShownPixel(plWindowHandle handle, int32_t x, int32_t y, uint32_t* rgb)
{
    plSdlWindowRecord* record = plSdlFindWindow(handle);
    Display* display = nullptr;
    Window xwindow = 0;
    if (!record || !rgb || x < 0 || y < 0 || !X11WindowOf(record->window, &display, &xwindow))
        return false;
    X11Calls calls;
    if (!calls.Ready())
        return false;
    // The window's real size: SDL keeps the size it asked for, which the X server may not have given.
    Window root = 0;
    int left = 0, top = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (!calls.getGeometry(display, xwindow, &root, &left, &top, &width, &height, &border, &depth) ||
        unsigned(x) >= width || unsigned(y) >= height)
        return false;
    // Read from the root at the place the window covers: a read of the window itself outside the screen
    // is an X error, and the root shows what is really on the screen.
    int rootX = 0, rootY = 0;
    Window child = 0;
    if (!calls.translateCoordinates(display, xwindow, root, x, y, &rootX, &rootY, &child))
        return false;
    if (rootX < 0 || rootY < 0 || rootX >= DisplayWidth(display, DefaultScreen(display)) ||
        rootY >= DisplayHeight(display, DefaultScreen(display)))
        return false;
    XImage* image = calls.getImage(display, root, rootX, rootY, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return false;
    const unsigned long pixel = image->f.get_pixel(image, 0, 0);
    const bool trueColour =
        image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    image->f.destroy_image(image);
    if (!trueColour)
        return false;
    *rgb = uint32_t(pixel & 0xFFFFFF);
    return true;
}
