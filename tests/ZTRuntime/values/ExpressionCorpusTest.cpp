// The expression fuzz corpus, replayed once per run in the normal build.
#define LLVMFuzzerTestOneInput fuzzExpressionInput
#include "fuzz/fuzz_expression.cpp"
#undef LLVMFuzzerTestOneInput

#include "support/CorpusReplay.h"

TEST(ExpressionCorpus, EveryFileReplays)
{
    replayCorpus(QStringLiteral(ZT_TEST_SOURCE_DIR "/fuzz/corpus/expression"), 20, fuzzExpressionInput);
}
