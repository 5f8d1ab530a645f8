#include "DialogFolder.h"

#include <QDir>

namespace ostrid {

namespace {

// As Windows compares folder names: case ignored, either separator, a
// trailing one or none (the rule that compares is Windows' own).
QString WindowsFolderKey(QString folder)
{
    return QDir::cleanPath(folder.replace(u'\\', u'/')).toCaseFolded();
}

bool SameFolder(const QString &a, const QString &b) { return WindowsFolderKey(a) == WindowsFolderKey(b); }

} // namespace

QString DialogStartFolder(FolderRule rule, const QString &programFolder, const QString &startFolder,
                          const QString &documentsFolder, const QString &lastUsedFolder)
{
    if (!lastUsedFolder.isEmpty())
        return lastUsedFolder;
    if (rule == FolderRule::StartFolderElseDocuments && !documentsFolder.isEmpty() &&
        SameFolder(programFolder, startFolder))
        return documentsFolder;
    return startFolder;
}

} // namespace ostrid
