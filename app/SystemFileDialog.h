// The platform's side of the sequencer's file dialogs: which start-folder
// rule applies, and the system's own dialog where the program uses it.
#pragma once

#include "DialogFolder.h"

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace ostrid {

// What a sequence file dialog asks for; the same for Save and Open but the
// mode, as Qt's own dialogs are set up.
struct FileDialogRequest {
    bool save = false;
    QString folder;        // where it opens
    QString name;          // the name it offers; empty for none
    QStringList filters;   // "Text file (*.txt)" ...
    QString defaultSuffix; // added to a name typed without one
};

FolderRule SystemFolderRule();

// Runs the system's file dialog, modal over `parent`'s window: the chosen
// file's absolute path, or an empty text when cancelled. Nothing (nullopt)
// where the program uses Qt's own dialog instead. Save asks before it
// replaces an existing file; a name that does not exist is accepted.
std::optional<QString> RunSystemFileDialog(QWidget *parent, const FileDialogRequest &request);

} // namespace ostrid
