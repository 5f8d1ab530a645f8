// Windows: the arguments come from the UTF-16 command line, the tool's
// bytes reach a file or a pipe unchanged, and a console gets its text as
// UTF-16, which it shows whatever its code page.
#include "Platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ostrid::ctl {

namespace {

// The console the stream writes to; nullptr when it goes elsewhere.
HANDLE ConsoleOf(std::FILE *stream)
{
    const int fd = _fileno(stream);
    if (fd < 0)
        return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

std::string Utf8(const wchar_t *text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.pop_back(); // the terminating zero
    return bytes;
}

} // namespace

std::optional<std::string> EnvironmentText(const char *name)
{
    // The process's own UTF-16 block: getenv would give the 8-bit code page.
    const std::wstring wide(name, name + std::strlen(name)); // the names asked for are ASCII
    const wchar_t *value = _wgetenv(wide.c_str());
    if (value == nullptr)
        return std::nullopt;
    return Utf8(value);
}

std::vector<std::string> Utf8Arguments(int argc, char **argv)
{
    // Split by Windows' rules for a command line, which the C runtime
    // follows for main() as well.
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

bool IsSystemHelpSwitch(std::string_view argument) { return argument == "/?"; }

std::string ProgramName(const char *argv0)
{
    std::string name = argv0;
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name;
}

void PrepareStandardStreams()
{
    // Binary: a file or a program reading the output gets "\n" as on Linux,
    // not "\r\n", and JSON and listings byte for byte the same.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool WriteStream(std::FILE *to, std::string_view text)
{
    const HANDLE console = ConsoleOf(to);
    if (console == nullptr)
        return std::fwrite(text.data(), 1, text.size(), to) == text.size();
    // What the stream still holds goes first, so that the order stays.
    if (std::fflush(to) != 0)
        return false;
    if (text.empty())
        return true;
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
    // In pieces: older consoles refuse one write of more than 64 KiB.
    constexpr DWORD kPiece = 8192;
    for (std::size_t at = 0; at < wide.size();) {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(kPiece, wide.size() - at));
        if (!WriteConsoleW(console, wide.data() + at, piece, &written, nullptr) || written == 0) {
            errno = EIO;
            return false;
        }
        at += written;
    }
    return true;
}

} // namespace ostrid::ctl
