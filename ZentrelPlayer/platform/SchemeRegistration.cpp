/*
 * Makes a program the Linux desktop's handler for URL schemes. registerSchemes writes a desktop
 * entry in the user's data folder, merging the MIME types already listed there with the new ones,
 * and then has xdg-mime make that entry the default. The entry is written first, so it stays in
 * place even if the xdg-mime step fails.
 */
#include "platform/SchemeRegistration.h"

#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace zentrel {
namespace SchemeRegistration {

namespace {

const char kSchemeMime[] = "x-scheme-handler/";

// A file that cannot be opened gives an empty list, so a first registration starts from nothing.
QStringList existingMimeTypes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("MimeType="))
            return QString::fromUtf8(line.mid(9)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return {};
}

// A value of type string: backslashes doubled, no line breaks.
QString escapeString(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

QString desktopFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications/")
         + QLatin1String(desktopFileName);
}

QString execValue(const QString &programPath)
{
    // Inside the quotes of an Exec value these four characters need a backslash, and a percent
    // sign is doubled because it starts a field code such as %u. So /opt/a$b becomes "/opt/a\$b"
    // %u, and escapeString later doubles that backslash for the file.
    QString quoted;
    for (const QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return QStringLiteral("\"%1\" %u").arg(quoted);
}

bool registerSchemes(const QString &programPath, const QString &name, const QStringList &schemes, QString &error)
{
    const QString path = desktopFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("Failed to make the folder of %1").arg(path);
        return false;
    }
    // Must be read before the file is replaced, or schemes registered earlier would be lost.
    QStringList mimeTypes = existingMimeTypes(path);
    QStringList added;
    for (const QString &scheme : schemes) {
        const QString mime = QLatin1String(kSchemeMime) + scheme;
        // Includes schemes the entry already lists, so their default is set again too.
        added << mime;
        if (!mimeTypes.contains(mime))
            mimeTypes << mime;
    }
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=%1\n").arg(escapeString(name));
    text += QStringLiteral("Exec=%1\n").arg(escapeString(execValue(programPath)));
    text += QStringLiteral("MimeType=%1;\n").arg(mimeTypes.join(QLatin1Char(';')));
    text += QStringLiteral("NoDisplay=true\nTerminal=false\n");
    if (!replaceFileDurably(path, text.toUtf8(), false, error))
        return false;
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty()) {
        error = QStringLiteral("xdg-mime is not installed");
        return false;
    }
    QProcess process;
    process.start(xdgMime, QStringList{QStringLiteral("default"), QLatin1String(desktopFileName)} + added);
    // Waits up to 30 seconds and blocks the caller meanwhile.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        error = QStringLiteral("xdg-mime default failed: %1").arg(QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

} // namespace SchemeRegistration
} // namespace zentrel
