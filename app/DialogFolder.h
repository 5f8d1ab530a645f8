// The folder the sequencer's file dialogs open in: a pure rule, so that both
// systems' rules are tested anywhere.
#pragma once

#include <QString>

namespace ostrid {

enum class FolderRule {
    // The folder the program was started from, where a shell user expects
    // files named on the command line to go.
    StartFolder,
    // The same, except when the program was started in its own folder, as
    // the Start menu and Explorer start it: that folder holds the program's
    // files, not the user's, so the user's Documents folder instead.
    StartFolderElseDocuments,
};

// The folder a file dialog opens in. The folder used last in this run wins;
// before any, the rule decides between the working folder at start and the
// Documents folder (an empty Documents folder counts as unknown). Windows
// folder names compare without regard to case or separator style.
QString DialogStartFolder(FolderRule rule, const QString &programFolder, const QString &startFolder,
                          const QString &documentsFolder, const QString &lastUsedFolder);

} // namespace ostrid
