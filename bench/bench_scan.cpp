// The script text scans over generated scripts of 500 and 4,000 elements: the tag scan with the
// close-tag search, and the command scan of every element body. The time per element should
// not grow with the script (no rescans from the start); compare the two sizes of each case.
// Bytes per second in the output give the time per MB.
#include "model/Element.h"
#include "model/TagScanner.h"
#include "model/ZTKeywords.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QVector>

using namespace zentrel;

namespace {

// Item lists, quoted paths with '/', '<b>' in quotes, inline markers and divisions inside
// expressions: everything that makes the scans look at a character twice.
QString generateScript(int elements)
{
    QString text;
    for (int i = 0; i < elements; ++i) {
        switch (i % 4) {
        case 0:
            text += QStringLiteral("<list l%1>\n / items = (\"a%1\", \"b\", \"c\", \"d; e\")\n / selectionmode = random\n</list>\n").arg(i);
            break;
        case 1:
            text += QStringLiteral("<text t%1>\n / items = (\"pics/img%1.jpg\", \"<b>bold</b>\", \"<% values.x %> of <% list.l%2.nextvalue %>\")\n"
                                   " / position = (50%, 50%) / fontstyle = (\"Arial\", 3%)\n</text>\n").arg(i).arg(i - 1);
            break;
        case 2:
            text += QStringLiteral("<picture p%1>\n / items = (\"pics/a/b/c%1.png\", \"pics/d.png\")\n / select = noreplace\n</picture>\n").arg(i);
            break;
        default:
            text += QStringLiteral("<trial tr%1>\n / stimulusframes = [1 = t%2, p%3]\n / validresponse = (\" \")\n"
                                   " / ontrialend = [values.x = values.x / 2; values.y = 1 / 3]\n</trial>\n").arg(i).arg(i - 2).arg(i - 1);
            break;
        }
    }
    return text;
}

struct Body {
    int type;
    QString text;
};

QVector<Body> cutIntoBodies(const QString &text)
{
    QVector<Body> bodies;
    int position = 0;
    for (;;) {
        int type = -1;
        QString name;
        const int behind = findElementOpenTag(text, position, type, name);
        if (behind < 0)
            break;
        int tagStart = -1;
        const int close = findElementCloseTag(text, behind, type, tagStart);
        if (close < 0)
            break;
        bodies.append({type, text.mid(behind, tagStart - behind)});
        position = close;
    }
    return bodies;
}

void BM_TagScan(benchmark::State &state)
{
    const QString text = generateScript(int(state.range(0)));
    for (auto _ : state) {
        int position = 0;
        int count = 0;
        for (;;) {
            int type = -1;
            QString name;
            const int behind = findElementOpenTag(text, position, type, name);
            if (behind < 0)
                break;
            int tagStart = -1;
            const int close = findElementCloseTag(text, behind, type, tagStart);
            if (close < 0)
                break;
            ++count;
            position = close;
        }
        benchmark::DoNotOptimize(count);
        if (count != state.range(0))
            state.SkipWithError("the scan lost elements");
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    state.counters["elements"] = double(state.range(0));
}

void BM_CloseTagSearch(benchmark::State &state)
{
    // One element whose body holds the tags of every other element: the search passes each of
    // them once on its way to the close tag.
    const QString text = QStringLiteral("<block b>") + generateScript(int(state.range(0))) + QStringLiteral("</block>");
    for (auto _ : state) {
        int tagStart = -1;
        const int close = findElementCloseTag(text, 9, IT_BLOCK, tagStart);
        benchmark::DoNotOptimize(close);
        if (close != text.size() - 1)
            state.SkipWithError("close tag not found");
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_CommandScan(benchmark::State &state)
{
    const QVector<Body> bodies = cutIntoBodies(generateScript(int(state.range(0))));
    qint64 bytes = 0;
    for (const Body &body : bodies)
        bytes += body.text.size() * 2;
    for (auto _ : state) {
        int commands = 0;
        for (const Body &body : bodies) {
            // No Script is current: nothing registers or reports, only the scan is measured.
            Element element(body.type, QString());
            element.parseAttributeText(body.text, 0, body.text.size());
            commands += element.attributeCommands().size();
        }
        benchmark::DoNotOptimize(commands);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["elements"] = double(state.range(0));
}

} // namespace

BENCHMARK(BM_TagScan)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CloseTagSearch)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommandScan)->Arg(500)->Arg(4000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
