// One known text encoding: a Windows code page or one of Qt's codecs. On this platform the
// Windows code pages are carried by the Qt codecs that hold the same conversion tables.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QTextCodec;

namespace zentrel {

struct TextCodecInfo
{
    enum Kind { QtCodec = 0, WindowsCodePage = 1 };

    int _kind = QtCodec;
    int _number = 0;  // the code-page number, or the Qt codec's MIB number
    QString _name;    // empty: no codec
    QStringList _aliases;

    bool isWindowsCodePage() const { return _kind == WindowsCodePage; }

    // Code-page conversions: bytes the code page cannot map, and characters it lacks, become
    // its default character; they fail only when they yield nothing.
    bool toUnicode(const QByteArray &bytes, QString &text) const;
    bool fromUnicode(const QString &text, QByteArray &bytes) const;

    // Strict conversions with a fresh conversion state: false when a character was invalid.
    bool decode(const QByteArray &bytes, QString &text) const;
    bool encode(const QString &text, QByteArray &bytes) const;
    // Whether the bytes decode and encode back to themselves (a byte-order mark may differ).
    bool canDecode(const QByteArray &bytes) const;

    static TextCodecInfo fromQtCodec(const QTextCodec *codec, int mib);
};

// The Windows code pages this system can convert, in a fixed order; filled on first use.
const QList<TextCodecInfo> &windowsCodePages();

} // namespace zentrel
