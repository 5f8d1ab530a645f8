// Systems whose file dialogs keep records of their own (GTK's recent files,
// KDE's): Qt's own dialog, from the folder the program was started from.
#include "SystemFileDialog.h"

namespace ostrid {

FolderRule SystemFolderRule() { return FolderRule::StartFolder; }

std::optional<QString> RunSystemFileDialog(QWidget *, const FileDialogRequest &) { return std::nullopt; }

} // namespace ostrid
