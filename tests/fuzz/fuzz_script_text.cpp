// libFuzzer target for the outside bytes a script file brings: decoding in every mode, comment
// and user-manual stripping of the text, and gzip inflation.
#include "Notification.h"
#include "ScriptText.h"
#include "Util.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

using namespace zentrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Warnings about bad input are expected by the thousand; they are not what is tested.
    setQuietMode(true);
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    for (int mode = 0; mode <= 5; ++mode) {
        QString text;
        const bool decoded = decodeText(bytes, text, mode);
        if (!decoded && !text.isEmpty())
            std::abort();
        const QString stripped = extractUserManual(text);
        if (stripped.size() > text.size())
            std::abort();
        // Stripping removes what it removes in one pass: nothing is left to remove from a text
        // without quotes, tildes and tag openers but with comments gone.
        if (!text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('~')) && !text.contains(QLatin1Char('<'))
            && extractUserManual(stripped) != stripped)
            std::abort();
    }
    const QByteArray inflated = gzUncompress(bytes);
    if (!inflated.isEmpty() && gzUncompress(gzCompress(inflated, -1)) != inflated)
        std::abort();
    return 0;
}
