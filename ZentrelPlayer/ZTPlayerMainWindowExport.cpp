// Exporting files: the selected data files (Send) and the page on view (Share) are copied into
// a folder the user chooses; the folder is remembered for the next export.
#include "ZTPlayerMainWindow.h"

#include "ZTPApplication.h"

#include "script/Logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace zentrel {

namespace {

QString sourcePath(const QUrl &url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
}

void prepareDialog(QFileDialog &dialog, const QString &title)
{
    // Qt's own dialog: the same on every desktop, and one a test can drive.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::WindowModal);
}

} // namespace

void ZTPlayerMainWindow::shareFiles(QList<QUrl> urls, ShareReport report)
{
    if (urls.isEmpty())
        return;
    qDebug() << "ZTPlayerMainWindow::shareFiles(" << urls << ")";
    QString folder = ZTPApplication::playerSetting(ZTPApplication::Setting::LastExportDir).toString();

    QFileDialog dialog(this);
    prepareDialog(dialog, QCoreApplication::translate("ZTPlayerMainWindow", "Export Files"));
    dialog.setDirectory(QDir(folder).absolutePath());
    dialog.setSupportedSchemes({QStringLiteral("file")});
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QList<QUrl> chosen = dialog.selectedUrls();
    folder = chosen.isEmpty() ? QString() : chosen.first().toLocalFile();
    ZTPApplication::setPlayerSetting(ZTPApplication::Setting::LastExportDir, folder);

    const QDir target(folder);
    for (int i = 0; i < urls.size(); ++i) {
        const QString source = sourcePath(urls.at(i));
        const QString name = QFileInfo(source).fileName();
        QString destination = target.absoluteFilePath(name);
        if (source.isEmpty() || !QFileInfo::exists(source)) {
            if (report)
                report(i, QCoreApplication::translate("ZTPlayerMainWindow", "Source missing!"));
            continue;
        }
        if (QFileInfo::exists(destination)) {
            QFileDialog again(this);
            prepareDialog(again, QCoreApplication::translate("ZTPlayerMainWindow", "File Exists"));
            again.setAcceptMode(QFileDialog::AcceptSave);
            again.setFileMode(QFileDialog::AnyFile);
            // The user may confirm the same name: the copy below then fails rather than replace it.
            again.setOption(QFileDialog::DontConfirmOverwrite, true);
            again.setDirectory(target.absolutePath());
            again.selectFile(destination);
            destination.clear();
            if (again.exec() == QDialog::Accepted && !again.selectedFiles().isEmpty())
                destination = again.selectedFiles().first();
        }
        if (destination.isEmpty())
            continue;
        // QFile::copy never replaces an existing file.
        const bool copied = QFile::copy(source, destination);
        if (report)
            report(i, copied ? QStringLiteral("Exported file") : QStringLiteral("Failed to export file to %1").arg(destination));
    }
}

void ZTPlayerMainWindow::onBrowseShare()
{
    if (_currentUrl.isEmpty() || !_currentUrl.isValid())
        return;
    QUrl url = _currentUrl;
    // The program's own pages are local files under their own scheme.
    if (url.scheme() == QLatin1String("ztapp"))
        url.setScheme(QStringLiteral("file"));
    shareFiles({url}, [this](int, const QString &message) {
        if (Logger *logger = Logger::instance())
            logger->writeLine(QStringLiteral("%1\tActivity\t%2!").arg(_currentUrl.toString(), message));
    });
}

} // namespace zentrel
