// The expression fuzz corpus, replayed once per run in the normal build: every file must pass
// through the fuzz target's checks without a crash, leak or undefined behaviour.
#define LLVMFuzzerTestOneInput fuzzExpressionInput
#include "fuzz/fuzz_expression.cpp"
#undef LLVMFuzzerTestOneInput

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(ExpressionCorpus, EveryFileReplays)
{
    const QDir corpus(QStringLiteral(ZT_TEST_SOURCE_DIR "/fuzz/corpus/expression"));
    const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 20);
    const bool quiet = isQuietMode();
    for (const QString &name : files) {
        QFile file(corpus.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(fuzzExpressionInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
        EXPECT_EQ(Script::current(), nullptr);
    }
    setQuietMode(quiet);
}
