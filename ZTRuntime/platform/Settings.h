// The runtime's settings store and per-user folders: one table of keys with their defaults,
// read through one helper so that every part agrees on the INI file and the folder names.
#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

namespace zentrel {

namespace defaults {
// Compiled in from the ZT_DEFAULT_... CMake cache variables (generated source).
extern const char *const finishPagePassPhrase;
extern const char *const encryptionPassPhrase;
extern const char *const errorReportPassPhrase;
extern const char *const dataServicePassPhrase;
extern const char *const scriptDownloadPassPhrase;
extern const char *const labServiceHost;
extern const char *const serviceDomains;
extern const char *const labServiceApiKey;
extern const char *const serviceApiKey;
extern const char *const gzipMaxOutput;
} // namespace defaults

enum class SettingKey {
    FinishPagePassPhrase,  // shared with the finish-page service; never logged
    EncryptionPassPhrase,  // RC4 pass phrase of scripts and data files; never logged
    ErrorReportPassPhrase, // shared with the error-report service; never logged
    DataServicePassPhrase, // shared with the data service; never logged
    ScriptDownloadPassPhrase, // shared with the script-download service; never logged
    UnzipMaxTotalBytes,    // cap on the bytes one zip extraction writes
    GzipMaxOutputBytes,    // cap on one gzip decompression
    SystemCodePage,        // stands in for the Windows system code page
    ServiceDomains,        // the maker's service domains, comma-separated
    LabServiceHost,
    LabServiceApiKey,      // never logged
    ServiceApiKey,         // never logged
    WebHost,               // the maker's web site (the player's web page)
    StagingHost,           // the web site's staging copy, linked from the home page in test mode
    ImageMaxPixels,        // cap on the pixels of one decoded image or GIF frame
    GifMaxTotalPixels,     // cap on the pixels of all frames of one buffered GIF
    NetworkCaCertificates, // a PEM file whose certificates the HTTP client trusts besides the system's
    NetworkTransferTimeoutMs, // a request without data for this long ends as timed out
    NetworkPendingWaitMs,  // the wait for all requests gives up after this long without activity
    SerialPortsExtra,      // device paths listed as serial ports beside Qt's own list
    ResponsePadPorts,      // the only serial devices probed for response pads
    SoundMaxBytes,         // cap on one in-memory sound: a decoded sound, a recording
    SpeechModelFolder,     // the recogniser's acoustic model and dictionary
};

// The settings store: INI, user scope, organisation "Halvorne", application "Zentrel".
std::unique_ptr<QSettings> openSettings();

QString settingName(SettingKey key);
QVariant settingDefault(SettingKey key);
// The stored value, else the compiled-in default.
QVariant settingValue(SettingKey key);
void setSettingValue(SettingKey key, const QVariant &value);

// $XDG_DATA_HOME/Halvorne/Zentrel and $XDG_CACHE_HOME/Halvorne/Zentrel (not created here).
QString userDataFolderPath();
QString userCacheFolderPath();

} // namespace zentrel
