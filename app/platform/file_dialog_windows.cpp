// Windows: the system's own file dialogs (comdlg32's Save As and Open), as
// Windows programs show them, and the dialogs start in Documents when the
// program was started in its own folder (from the Start menu or Explorer),
// where a standard user cannot save.
//
// Not through Qt: every QFileDialog, also one showing the system's dialog,
// reads and writes its history under HKCU\Software\QtProject, and driving
// the system's dialog through Qt's Windows helper directly crashed on
// opening under Wine. The dialog state Windows itself keeps (its list of
// folders used last per program) is the system's, not the program's.
#include "SystemFileDialog.h"

#include "AppError.h"

#include <QDir>
#include <QWidget>

#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ostrid {

namespace {

// Qt's filters as the system's list: "Text file (*.txt)" is the choice
// "Text file" showing *.txt; Qt's "*" for every file is Windows' "*.*".
// Pairs of texts, each ended by a zero, the list by one more.
std::wstring SystemFilterList(const QStringList &filters)
{
    std::wstring list;
    for (const QString &filter : filters) {
        QString name = filter;
        QStringList patterns;
        const qsizetype open = filter.lastIndexOf(QStringLiteral(" ("));
        if (open > 0 && filter.endsWith(u')')) {
            name = filter.left(open);
            patterns = filter.mid(open + 2, filter.size() - open - 3).split(u' ', Qt::SkipEmptyParts);
        }
        for (QString &pattern : patterns)
            if (pattern == QStringLiteral("*"))
                pattern = QStringLiteral("*.*");
        if (patterns.isEmpty())
            patterns = QStringList{QStringLiteral("*.*")};
        list += name.toStdWString() + L'\0' + patterns.join(u';').toStdWString() + L'\0';
    }
    return list + L'\0';
}

// Windows disables only the dialog's owner. The program's other windows are
// blocked as Qt blocks them while a modal QDialog shows a system dialog: by
// a modal window of Qt's own that is never drawn.
class OtherWindowsBlocked {
  public:
    explicit OtherWindowsBlocked(QWidget *window) : blocker_(window, Qt::Dialog)
    {
        blocker_.setAttribute(Qt::WA_DontShowOnScreen);
        blocker_.setWindowModality(Qt::ApplicationModal);
        blocker_.show();
    }
    ~OtherWindowsBlocked() { blocker_.hide(); }
    OtherWindowsBlocked(const OtherWindowsBlocked &) = delete;
    OtherWindowsBlocked &operator=(const OtherWindowsBlocked &) = delete;

  private:
    QWidget blocker_;
};

} // namespace

FolderRule SystemFolderRule() { return FolderRule::StartFolderElseDocuments; }

std::optional<QString> RunSystemFileDialog(QWidget *parent, const FileDialogRequest &request)
{
    QWidget *window = parent != nullptr ? parent->window() : nullptr;
    const std::wstring filters = SystemFilterList(request.filters);
    const std::wstring defaultExtension = request.defaultSuffix.toStdWString();
    const QString folder = QDir::toNativeSeparators(QDir(request.folder).absolutePath());
    const std::wstring initialFolder = folder.toStdWString();
    // Room for any path Windows takes; the chosen one comes back in it.
    std::vector<wchar_t> file(32768, L'\0');

    // Runs the dialog offering `offered`, the folder given apart where
    // `withFolder`: nothing once a file was chosen, else the dialog's error
    // code, 0 when it was cancelled.
    const auto run = [&](const QString &offered, bool withFolder) {
        std::fill(file.begin(), file.end(), L'\0');
        const std::wstring start = offered.toStdWString();
        if (start.size() < file.size())
            start.copy(file.data(), start.size());
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof(dialog);
        dialog.hwndOwner = window != nullptr ? reinterpret_cast<HWND>(window->winId()) : nullptr;
        dialog.lpstrFilter = filters.c_str();
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = static_cast<DWORD>(file.size());
        dialog.lpstrInitialDir = withFolder ? initialFolder.c_str() : nullptr;
        dialog.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
        // As Qt's own dialogs are set up: Save asks before it replaces a file
        // (the system's own question), a name that does not exist accepted
        // (the open then reports it); no read-only box, resizable; the
        // working folder left as it was.
        dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR |
                       (request.save ? DWORD{OFN_OVERWRITEPROMPT} : DWORD{0});
        BOOL chosen = FALSE;
        {
            const OtherWindowsBlocked blocked(window);
            chosen = request.save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
        }
        // The owner was blocked when the dialog closed, so Windows activated
        // no window of the program's.
        if (window != nullptr)
            window->activateWindow();
        return chosen ? std::optional<DWORD>() : CommDlgExtendedError();
    };

    // The folder as part of the offered name, a name or none: Windows opens
    // in the folder of the name it is given, where it may prefer its own
    // record of the folder used last to a folder given apart. A path it does
    // not take as a name (too long for it) goes apart instead.
    QString path = folder;
    if (!path.endsWith(u'\\'))
        path += u'\\';
    std::optional<DWORD> error = run(path + request.name, false);
    if (error == DWORD{FNERR_INVALIDFILENAME})
        error = run(request.name, true);

    if (!error)
        return QDir::fromNativeSeparators(QString::fromWCharArray(file.data()));
    if (*error == 0)
        return QString(); // cancelled
    if (*error == FNERR_BUFFERTOOSMALL)
        throw AppError(QStringLiteral("The chosen file's name is too long"));
    throw AppError(QStringLiteral("Windows could not show the file dialog (common dialog error 0x%1)")
                       .arg(*error, 4, 16, QChar(u'0')));
}

} // namespace ostrid
