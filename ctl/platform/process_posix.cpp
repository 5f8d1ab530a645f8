// POSIX: the descriptors as the system gave them, bytes written as they are.
#include "Platform.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ostrid::ctl {

std::vector<std::string> Utf8Arguments(int argc, char **argv) { return {argv, argv + argc}; }

bool IsSystemHelpSwitch(std::string_view) { return false; }

std::string ProgramName(const char *argv0)
{
    const char *slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

std::optional<std::string> EnvironmentText(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return value;
}

void PrepareStandardStreams()
{
    // Every standard descriptor open before anything else is: a closed one
    // would be taken by the next file opened, the timer's device node among
    // them, and the output meant for it would go there. /dev/null stands in,
    // open the wrong way round (stdin for writing, stdout and stderr for
    // reading), so that a write to a closed stdout still fails as it would
    // have.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened); // a lower one was free after all: leave it so
    }
    // A reader that went away is an output failure like any other, told and
    // given its exit code, rather than a silent death by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
}

bool WriteStream(std::FILE *to, std::string_view text)
{
    return std::fwrite(text.data(), 1, text.size(), to) == text.size();
}

} // namespace ostrid::ctl
