/*
 * Defines the values of the build constants and maps between file kinds and extensions. One table
 * serves both directions: the functions from kind to text go through dottedText, those from text
 * to kind scan the rows themselves, and fileKindOfPath passes the path's last suffix on to
 * fileKindOfExtension. Nothing here changes at run time, so calls may come in any order.
 */
#include "model/BuildConstants.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace zentrel {
namespace build {

const char *const versionText = "6.6.1";
const char *const buildText = "6581";
const char *const configurationText = "Release";

const char *const uploadDataPath = "/zentrel6/uploaddata";
const char *const errorReportPath = "/zentrel6/errorreport";
const char *const downloadScriptPath = "/zentrel6/downloadscript";
const char *const playerWebPagePath = "/web/player";

const char *const logFolder = "Zentrel/Logs";
const char *const logTimeStampFormat = "yyyy-MM-ddThh:mm:ss.zzz";

namespace {

// Each extension is written once, with its point; the bare form skips the point.
struct ExtensionRow {
    FileKind kind;
    const char *dotted;
};

const ExtensionRow kExtensions[] = {
    {FileKind::PlainScript, ".ztx"},     {FileKind::EncryptedScript, ".ztxc"},
    {FileKind::Package, ".ztzip"},       {FileKind::PlainData, ".ztdat"},
    {FileKind::EncryptedData, ".ztdatc"}, {FileKind::OldScript, ".exp"},
    {FileKind::OldEncrypted, ".zen"},    {FileKind::OldData, ".dat"},
    {FileKind::Audit, ".log"},
};

// Null means the kind has no row, as for None; both callers turn it into an empty QString.
const char *dottedText(FileKind kind)
{
    for (const ExtensionRow &row : kExtensions) {
        if (row.kind == kind)
            return row.dotted;
    }
    return nullptr;
}

} // namespace

QString extension(FileKind kind)
{
    const char *dotted = dottedText(kind);
    // The null test has to come before the + 1, which steps over the point: ".ztx" gives "ztx".
    return dotted ? QLatin1String(dotted + 1) : QString();
}

QString dottedExtension(FileKind kind)
{
    const char *dotted = dottedText(kind);
    return dotted ? QLatin1String(dotted) : QString();
}

FileKind fileKindOfExtension(const QString &extension)
{
    for (const ExtensionRow &row : kExtensions) {
        // An empty extension equals no row's bare form, so a path without a suffix ends as None.
        if (extension.compare(QLatin1String(row.dotted + 1), Qt::CaseInsensitive) == 0)
            return row.kind;
    }
    return FileKind::None;
}

bool isOwnFileExtension(const QString &extension)
{
    for (const ExtensionRow &row : kExtensions) {
        if (extension == QLatin1String(row.dotted + 1))
            return true;
    }
    return false;
}

FileKind fileKindOfPath(const QString &path)
{
    return fileKindOfExtension(QFileInfo(path).suffix());
}

QString logFolderPath()
{
    // Only the text is built; the folder is not created here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
         + QLatin1String(logFolder);
}

} // namespace build
} // namespace zentrel
