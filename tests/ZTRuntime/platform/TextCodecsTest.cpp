/*
 * Checks conversion between bytes and text, both through the records of the Windows code page list
 * and through a record filled in by hand for UTF-8. codePage fetches a record by its number, and
 * the tests then call that record's own conversion methods. They cover empty input, characters a
 * code page lacks, incomplete byte sequences and the byte order mark.
 */
#include "platform/TextCodecs.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace zentrel;

namespace {

TextCodecInfo codePage(int number)
{
    for (const TextCodecInfo &info : windowsCodePages()) {
        if (info._number == number)
            return info;
    }
    // An unlisted number gives a default record, so a non-empty _name is the sign that the lookup
    // found something.
    return TextCodecInfo();
}

} // namespace

TEST(TextCodecs, CodePageListIsFilledOnceWithCodePageRecords)
{
    const QList<TextCodecInfo> &pages = windowsCodePages();
    ASSERT_FALSE(pages.isEmpty());
    // The same address twice shows that the list is kept, not rebuilt for each call.
    EXPECT_EQ(&windowsCodePages(), &pages);
    for (const TextCodecInfo &info : pages) {
        EXPECT_TRUE(info.isWindowsCodePage()) << info._number;
        EXPECT_FALSE(info._name.isEmpty()) << info._number;
        EXPECT_TRUE(info._aliases.isEmpty()) << info._number;
    }
    EXPECT_EQ(codePage(1252)._name, QStringLiteral("Western European (Windows)"));
    EXPECT_EQ(codePage(1251)._name, QStringLiteral("Cyrillic (Windows)"));
}

TEST(TextCodecs, CodePageConversions)
{
    const TextCodecInfo western = codePage(1252);
    ASSERT_FALSE(western._name.isEmpty());
    // Both outputs start with old content, because empty input must clear them as well as succeed.
    QString text = QStringLiteral("stale");
    QByteArray bytes("stale");
    EXPECT_TRUE(western.toUnicode(QByteArray(), text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(western.fromUnicode(QString(), bytes));
    EXPECT_TRUE(bytes.isEmpty());

    EXPECT_TRUE(western.toUnicode(QByteArray("caf\xe9 \x80"), text));
    EXPECT_EQ(text, QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"));
    EXPECT_TRUE(western.fromUnicode(text, bytes));
    EXPECT_EQ(bytes, QByteArray("caf\xe9 \x80"));

    // A character the code page lacks becomes its default character, and that is no failure.
    EXPECT_TRUE(western.fromUnicode(QString::fromUtf8("a\xe4\xb8\xad"), bytes));
    EXPECT_EQ(bytes, QByteArray("a?"));
}

TEST(TextCodecs, AcceptanceNeedsAnExactRoundTrip)
{
    const TextCodecInfo western = codePage(1252);
    const TextCodecInfo japanese = codePage(932);
    ASSERT_FALSE(japanese._name.isEmpty());
    // The literal is split because a hex escape would otherwise take the following "e" as one more
    // digit.
    EXPECT_TRUE(western.canDecode(QByteArray("Gr\xfc\xdf" "e")));
    EXPECT_TRUE(western.canDecode(QByteArray()));
    // 0x82 0xa0 is "あ" in Shift-JIS; a lone lead byte does not come back.
    EXPECT_TRUE(japanese.canDecode(QByteArray("\x82\xa0")));
    EXPECT_FALSE(japanese.canDecode(QByteArray("a\x82")));
}

TEST(TextCodecs, QtCodecRecordsAreStrict)
{
    TextCodecInfo utf8;
    utf8._number = 106;  // UTF-8's MIB number
    utf8._name = QStringLiteral("UTF-8");
    QString text;
    EXPECT_FALSE(utf8.decode(QByteArray("a\xff"), text));
    // The byte order mark is dropped on decoding, and encode below puts it back in front.
    EXPECT_TRUE(utf8.decode(QByteArray("\xef\xbb\xbf" "a"), text));
    EXPECT_EQ(text, QStringLiteral("a"));
    QByteArray bytes;
    EXPECT_TRUE(utf8.encode(QStringLiteral("a"), bytes));
    EXPECT_EQ(bytes, QByteArray("\xef\xbb\xbf" "a"));
}
