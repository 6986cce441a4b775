// Writes script texts as the seed corpus of the script target: ordinary scripts, the libraries, and
// hostile ones (loops, growing strings, precompiled chunks, error objects).
#include <cstdio>
#include <string>
#include <vector>

// Writes each script to <folder>/seedN in list order, N counting from 0; without a folder argument
// it prints usage and returns 1.
int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: lua_corpus <folder>\n");
        return 1;
    }
    // Seven ordinary scripts come first, then a dumped chunk and raw chunk bytes, endless loops
    // (one inside pcall), a doubling string, error objects whose __tostring fails or never
    // returns, a call of f(150), a runtime type error and a syntax error; the string.rep seed asks
    // for 8 × 268435456 = 2147483648 bytes at once.
    const std::vector<std::string> scripts = {
        "Door = {}\nfunction Door:Init() self.open = false end\n"
        "function Door:Update(dt) if not self.open then self.open = dt > 0.5 end return 0.25 end\n"
        "Door:Init() Door:Update(1)\n",
        "local t = {} for i = 1, 100 do t[#t + 1] = i * 2 end\n"
        "table.sort(t, function(a, b) return a > b end) return table.concat(t, ',')\n",
        "local s = string.format('%d %s %5.2f', 42, 'x', math.pi)\n"
        "for w in s:gmatch('%S+') do s = s .. w:upper():rep(2) end return s:find('X'), s:gsub('%d', '#')\n",
        "local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
        "return coroutine.resume(co, 1), coroutine.resume(co, 5), coroutine.status(co)\n",
        "local mt = {__index = function(t, k) return k .. '!' end, __call = function(self, x) return x end}\n"
        "local o = setmetatable({}, mt) return o.name, o(3), rawget(o, 'name')\n",
        "local f = loadstring('return 1 + ...') return f(2), pcall(error, {code = 1}), select('#', 1, 2)\n",
        "local parts, i = {'return ', '6 ', '* 7'}, 0 return load(function() i = i + 1 return parts[i] "
        "end)()\n",
        "return loadstring(string.dump(function() return 1 end))\n",
        "\033LuaQ\001\004\010\004\010\000",
        "while true do end\n",
        "while true do pcall(function() while true do end end) end\n",
        "local s = 'x' while true do s = s .. s end\n",
        "local s = string.rep('xxxxxxxx', 268435456)\n",
        "error(setmetatable({}, {__tostring = function() error('x') end}))\n",
        "error(setmetatable({}, {__tostring = function() while true do end end}))\n",
        "local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end return f(150)\n",
        "x = 1 + {} \n",
        "function broken( return end\n",
    };
    int n = 0;
    for (const std::string& script : scripts)
    {
        // n is counted before the open, so a seed that fails to write leaves a gap in the
        // numbering instead of shifting later names.
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
        // A failed open is skipped silently, and the run still returns 0.
        if (FILE* f = std::fopen(path.c_str(), "wb"))
        {
            std::fwrite(script.data(), 1, script.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
