/*
 * Follows script bytes on their way to usable text: choosing a codec, reading a file by its
 * extension, and stripping comments and manuals. decodeText() takes a mode that fixes which codecs
 * are tried and in what order, and hands the text back through a reference next to a success flag.
 * Path::readScriptText() adds the file access and reports trouble as notifications, which a
 * recorder catches. Tests that change the system code page must do so before the first lookup in
 * their process.
 */
#include "script/ScriptText.h"

#include "net/Path.h"
#include "platform/Settings.h"
#include "support/NotificationRecorder.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>

using namespace zentrel;

namespace {

const QByteArray kUtf8Bom("\xef\xbb\xbf");
// The literal is split before the last letter because e is a hexadecimal digit: written in one
// piece, it would be taken into the preceding \x escape.
const QByteArray kGreetingUtf8("Gr\xc3\xbc\xc3\x9f" "e");  // "Grüße"
// The same word with one byte for each accented letter. The byte 0xfc cannot occur in UTF-8, so a
// strict UTF-8 decoder has to refuse it.
const QByteArray kGreeting1252("Gr\xfc\xdf" "e");
const QString kGreeting = QString::fromUtf8(kGreetingUtf8);

// Entries that are Windows code pages are passed over, so a match proves that a Qt codec of
// exactly this name is in the list. The comparison is case-sensitive.
bool hasCodecNamed(const QList<TextCodecInfo> &list, const char *name)
{
    for (const TextCodecInfo &info : list) {
        if (!info.isWindowsCodePage() && info._name == QLatin1String(name))
            return true;
    }
    return false;
}

// The file is flushed and closed when the local QFile goes out of scope, so the bytes can be read
// as soon as the caller has the path. The path is returned even if the file could not be written.
QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

} // namespace

