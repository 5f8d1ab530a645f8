#include "ErrorReport.h"

#include "AppError.h"
#include "CoreError.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ostrid {

namespace {

ErrorPresenter &Presenter()
{
    static ErrorPresenter presenter;
    return presenter;
}

} // namespace

void SetErrorPresenter(ErrorPresenter presenter) { Presenter() = std::move(presenter); }

ErrorBox MakeErrorBox(const QString &message)
{
    QString text = message;
    if (!text.isEmpty() && text.back() > QChar(u'.'))
        text += u'.';
    const QString caption = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return {caption, text, QMessageBox::Critical};
}

void ShowError(const QString &message)
{
    const ErrorBox box = MakeErrorBox(message);
    if (Presenter()) {
        Presenter()(box);
        return;
    }
    QMessageBox dialog(box.icon, box.caption, box.text, QMessageBox::Ok);
    // Messages quote file lines, cells and typed fields; Qt would guess rich
    // text from tags in them and show headings, pictures and live links.
    dialog.setTextFormat(Qt::PlainText);
    dialog.exec();
}

void Guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const AppError &error) {
        ShowError(error.message());
    } catch (const core::Error &error) {
        ShowError(QString::fromStdString(error.message()));
    } catch (const std::exception &error) {
        ShowError(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace ostrid
