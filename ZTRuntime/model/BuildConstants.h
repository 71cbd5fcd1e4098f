// The program's constant texts that are not keyword tables: version and build, the file
// extensions by which scripts, data files and packages are recognised, the paths on the maker's
// web service and the log location.
#pragma once

#include <QString>

namespace zentrel {
namespace build {

extern const char *const versionText;        // "6.6.1"
extern const char *const buildText;          // "6581"
extern const char *const configurationText;  // "Release"
constexpr int majorVersion = 6;

// Compile date "Mmm dd yyyy" (day padded with a blank) and time "hh:mm:ss"; kept in
// BuildDate.cpp so that only that file changes from one build day to the next.
QString releaseDate();
QString releaseTime();

enum class FileKind {
    None = -1,
    PlainScript,        // ztx
    EncryptedScript,    // ztxc (RC4)
    Package,            // ztzip: a script with its resources
    PlainData,          // ztdat
    EncryptedData,      // ztdatc
    OldScript,          // exp
    OldEncrypted,       // zen: an encrypted older-form script or its encrypted data file
    OldData,            // dat
    Audit,              // log
};

// "ztx" and ".ztx" and so on; empty for None.
QString extension(FileKind kind);
QString dottedExtension(FileKind kind);
// The kind of a bare extension ("ZTX" is a plain script, ".ztx" is nothing), compared without case.
FileKind fileKindOfExtension(const QString &extension);
// The same test with case: "ztx" is one of ours, "ZTX" is not.
bool isOwnFileExtension(const QString &extension);
// The kind of a file by its last suffix only: "a.ztx.bak" is nothing.
FileKind fileKindOfPath(const QString &path);

// Paths on the maker's web service; the host is a setting.
extern const char *const uploadDataPath;     // "/zentrel6/uploaddata"
extern const char *const errorReportPath;    // "/zentrel6/errorreport"
extern const char *const downloadScriptPath; // "/zentrel6/downloadscript"
extern const char *const playerWebPagePath;  // "/web/player"

// The log folder "Zentrel/Logs", relative to QStandardPaths::GenericDataLocation (the per-user
// data folder, $XDG_DATA_HOME), and the time stamp of log lines.
extern const char *const logFolder;
extern const char *const logTimeStampFormat;  // "yyyy-MM-ddThh:mm:ss.zzz"
// The absolute log folder under the current user's data folder.
QString logFolderPath();

} // namespace build
} // namespace zentrel
