// The little the shared code needs of the file system, with one
// implementation per platform chosen by the build. Messages name the file
// without its folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace ostrid::core {

// The file's name without its folder, in UTF-8, as messages show it.
std::string FileDisplayName(const std::filesystem::path &path);

// The path a name in UTF-8 names, the encoding of every text of ours. A path
// made from a plain string would read it in the system's 8-bit encoding
// instead, which on Windows is not UTF-8; on Linux the bytes are kept as they
// are either way.
std::filesystem::path PathFromUtf8(std::string_view name);

enum class FileAction { Open, Read, Save };

// How a file failure names the file: without its folder, as the windows do
// (their dialogs show the folder), or by the whole path it was given, as the
// command line does, where the name alone does not tell which folder failed.
enum class FileNaming { Name, WholePath };

// "Cannot open file "<name>": <reason>" (or read, or save): every file
// failure the user sees is worded here, the name quoted as messages quote.
std::string FileFailure(FileAction action, const std::filesystem::path &path, std::string_view reason,
                        FileNaming naming = FileNaming::Name);

// Reads at most maxBytes from the start of the regular file at `path`.
// Anything else (a folder, a named pipe, a device) is refused before it is
// opened for reading, so nothing waits for a writer. Raises Error
// "Cannot open file "<name>": <reason>" or "Cannot read file ...".
std::string ReadRegularFileHead(const std::filesystem::path &path, std::size_t maxBytes,
                                FileNaming naming = FileNaming::Name);

// Raises Error "Cannot save file "<name>": <reason>" unless `path` names a
// regular file or nothing yet (a save would replace anything else with a
// regular file), or when it is a symbolic link that the kernel's protection
// of shared sticky folders would refuse to follow: a link in a sticky,
// world-writable folder whose owner is neither the saving user nor the
// folder's owner.
void CheckSaveTarget(const std::filesystem::path &path);

// Checks the target (CheckSaveTarget), then replaces the file's contents
// with `bytes`. Raises Error "Cannot save file "<name>": <reason>" when it
// cannot be created or not all of it is written.
void SaveWholeFile(const std::filesystem::path &path, std::string_view bytes);

} // namespace ostrid::core
