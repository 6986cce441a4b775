/*
 * Reads the width and height an SVG file declares on its root element, then has the external
 * rsvg-convert program draw it at that size into PNG bytes. SvgDeclaredSize walks the text with a
 * small line-counting Cursor that skips the prolog before reading the root's attributes. RenderSvg
 * calls it first, so a picture without a usable size never reaches the renderer. The renderer runs
 * in a forked child with memory, processor and core limits, its output piped back and gathered
 * under a wall-clock deadline and a byte cap, and its exit status decides the result.
 */
#include "SvgRender.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "OutputFile.h"
#include "SourceNumber.h"
#include "TextureSource.h"

namespace
{
// More PNG than any picture of the largest size needs.
constexpr size_t kPngByteLimit = size_t(64) << 20;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A length in whole pixels: a number, "px" after it or not.
bool WholePixels(std::string value, uint32_t* out)
{
    // Surrounding space is trimmed, so " 10px " is accepted; "px" is only cut when something
    // precedes it, so a bare "px" reaches the parser and fails.
    while (!value.empty() && IsSpace(value.back()))
        value.pop_back();
    while (!value.empty() && IsSpace(value.front()))
        value.erase(value.begin());
    if (value.size() > 2 && value.compare(value.size() - 2, 2, "px") == 0)
        value.resize(value.size() - 2);
    float v = 0.0f;
    if (!ParseFiniteFloat(value, &v) || v != std::floor(v) || v < 0.0f)
        return false;
    *out = v > float(kTextureSideLimit) ? kTextureSideLimit + 1 : uint32_t(v);
    return true;
}

// Walks a borrowed text one character at a time, counting newlines so errors can name a line; it
// holds a reference, so the text must outlive it.
class Cursor
{
  public:
    explicit Cursor(const std::string& text) : m_text(text) {}

    bool Done() const { return m_at >= m_text.size(); }
    bool At(const char* s) const { return m_text.compare(m_at, std::char_traits<char>::length(s), s) == 0; }
    char Peek() const { return Done() ? 0 : m_text[m_at]; }
    int Line() const { return m_line; }

    void Step(size_t n = 1)
    {
        for (; n > 0 && !Done(); --n)
            m_line += m_text[m_at++] == '\n';
    }
    void SkipSpace()
    {
        while (!Done() && IsSpace(Peek()))
            Step();
    }
    // Past the next `end`, or to the end of the text.
    void SkipPast(const char* end)
    {
        while (!Done() && !At(end))
            Step();
        Step(std::char_traits<char>::length(end));
    }

  private:
    const std::string& m_text;
    size_t m_at = 0;
    int m_line = 1;
};

// Steps over the declaration, comments and doctype before the root element; false when the text ends.
bool SkipProlog(Cursor& c)
{
    if (c.At("\xEF\xBB\xBF"))
        c.Step(3);
    for (;;)
    {
        c.SkipSpace();
        if (c.Done())
            return false;
        // Only a '<' that opens no declaration, comment or doctype is taken as the root; any other
        // character ends the walk with false.
        if (c.At("<?"))
            c.SkipPast("?>");
        else if (c.At("<!--"))
            c.SkipPast("-->");
        else if (c.At("<!"))
        {
            // A doctype, its internal subset in brackets.
            while (!c.Done() && c.Peek() != '>' && c.Peek() != '[')
                c.Step();
            // The bracketed subset is skipped as a block so a '>' inside it does not end the
            // doctype early.
            if (c.Peek() == '[')
                c.SkipPast("]");
            c.SkipPast(">");
        }
        else
            return c.Peek() == '<';
    }
}
} // namespace

