#include "FileAccess.h"

#include "MessageText.h"

namespace ostrid::core {

std::filesystem::path PathFromUtf8(std::string_view name)
{
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string FileFailure(FileAction action, const std::filesystem::path &path, std::string_view reason)
{
    const char *verb = action == FileAction::Open ? "open" : action == FileAction::Read ? "read" : "save";
    std::string message = "Cannot ";
    message += verb;
    message += " file \"";
    message += QuotedText(FileDisplayName(path));
    message += "\": ";
    message += reason;
    return message;
}

} // namespace ostrid::core
