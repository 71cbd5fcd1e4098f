// Turning a script file's bytes into clean text: decoding by trying encodings in an order the
// caller names, and removing line comments and user-manual sections.
#pragma once

#include "platform/TextCodecs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

namespace zentrel {

const TextCodecInfo &utf8TextCodecInfo();
// The system code page (the setting SystemCodePage), fixed at first use.
const TextCodecInfo &localeTextCodecInfo();
// The Windows code pages, then one record per MIB number Qt lists; built once.
const QList<TextCodecInfo> &availableTextCodecs();
QList<TextCodecInfo> decodersFor(const QByteArray &bytes);

// Modes: 0 UTF-8; 1 system code page; 2 UTF-8, system code page, every codec; 3 system code
// page, every codec; 4 system code page, UTF-8, every codec. Other modes decode nothing.
bool decodeText(const QByteArray &bytes, QString &text, int mode);

// The text without its "//" line comments and its <usermanual> ... </usermanual> sections.
// droppedLineFeeds, when given, receives for each line feed removed (in a manual, or continued
// by "~") the position in the result it stood before, so that lines can be counted as written.
QString extractUserManual(const QString &text, QVector<int> *droppedLineFeeds = nullptr);

} // namespace zentrel