bool SvgDeclaredSize(const std::string& path, const std::string& text, uint32_t* width, uint32_t* height,
                     SourceError* error)
{
    Cursor c(text);
    if (!SkipProlog(c))
    {
        *error = {path, c.Line(), "no <svg> element"};
        return false;
    }
    const int line = c.Line();
    c.Step();
    std::string name;
    while (!c.Done() && !IsSpace(c.Peek()) && c.Peek() != '/' && c.Peek() != '>')
        name += c.Peek(), c.Step();
    if (name != "svg" && !(name.size() > 4 && name.compare(name.size() - 4, 4, ":svg") == 0))
    {
        *error = {path, line, "no <svg> element"};
        return false;
    }
    std::string widthText, heightText;
    bool haveWidth = false, haveHeight = false, closed = false;
    for (;;)
    {
        c.SkipSpace();
        if (c.Done())
            break;
        if (c.Peek() == '>' || c.At("/>"))
        {
            closed = true;
            break;
        }
        std::string key;
        while (!c.Done() && !IsSpace(c.Peek()) && c.Peek() != '=' && c.Peek() != '>')
            key += c.Peek(), c.Step();
        c.SkipSpace();
        // A key without '=', an unquoted value or a quote never closed stops the walk with closed
        // still false, which the check below reports as a missing size.
        if (c.Peek() != '=')
            break;
        c.Step();
        c.SkipSpace();
        const char quote = c.Peek();
        if (quote != '"' && quote != '\'')
            break;
        c.Step();
        std::string value;
        while (!c.Done() && c.Peek() != quote)
            value += c.Peek(), c.Step();
        if (c.Done())
            break;
        c.Step();
        if (key == "width")
            widthText = value, haveWidth = true;
        else if (key == "height")
            heightText = value, haveHeight = true;
    }
    uint32_t w = 0, h = 0;
    if (!closed || !haveWidth || !haveHeight || !WholePixels(widthText, &w) || !WholePixels(heightText, &h))
    {
        *error = {path, line, "the <svg> element needs width and height in whole pixels"};
        return false;
    }
    if (w == 0 || h == 0 || w > kTextureSideLimit || h > kTextureSideLimit)
    {
        *error = {path, line, "the picture must be 1 to 4096 pixels on each side"};
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

bool RenderSvg(const std::string& path, std::vector<uint8_t>* png, SourceError* error,
               const SvgRenderBounds& bounds)
{
    std::string text;
    if (!ReadSourceFile(path, &text))
    {
        *error = {path, 0, "cannot read the source"};
        return false;
    }
    uint32_t width = 0, height = 0;
    if (!SvgDeclaredSize(path, text, &width, &height, error))
        return false;

    // The renderer is run directly, never through a shell: the path is one argument whatever it holds.
    std::string format = "--format=png", widthArg = "--width=" + std::to_string(width),
                heightArg = "--height=" + std::to_string(height), end = "--", file = path;
    // The arguments live in local strings because execvp takes non-const char pointers; "--" ends
    // the options so a path starting with '-' is still read as the file.
    char* const argv[] = {const_cast<char*>("rsvg-convert"),
                          format.data(),
                          widthArg.data(),
                          heightArg.data(),
                          end.data(),
                          file.data(),
                          nullptr};
    // The limits are built before the fork so the child only passes them to setrlimit. The
    // processor limit's hard value is one second over its soft value, so on Linux the renderer
    // first gets SIGXCPU and then SIGKILL.
    const rlimit memory = {rlim_t(bounds.memoryBytes), rlim_t(bounds.memoryBytes)};
    const rlimit cpu = {rlim_t(bounds.seconds), rlim_t(bounds.seconds) + 1};
    const rlimit noCore = {0, 0};
    int out[2];
    // Both pipe ends close on exec; dup2 gives the child a standard output without that flag, so
    // only descriptor 1 carries into rsvg-convert.
    if (pipe2(out, O_CLOEXEC) != 0)
    {
        *error = {path, 0, "cannot run rsvg-convert"};
        return false;
    }
    const pid_t child = fork();
    if (child == 0)
    {
        // Only calls that are safe after a fork, up to the exec.
        if (dup2(out[1], 1) < 0 || setrlimit(RLIMIT_AS, &memory) != 0 || setrlimit(RLIMIT_CPU, &cpu) != 0 ||
            setrlimit(RLIMIT_CORE, &noCore) != 0)
            _exit(126);
        // Exit 126 marks a failed setup and 127 a failed exec; 127 is read below as the renderer
        // not being installed.
        execvp(argv[0], argv);
        _exit(127);
    }
    // The parent drops its write end before reading, whatever the fork returned, so the read sees
    // end of file once the child's output closes.
    close(out[1]);
    if (child < 0)
    {
        close(out[0]);
        *error = {path, 0, "cannot run rsvg-convert"};
        return false;
    }

    // The clock bound catches a renderer that waits rather than computes.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2 * uint64_t(bounds.seconds));
    bool overrun = false;
    uint8_t chunk[65536];
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
        {
            overrun = true;
            break;
        }
        pollfd wait = {out[0], POLLIN, 0};
        // Each poll waits at most a second, so a timeout just goes round to recheck the deadline;
        // an interrupted poll does the same.
        const int ready = poll(&wait, 1, int(left > 1000 ? 1000 : left));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Output beyond kPngByteLimit (64 MiB) counts as going past the bounds, like a missed
        // deadline.
        if (png->size() + size_t(n) > kPngByteLimit)
        {
            overrun = true;
            break;
        }
        png->insert(png->end(), chunk, chunk + n);
    }
    close(out[0]);
    if (overrun)
        kill(child, SIGKILL);
    int status = 0;
    pid_t waited = 0;
    for (;;)
    {
        // After a kill the wait blocks; otherwise it polls every 5 ms until the deadline, then
        // kills the child and blocks on the next round.
        waited = waitpid(child, &status, overrun ? 0 : WNOHANG);
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited != 0)
            break;
        if (Clock::now() >= deadline)
        {
            overrun = true;
            kill(child, SIGKILL);
        }
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (waited != child)
    {
        *error = {path, 0, "cannot run rsvg-convert"};
        return false;
    }
    // Death by any signal is reported as a bounds overrun; the message shows memory in MiB, so the
    // default 2048 << 20 bytes reads as 2048 MB.
    if (overrun || WIFSIGNALED(status))
    {
        *error = {path, 0,
                  "rendering the picture went past rsvg-convert's bounds (" + std::to_string(bounds.seconds) +
                      " s, " + std::to_string(bounds.memoryBytes >> 20) + " MB)"};
        return false;
    }
    if (WEXITSTATUS(status) == 127)
    {
        *error = {path, 0, "cannot run rsvg-convert (install librsvg2-bin)"};
        return false;
    }
    if (WEXITSTATUS(status) != 0)
    {
        *error = {path, 0, "rsvg-convert could not render the picture"};
        return false;
    }
    return true;
}
