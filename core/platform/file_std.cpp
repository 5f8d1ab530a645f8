// File access through the standard library, for platforms without POSIX
// calls. Such platforms have no named pipes in the file system and no shared
// sticky folders, so the type check is all there is to do.
#include "FileAccess.h"

#include "CoreError.h"

#include <fstream>
#include <system_error>

namespace ostrid::core {

std::string FileDisplayName(const std::filesystem::path &path)
{
    // u8string yields UTF-8 whatever the platform's native path encoding; its char8_t units are
    // then copied one by one into a plain string.
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string ReadRegularFileHead(const std::filesystem::path &path, std::size_t maxBytes, FileNaming naming)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        throw Error(FileFailure(FileAction::Open, path, error.message(), naming));
    if (!std::filesystem::is_regular_file(status))
        throw Error(FileFailure(FileAction::Open, path, "it is not a regular file", naming));
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw Error(FileFailure(FileAction::Open, path, "it cannot be read", naming));
    std::string bytes(maxBytes, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(maxBytes));
    // Reaching the end early sets eofbit and failbit but not badbit, so a short file is no error.
    // A 10-byte file read with maxBytes 64 gives gcount 10, and the resize drops the other 54
    // zeros.
    if (file.bad())
        throw Error(FileFailure(FileAction::Read, path, "a read failed", naming));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

void CheckSaveTarget(const std::filesystem::path &path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // A new name passes, and so does a failed lookup: SaveWholeFile's own open then reports what
    // is wrong.
    if (error || !std::filesystem::exists(status))
        return;
    if (!std::filesystem::is_regular_file(status))
        throw Error(FileFailure(FileAction::Save, path, "it is not a regular file"));
}

void SaveWholeFile(const std::filesystem::path &path, std::string_view bytes)
{
    // Comes before the stream is opened, since trunc empties an existing file at once.
    CheckSaveTarget(path);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw Error(FileFailure(FileAction::Save, path, "it cannot be created"));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing by hand flushes the buffered bytes while a failure can still be seen; the destructor
    // would swallow it. A failed write also stays in the stream's state, so the one test below
    // covers both.
    file.close();
    if (!file)
        throw Error(FileFailure(FileAction::Save, path, "the file could not be written completely"));
}

} // namespace ostrid::core
