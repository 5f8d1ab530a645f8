#include "FileAccess.h"

#include "MessageText.h"

namespace ostrid::core {

std::filesystem::path PathFromUtf8(std::string_view name)
{
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string FileFailure(FileAction action, const std::filesystem::path &path, std::string_view reason,
                        FileNaming naming)
{
    const char *verb = action == FileAction::Open ? "open" : action == FileAction::Read ? "read" : "save";
    std::string message = "Cannot ";
    message += verb;
    message += " file \"";
    if (naming == FileNaming::WholePath) {
        const std::u8string whole = path.u8string();
        message += QuotedText(std::string(whole.begin(), whole.end()), kQuotedPathLimit);
    } else {
        message += QuotedText(FileDisplayName(path));
    }
    message += "\": ";
    message += reason;
    return message;
}

} // namespace ostrid::core