TEST(DecodeText, ModesInTheirOrder)
{
    // Read as a single-byte code page, the 7 bytes become 7 characters, two for each accented
    // letter, and no error arises. That is why a mode that takes the code page first never gets to
    // UTF-8 here.
    const QString latinReadOfUtf8 = QTextCodec::codecForName("windows-1252")->toUnicode(kGreetingUtf8);
    // Mode 0 takes UTF-8 alone, 1 the system code page alone, 2 UTF-8 and then the code page, and
    // 4 the code page first. Mode 3 also gets as far as searching the codec list, as a later test
    // shows. Numbers outside 0 to 4 are refused even for plain ASCII, and empty input succeeds.
    const struct {
        const char *name;
        QByteArray bytes;
        int mode;
        bool ok;
        QString text;
    } cases[] = {
        {"empty, mode 0", QByteArray(), 0, true, QString()},
        {"empty, mode 4", QByteArray(), 4, true, QString()},
        {"UTF-8, mode 0", kGreetingUtf8, 0, true, kGreeting},
        {"UTF-8 with mark, mode 0", kUtf8Bom + kGreetingUtf8, 0, true, kGreeting},
        {"UTF-8 with mark, mode 2", kUtf8Bom + kGreetingUtf8, 2, true, kGreeting},
        {"UTF-8, mode 2", kGreetingUtf8, 2, true, kGreeting},
        {"UTF-8, mode 4 takes the code page first", kGreetingUtf8, 4, true, latinReadOfUtf8},
        {"UTF-8, mode 1", kGreetingUtf8, 1, true, latinReadOfUtf8},
        {"code page, mode 0", kGreeting1252, 0, false, QString()},
        {"code page, mode 1", kGreeting1252, 1, true, kGreeting},
        {"code page, mode 2", kGreeting1252, 2, true, kGreeting},
        {"code page, mode 3", kGreeting1252, 3, true, kGreeting},
        {"code page, mode 4", kGreeting1252, 4, true, kGreeting},
        {"truncated UTF-8, mode 0", QByteArray("abc\xc3"), 0, false, QString()},
        {"encoded surrogate, mode 0", QByteArray("a\xed\xa0\x80"), 0, false, QString()},
        {"UTF-16LE with mark, mode 0", QByteArray("\xff\xfeH\0i\0", 6), 0, false, QString()},
        {"UTF-16BE with mark, mode 0", QByteArray("\xfe\xff\0H\0i", 6), 0, false, QString()},
        {"mode 5", QByteArray("abc"), 5, false, QString()},
        {"mode -1", QByteArray("abc"), -1, false, QString()},
    };
    for (const auto &c : cases) {
        // Preset so that a decode that fails, or that yields nothing, must be seen to clear the
        // text.
        QString text = QStringLiteral("stale");
        EXPECT_EQ(decodeText(c.bytes, text, c.mode), c.ok) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(DecodeText, ByteOrderMarksPassTheAcceptanceTest)
{
    const TextCodecInfo &utf8 = utf8TextCodecInfo();
    EXPECT_EQ(utf8._name, QStringLiteral("UTF-8"));
    EXPECT_TRUE(utf8.canDecode(kGreetingUtf8));
    // A leading mark must not count against the codec, not even when it is all there is.
    EXPECT_TRUE(utf8.canDecode(kUtf8Bom + kGreetingUtf8));
    EXPECT_TRUE(utf8.canDecode(kUtf8Bom));
    EXPECT_FALSE(utf8.canDecode(QByteArray("\xc0\xaf")));  // overlong form of '/'

    // The byte-order-mark-led texts are found by the Unicode codec of their byte order; the
    // plain "UTF-16" codec writes a little-endian mark, so only it and UTF-16LE take the first.
    const struct {
        // The samples are built with an explicit length of 6, because their zero bytes would
        // otherwise end the string early.
        QByteArray bytes;
        const char *codec;
    } cases[] = {
        {QByteArray("\xff\xfeH\0i\0", 6), "UTF-16"},
        {QByteArray("\xff\xfeH\0i\0", 6), "UTF-16LE"},
        {QByteArray("\xfe\xff\0H\0i", 6), "UTF-16BE"},
    };
    for (const auto &c : cases) {
        const QList<TextCodecInfo> decoders = decodersFor(c.bytes);
        EXPECT_TRUE(hasCodecNamed(decoders, c.codec)) << c.codec;
        // The bytes 0xff and 0xfe occur nowhere in valid UTF-8, so that codec must not be offered.
        EXPECT_FALSE(hasCodecNamed(decoders, "UTF-8"));
        for (const TextCodecInfo &info : decoders) {
            if (info._name == QLatin1String(c.codec)) {
                QString text;
                // The decoded text has to be exactly two characters long, so the mark must not
                // survive as a leading character.
                EXPECT_TRUE(info.decode(c.bytes, text));
                EXPECT_EQ(text, QStringLiteral("Hi")) << c.codec;
            }
        }
    }
}

TEST(DecodeText, SystemCodePageComesFromTheSetting)
{
    // Read once per process: this test's process sees only this value.
    setSettingValue(SettingKey::SystemCodePage, QStringLiteral("windows-1251"));
    EXPECT_EQ(localeTextCodecInfo()._name, QStringLiteral("windows-1251"));
    QString text;
    // Mode 1 uses nothing but the system code page, so six bytes turning into six Cyrillic letters
    // shows that the setting reached decodeText().
    EXPECT_TRUE(decodeText(QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2"), text, 1));
    EXPECT_EQ(text, QString::fromUtf8("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"));  // "Привет"
}

TEST(DecodeText, DefaultSystemCodePageIsWindows1252)
{
    EXPECT_EQ(localeTextCodecInfo()._name, QStringLiteral("windows-1252"));
    // In spite of its name this entry is a Qt codec. Windows code page entries are a separate
    // kind, told apart by their number.
    EXPECT_FALSE(localeTextCodecInfo().isWindowsCodePage());
}

TEST(DecodeText, SearchWalksTheListWhenTheFixedCodecsRefuse)
{
    // ASCII has no meaning for bytes above 0x7f, so the code page refuses the sample just as UTF-8
    // does, and only the search through the list is left to succeed.
    setSettingValue(SettingKey::SystemCodePage, QStringLiteral("US-ASCII"));
    QString text;
    EXPECT_FALSE(decodeText(kGreeting1252, text, 1));
    EXPECT_TRUE(text.isEmpty());
    // The list begins with the Windows code pages, Western European first.
    EXPECT_TRUE(decodeText(kGreeting1252, text, 3));
    EXPECT_EQ(text, kGreeting);
}

TEST(DecodeText, ListHoldsCodePagesThenQtCodecs)
{
    const QList<TextCodecInfo> &all = availableTextCodecs();
    ASSERT_FALSE(all.isEmpty());
    EXPECT_TRUE(all.first().isWindowsCodePage());
    EXPECT_EQ(all.first()._number, 1252);
    EXPECT_FALSE(all.last().isWindowsCodePage());
    // Turns true at the first Qt codec; any code page after that is out of order. Looking at the
    // first and last entries alone would not notice a mixed list.
    bool seenQtCodec = false;
    for (const TextCodecInfo &info : all) {
        if (!info.isWindowsCodePage())
            seenQtCodec = true;
        else
            EXPECT_FALSE(seenQtCodec) << "code page " << info._number << " after a Qt codec";
    }
    EXPECT_TRUE(hasCodecNamed(all, "UTF-8"));
    // Compares addresses: a second call gives the same list object, not a newly built one.
    EXPECT_EQ(&availableTextCodecs(), &all);
}

TEST(ScriptFiles, ReadScriptTextChoosesTheDecodingByExtension)
{
    QTemporaryDir dir;
    // The same code page bytes are stored under two extensions, so a difference between those two
    // reads can only come from the extension.
    const QString ztxWithMark = writeFile(dir, "marked.ztx", kUtf8Bom + QByteArray("<trial t>\n"));
    const QString ztxInCodePage = writeFile(dir, "old.ztx", kGreeting1252);
    const QString datInCodePage = writeFile(dir, "old.dat", kGreeting1252);

    NotificationRecorder recorder;
    QString text;
    EXPECT_TRUE(Path::readScriptText(text, ztxWithMark, QString()));
    EXPECT_EQ(text, QStringLiteral("<trial t>\n"));
    EXPECT_TRUE(Path::readScriptText(text, datInCodePage, QString()));
    EXPECT_EQ(text, kGreeting);
    EXPECT_EQ(recorder.count(), 0);

    // A current-format file must be UTF-8: the read succeeds with an empty text and a warning.
    EXPECT_TRUE(Path::readScriptText(text, ztxInCodePage, QString()));
    // The previous read left the greeting in this variable, so an empty text shows that it was
    // cleared.
    EXPECT_TRUE(text.isEmpty());
    ASSERT_EQ(recorder.count(), 1);
    EXPECT_EQ(recorder.all().first()->type(), NotificationType::ScriptWarning);
    EXPECT_EQ(recorder.all().first()->code(), 0);
    EXPECT_EQ(recorder.all().first()->text(), QStringLiteral("Could not find a valid encoding for: '%1'.").arg(ztxInCodePage));
}

TEST(ScriptFiles, MissingScriptRaisesUnableToOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent.ztx"));
    NotificationRecorder recorder;
    QString text;
    EXPECT_FALSE(Path::readScriptText(text, path, QString()));
    const QList<NotificationRef> &all = recorder.all();
    ASSERT_FALSE(all.isEmpty());
    // Other notifications may come before it, so only the last one is checked.
    const NotificationRef &last = all.last();
    EXPECT_EQ(last->type(), NotificationType::ExecutionError);
    EXPECT_EQ(last->code(), 16);
    // The system's own reason stands in the middle and depends on the platform, so only the two
    // ends are compared. The 5 is the value of QFileDevice::OpenError.
    EXPECT_TRUE(last->text().startsWith(QStringLiteral("Unable to open file '%1'. ").arg(path))) << qPrintable(last->text());
    EXPECT_TRUE(last->text().endsWith(QStringLiteral("(Error code: 5)"))) << qPrintable(last->text());
}

TEST(CommentStripping, Cases)
{
    // A comment ends before its line break, which stays. A tilde carries it over a line feed, so
    // "a // c~", "still comment" and "b" become "a " and "b". One tilde protects the slashes, but
    // two cancel out and the comment opens. In plain text a tilde before CR LF removes the line
    // feed alone and keeps the tilde and the CR. Manual tags are found even inside quotes, and a
    // manual that is never closed takes the rest of the text.
    const struct {
        const char *name;
        const char *text;
        const char *expected;
    } cases[] = {
        {"remark after a command", "/ txcolor = blue // the colour\n/ items = a", "/ txcolor = blue \n/ items = a"},
        {"slashes in quotes", "/ url = \"http://x.test/a\" // c\n", "/ url = \"http://x.test/a\" \n"},
        {"slashes in quotes, remark after", "x = \"a//b\" // c", "x = \"a//b\" "},
        {"escaped slashes", "a ~// b", "a ~// b"},
        {"two tildes do not escape", "a ~~// b", "a ~~"},
        {"manual across lines, any case", "<a>\n<UserManual>doc\nmore // x\n</USERMANUAL>\n<b>", "<a>\n\n<b>"},
        {"manual without its end", "keep<usermanual>rest\nof the text", "keep"},
        {"lone closing tag", "a</usermanual>b", "a</usermanual>b"},
        {"tags count inside strings", "\"<usermanual>\"x</usermanual>y", "\"y"},
        // Comment text: a quote there opens no string for the lines after it.
        {"quote inside a comment", "// one \" quote\nx // text\n// closes \" here\ny // gone", "\nx \n\ny "},
        {"quoted phrase over two comment lines", "// it says \"Unable to open\n// file\".\n<trial t>\n</trial>",
         "\n\n<trial t>\n</trial>"},
        {"a string still hides two slashes after a comment", "// \"\nx = \"a//b\"", "\nx = \"a//b\""},
        {"tilde continues a comment", "a // c~\nstill comment\nb", "a \nb"},
        {"tilde before CR LF", "a // c~\r\nstill\r\nb", "a \r\nb"},
        {"CR LF ends a comment", "a // c\r\nb", "a \r\nb"},
        {"tilde before CR LF in text drops the LF", "a~\r\nb", "a~\rb"},
        {"unchanged", "<trial t>\r\n/ stimulusframes = [1 = x]\r\n</trial>", "<trial t>\r\n/ stimulusframes = [1 = x]\r\n</trial>"},
        {"empty", "", ""},
        {"single slash", "a / b", "a / b"},
        {"comment at the end", "a//", "a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(extractUserManual(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected)) << c.name;
}

// The line feeds taken out are given by where they stood in the result, so that the lines of
// the stripped text can be counted as the file has them.
TEST(CommentStripping, NamesTheLineFeedsItTakesOut)
{
    QVector<int> dropped;
    const QString text = QStringLiteral("a\n<usermanual>x\ny\n</usermanual>b // c ~\nd\ne ~\r\nf");
    EXPECT_EQ(extractUserManual(text, &dropped), QStringLiteral("a\nb \ne ~\rf"));
    // Positions count in the stripped text. The manual held two line feeds and the next kept
    // character, b, stands at 2, hence 2 twice. The one carried over by the comment's tilde went
    // at 4, and the one after the CR at 9, where f now stands. Equal entries must be kept, as each
    // stands for a line.
    EXPECT_EQ(dropped, QVector<int>({2, 2, 4, 9}));
    // Emptied so that the last check speaks for the second call alone.
    dropped.clear();
    // An ordinary comment leaves its line feed in place, so there is nothing to name.
    EXPECT_EQ(extractUserManual(QStringLiteral("a\nb // c\nd"), &dropped), QStringLiteral("a\nb \nd"));
    EXPECT_TRUE(dropped.isEmpty());
}
