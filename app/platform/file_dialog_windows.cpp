// Windows: the system's file dialog through Qt's Windows platform plug-in,
// driven directly. A QFileDialog, even one showing the native dialog, reads
// and writes its history under HKCU\Software\QtProject in the registry; the
// plug-in's helper alone keeps nothing.
#include "SystemFileDialog.h"

#include <QDir>
#include <QGuiApplication>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformdialoghelper.h>
#include <QtGui/qpa/qplatformtheme.h>

#include <memory>

namespace ostrid {

FolderRule SystemFolderRule() { return FolderRule::StartFolderElseDocuments; }

std::optional<QString> RunSystemFileDialog(QWidget *parent, const FileDialogRequest &request)
{
    QPlatformTheme *theme = QGuiApplicationPrivate::platformTheme();
    if (theme == nullptr || !theme->usePlatformNativeDialog(QPlatformTheme::FileDialog))
        return std::nullopt;
    std::unique_ptr<QPlatformDialogHelper> made(
        theme->createPlatformDialogHelper(QPlatformTheme::FileDialog));
    auto *helper = qobject_cast<QPlatformFileDialogHelper *>(made.get());
    if (helper == nullptr)
        return std::nullopt;

    const QSharedPointer<QFileDialogOptions> options = QFileDialogOptions::create();
    // The titles Qt's own dialogs carry, as QFileDialog passes them on.
    options->setWindowTitle(request.save ? QStringLiteral("Save As") : QStringLiteral("Open"));
    options->setAcceptMode(request.save ? QFileDialogOptions::AcceptSave : QFileDialogOptions::AcceptOpen);
    options->setFileMode(QFileDialogOptions::AnyFile);
    options->setOptions(QFileDialogOptions::DontConfirmOverwrite);
    options->setNameFilters(request.filters);
    options->setInitiallySelectedNameFilter(request.filters.value(0));
    options->setDefaultSuffix(request.defaultSuffix);
    options->setInitialDirectory(QUrl::fromLocalFile(request.folder));
    // The plug-in offers the name part of the selection unless the path names
    // a folder; given in `folder`, that is where it looks.
    if (!request.name.isEmpty())
        options->setInitiallySelectedFiles(
            {QUrl::fromLocalFile(QDir(request.folder).filePath(request.name))});
    helper->setOptions(options);

    bool accepted = false;
    QObject::connect(helper, &QPlatformDialogHelper::accept, helper, [&accepted] { accepted = true; });
    QWindow *owner = parent != nullptr ? parent->window()->windowHandle() : nullptr;
    if (!helper->show(Qt::Dialog, Qt::ApplicationModal, owner))
        return std::nullopt;
    // Windows disables only the dialog's owner; the main window stays blocked
    // as under Qt's own dialogs by a modal window that is never drawn, the
    // way QDialog blocks the others while a native dialog shows.
    QWidget blocker(parent != nullptr ? parent->window() : nullptr, Qt::Dialog);
    blocker.setAttribute(Qt::WA_DontShowOnScreen);
    blocker.setWindowModality(Qt::ApplicationModal);
    blocker.show();
    helper->exec();
    blocker.hide();
    helper->hide();
    const QList<QUrl> chosen = helper->selectedFiles();
    if (!accepted || chosen.isEmpty())
        return QString();
    return chosen.constFirst().toLocalFile();
}

} // namespace ostrid
