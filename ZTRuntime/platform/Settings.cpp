/*
 * Maps each setting key to its INI name and default through one constant table, and opens the
 * store in which the values are kept. Reads and writes look up the key's row, then use a
 * short-lived QSettings object, so no store object is held between calls. The same organisation
 * and application names also form the per-user data and cache folders.
 */
#include "platform/Settings.h"

#include <QStandardPaths>

namespace zentrel {

namespace {

// Both names locate the INI file as well as the data and cache folders; changing either leaves
// existing settings and files behind at the old paths.
const char kOrganisation[] = "Halvorne";
const char kApplication[] = "Zentrel";

// The default is a function, so its QVariant is built when asked for, not during static
// initialisation, when strings defined in another source might not be ready.
struct SettingRow {
    SettingKey key;
    const char *name;
    QVariant (*defaultValue)();
};

// Each SettingKey needs a row here, in any order, because row() has no fallback. Byte limits shift
// a qint64, as 4 << 30 (4294967296) would overflow an int. The gzip limit is parsed from text, and
// text that is not a number gives 0.
const SettingRow kSettings[] = {
    {SettingKey::FinishPagePassPhrase, "Runtime/finishPagePassPhrase",
     [] { return QVariant(QString::fromLatin1(defaults::finishPagePassPhrase)); }},
    {SettingKey::EncryptionPassPhrase, "Runtime/encryptionPassPhrase",
     [] { return QVariant(QString::fromLatin1(defaults::encryptionPassPhrase)); }},
    {SettingKey::ErrorReportPassPhrase, "Service/errorReportPassPhrase",
     [] { return QVariant(QString::fromLatin1(defaults::errorReportPassPhrase)); }},
    {SettingKey::DataServicePassPhrase, "Service/dataServicePassPhrase",
     [] { return QVariant(QString::fromLatin1(defaults::dataServicePassPhrase)); }},
    {SettingKey::ScriptDownloadPassPhrase, "Service/scriptDownloadPassPhrase",
     [] { return QVariant(QString::fromLatin1(defaults::scriptDownloadPassPhrase)); }},
    {SettingKey::UnzipMaxTotalBytes, "Runtime/unzipMaxTotalBytes",
     [] { return QVariant(qint64(4) << 30); }},
    {SettingKey::GzipMaxOutputBytes, "Runtime/gzipMaxOutputBytes",
     [] { return QVariant(QByteArray(defaults::gzipMaxOutput).toLongLong()); }},
    {SettingKey::SystemCodePage, "Runtime/systemCodePage",
     [] { return QVariant(QStringLiteral("windows-1252")); }},
    {SettingKey::ServiceDomains, "Service/domains",
     [] { return QVariant(QString::fromLatin1(defaults::serviceDomains)); }},
    {SettingKey::LabServiceHost, "Service/labHost",
     [] { return QVariant(QString::fromLatin1(defaults::labServiceHost)); }},
    {SettingKey::LabServiceApiKey, "Service/labApiKey",
     [] { return QVariant(QString::fromLatin1(defaults::labServiceApiKey)); }},
    {SettingKey::ServiceApiKey, "Service/apiKey",
     [] { return QVariant(QString::fromLatin1(defaults::serviceApiKey)); }},
    {SettingKey::WebHost, "Service/webHost", [] { return QVariant(QString()); }},
    {SettingKey::StagingHost, "Service/stagingHost", [] { return QVariant(QString()); }},
    {SettingKey::ImageMaxPixels, "Display/imageMaxPixels", [] { return QVariant(qint64(100000000)); }},
    {SettingKey::GifMaxTotalPixels, "Display/gifMaxTotalPixels",
     [] { return QVariant(qint64(250000000)); }},
    {SettingKey::NetworkCaCertificates, "Network/caCertificates", [] { return QVariant(QString()); }},
    {SettingKey::NetworkTransferTimeoutMs, "Network/transferTimeoutMs", [] { return QVariant(120000); }},
    {SettingKey::NetworkPendingWaitMs, "Network/pendingWaitMs", [] { return QVariant(120000); }},
    {SettingKey::SerialPortsExtra, "SerialPorts/Extra", [] { return QVariant(QStringList()); }},
    {SettingKey::ResponsePadPorts, "ResponsePads/Ports", [] { return QVariant(QStringList()); }},
    {SettingKey::SoundMaxBytes, "Sound/maxBytes", [] { return QVariant(qint64(1) << 30); }},
    {SettingKey::SpeechModelFolder, "Speech/modelFolder",
     [] { return QVariant(QStringLiteral("/usr/share/pocketsphinx/model/en-us")); }},
};

const SettingRow &row(SettingKey key)
{
    for (const SettingRow &r : kSettings) {
        if (r.key == key)
            return r;
    }
    // Reaching this is undefined behaviour, not a reported error: a key added to the enum without
    // a table row ends here.
    Q_UNREACHABLE();
}

// The generic locations do not include organisation or application, so both are appended here, and
// the result does not depend on the names set on QCoreApplication.
QString organisationFolder(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location) + QLatin1Char('/') + QLatin1String(kOrganisation)
         + QLatin1Char('/') + QLatin1String(kApplication);
}

} // namespace

std::unique_ptr<QSettings> openSettings()
{
    // With QSettings' default fallbacks, a key missing from the user's file is also looked up in
    // the organisation-wide and system-wide files.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QLatin1String(kOrganisation), QLatin1String(kApplication));
}

QString settingName(SettingKey key) { return QLatin1String(row(key).name); }

QVariant settingDefault(SettingKey key) { return row(key).defaultValue(); }

QVariant settingValue(SettingKey key)
{
    const SettingRow &r = row(key);
    // The default applies only when the key is absent; a stored empty value is returned as it is.
    // Values read from the INI file arrive as text, while defaults keep their own type, so callers
    // should convert, as with toLongLong().
    return openSettings()->value(QLatin1String(r.name), r.defaultValue());
}

void setSettingValue(SettingKey key, const QVariant &value)
{
    // The temporary store is destroyed at the end of this statement, and QSettings then sees to
    // writing the change. A failed write is not reported to the caller.
    openSettings()->setValue(QLatin1String(row(key).name), value);
}

QString userDataFolderPath() { return organisationFolder(QStandardPaths::GenericDataLocation); }

QString userCacheFolderPath() { return organisationFolder(QStandardPaths::GenericCacheLocation); }

} // namespace zentrel
