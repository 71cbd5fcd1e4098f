// The script-text fuzz corpus, replayed once per run in the normal build.
#include "fuzz/fuzz_script_text.cpp"

#include "support/CorpusReplay.h"

TEST(ScriptTextCorpus, EveryFileReplays)
{
    replayCorpus(QStringLiteral(ZT_TEST_SOURCE_DIR "/fuzz/corpus/script_text"), 10, LLVMFuzzerTestOneInput);
}
