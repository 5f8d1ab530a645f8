// File access on POSIX systems.
#include "FileAccess.h"

#include "CoreError.h"
#include "MessageText.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrid::core {

namespace {

// Owns one open descriptor, so each throw in ReadRegularFileHead still closes it. Copying is
// deleted because two owners would close the same number twice, and by then it might belong to
// another file.
class UniqueFd {
  public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

std::string Reason(int error) { return std::strerror(error); }

// What a file that is not a regular one is, for the message.
std::string KindOf(mode_t mode)
{
    // Callers ask only after S_ISREG has failed on a mode from stat or fstat. Both describe what a
    // link leads to, so a link itself needs no case.
    if (S_ISDIR(mode))
        return "it is a folder, not a regular file";
    if (S_ISFIFO(mode))
        return "it is a named pipe, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "it is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "it is a socket, not a regular file";
    return "it is not a regular file";
}

} // namespace

std::string FileDisplayName(const std::filesystem::path &path) { return path.filename().string(); }

std::string ReadRegularFileHead(const std::filesystem::path &path, std::size_t maxBytes, FileNaming naming)
{
    // Looked at before it is opened: opening a device can have effects of
    // its own, and a named pipe would wait for a writer.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw Error(FileFailure(FileAction::Open, path, Reason(errno), naming));
    if (!S_ISREG(info.st_mode))
        throw Error(FileFailure(FileAction::Open, path, KindOf(info.st_mode), naming));

    // Non-blocking and checked again, in case the name was swapped for a
    // pipe in between.
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        throw Error(FileFailure(FileAction::Open, path, Reason(errno), naming));
    // Asks about the descriptor rather than the name, so the answer holds for the very file that
    // is read below, whatever the name points to by now.
    if (::fstat(file.get(), &info) != 0)
        throw Error(FileFailure(FileAction::Open, path, Reason(errno), naming));
    if (!S_ISREG(info.st_mode))
        throw Error(FileFailure(FileAction::Open, path, KindOf(info.st_mode), naming));

    std::string bytes(maxBytes, '\0');
    std::size_t done = 0;
    // A read may deliver less than asked, so the loop goes on until maxBytes or the end of the
    // file. With maxBytes 100, reads of 60 and 40 end it; reads of 60 and 0 leave done at 60, and
    // the resize below cuts the unused zeros.
    while (done < maxBytes) {
        const ssize_t got = ::read(file.get(), bytes.data() + done, maxBytes - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw Error(FileFailure(FileAction::Read, path, Reason(errno), naming));
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return bytes;
}

void CheckSaveTarget(const std::filesystem::path &path)
{
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0)
        return; // a new name; creating it reports its own failure

    // In a sticky, world-writable folder a link is followed only if it belongs to the caller or to
    // the folder's owner. With the folder owned by 0 and the caller 1000, a link of 1001 is
    // refused, one of 0 or 1000 goes on to the type check.
    if (S_ISLNK(link.st_mode)) {
        // A bare file name has no parent path; its folder is the current one.
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        struct stat shared {};
        const bool sticky = ::stat(folder.c_str(), &shared) == 0 && (shared.st_mode & S_ISVTX) != 0 &&
                            (shared.st_mode & S_IWOTH) != 0;
        if (sticky && link.st_uid != ::geteuid() && link.st_uid != shared.st_uid) {
            throw Error(FileFailure(FileAction::Save, path,
                                    "it is a symbolic link that another user placed in the shared folder \"" +
                                        QuotedText(folder.string()) + "\", and it is not followed"));
        }
    }

    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
        return; // a link to nothing yet: the save creates its target
    if (!S_ISREG(target.st_mode))
        throw Error(FileFailure(FileAction::Save, path, KindOf(target.st_mode)));
}

void SaveWholeFile(const std::filesystem::path &path, std::string_view bytes)
{
    CheckSaveTarget(path);
    // O_TRUNC discards the old content right here, so CheckSaveTarget has to run first. The umask
    // narrows 0666 for a new file.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0)
        throw Error(FileFailure(FileAction::Save, path, std::strerror(errno)));
    std::size_t written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(file, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A count of 0 sets no errno, so it is reported as a full disk; retrying it could loop
            // forever.
            error = count < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    // Some file systems report a failed write only at close, so its result counts too, unless an
    // earlier error is already held. UniqueFd would drop that result.
    if (::close(file) != 0 && error == 0)
        error = errno;
    if (error != 0)
        throw Error(FileFailure(FileAction::Save, path, std::strerror(error)));
}

} // namespace ostrid::core
