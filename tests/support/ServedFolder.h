// A temporary folder served over loopback HTTP by the stand-in service, for scripts and
// includes that are read from an address.
#pragma once

#include "support/StandinServer.h"

#include <QString>
#include <QTemporaryDir>

class ServedFolder
{
public:
    ServedFolder() : _server(_folder.path()) {}

    bool isRunning() const { return _folder.isValid() && _server.isRunning(); }
    QString path() const { return _folder.path(); }
    QString url(const QString &path) const { return _server.url(path); }
    StandinServer &server() { return _server; }

    // Two include elements naming the address, the second spelt in upper case apart from the
    // scheme: the same file either way.
    static QString twoIncludesOf(const QString &url)
    {
        QString upper = url.toUpper();
        upper.replace(QLatin1String("HTTP://"), QLatin1String("http://"));
        return QStringLiteral("<include>\n/file = \"%1\"\n</include>\n<include>\n/file = \"%2\"\n</include>\n").arg(url, upper);
    }

private:
    QTemporaryDir _folder;  // made before the server, which serves it
    StandinServer _server;
};
