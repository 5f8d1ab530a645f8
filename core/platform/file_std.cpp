// File access through the standard library, for platforms without POSIX
// calls. Such platforms have no named pipes in the file system and no shared
// sticky folders, so the type check is all there is to do.
#include "FileAccess.h"

#include "CoreError.h"
#include "MessageText.h"

#include <fstream>
#include <system_error>

namespace ostrid::core {

namespace {

std::string Quoted(const std::filesystem::path &path)
{
    return "\"" + QuotedText(FileDisplayName(path)) + "\"";
}

} // namespace

std::string FileDisplayName(const std::filesystem::path &path)
{
    const std::u8string name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

std::string ReadRegularFileHead(const std::filesystem::path &path, std::size_t maxBytes)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        throw Error("Cannot open file " + Quoted(path) + ": " + error.message());
    if (!std::filesystem::is_regular_file(status))
        throw Error("Cannot open file " + Quoted(path) + ": it is not a regular file");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw Error("Cannot open file " + Quoted(path) + ": it cannot be read");
    std::string bytes(maxBytes, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(maxBytes));
    if (file.bad())
        throw Error("Cannot read file " + Quoted(path) + ": a read failed");
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

void CheckSaveTarget(const std::filesystem::path &path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status))
        return;
    if (!std::filesystem::is_regular_file(status))
        throw Error("Cannot save file " + Quoted(path) + ": it is not a regular file");
}

} // namespace ostrid::core
