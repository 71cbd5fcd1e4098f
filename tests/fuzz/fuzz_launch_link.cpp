// libFuzzer target for launch links and the command line: the query items of a link with their
// repeated decoding, the version and offline tests, and the parser over an argument list.
#include "ZTPApplication.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <cstdint>
#include <cstdlib>

using namespace zentrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QUrl url(text, QUrl::TolerantMode);
    const auto items = QUrlQuery(url).queryItems(QUrl::PrettyDecoded);
    for (const char *name : {"AccountId", "ExperimentId", "FinishPage", "HomeServer", "DataUrl", "Version", "Offline"}) {
        const QString value = ZTPApplication::queryItemValue(items, QLatin1String(name));
        // Decoding never adds text.
        if (value.size() > ZTPApplication::rawQueryItemValue(items, QLatin1String(name)).size())
            std::abort();
    }
    const QString version = ZTPApplication::rawQueryItemValue(items, QStringLiteral("Version"));
    (void)ZTPApplication::compareWithPlayerVersion(version);
    (void)ZTPApplication::compareWithPlayerVersion(QStringLiteral("6.6.1"), version);
    (void)ZTPApplication::offlineValue(text);
    QStringList arguments{QStringLiteral("ZentrelPlayer")};
    arguments += text.split(QLatin1Char('\n'));
    const ZTPApplication::CommandLine line = ZTPApplication::parseCommandLine(arguments);
    if (line.ok && line.positional.isNull() && arguments.size() > 1 && !arguments.at(1).startsWith(QLatin1Char('-')))
        std::abort();
    return 0;
}
