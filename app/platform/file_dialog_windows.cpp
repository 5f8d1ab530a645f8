// Windows: the dialogs start in Documents when the program was started in
// its own folder (from the Start menu or Explorer), where a standard user
// cannot save. They are Qt's own: driving the system's dialog through Qt's
// Windows helper directly crashed on opening under Wine, and a QFileDialog
// showing the system's dialog is what this replaces.
#include "SystemFileDialog.h"

namespace ostrid {

FolderRule SystemFolderRule() { return FolderRule::StartFolderElseDocuments; }

std::optional<QString> RunSystemFileDialog(QWidget *, const FileDialogRequest &) { return std::nullopt; }

} // namespace ostrid
