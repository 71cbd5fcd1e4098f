// A data file compared with an expected file of the same columns: the format (no byte-order
// mark, every line ending in "\r\n", tab cells), the header and every cell are equal, except
// the latency cells, which keep the responder's bounds (at least its drawn latency, less than
// the trial's timeout), and the stimulus onsets, which depend on when the frames came.
#pragma once

#include "support/LatencyBound.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

struct DataTable {
    QStringList header;
    QList<QStringList> rows;
    QString fault;  // empty when the text keeps the format
};

inline QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline DataTable readDataTable(const QByteArray &bytes)
{
    DataTable table;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        table.fault = QStringLiteral("starts with a byte-order mark");
    else if (!bytes.endsWith("\r\n"))
        table.fault = QStringLiteral("does not end with \\r\\n");
    if (!table.fault.isEmpty())
        return table;
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();  // the empty text after the last "\r\n"
    for (const QString &line : qAsConst(lines)) {
        if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) {
            table.fault = QStringLiteral("holds a line break that is not \\r\\n: ") + line;
            return table;
        }
    }
    table.header = lines.takeFirst().split(QLatin1Char('\t'));
    for (const QString &line : qAsConst(lines))
        table.rows << line.split(QLatin1Char('\t'));
    return table;
}

// `actual` holds one header and then the expected rows `runs` times over; `cells` names the
// columns a run fills with other values than the expected file (its ids) and what they hold.
inline void expectDataMatches(const QByteArray &actual, const QString &expectedPath, const ResponderLatency &latency,
                              int runs = 1, const QMap<QString, QString> &cells = {})
{
    const DataTable want = readDataTable(readWholeFile(expectedPath));
    ASSERT_TRUE(want.fault.isEmpty() && !want.rows.isEmpty()) << expectedPath.toStdString() << ": "
                                                              << want.fault.toStdString();
    const DataTable got = readDataTable(actual);
    ASSERT_TRUE(got.fault.isEmpty()) << "the data file " << got.fault.toStdString();
    EXPECT_EQ(got.header.join(QLatin1Char('|')).toStdString(), want.header.join(QLatin1Char('|')).toStdString());
    ASSERT_EQ(got.rows.size(), want.rows.size() * runs) << QString::fromUtf8(actual).toStdString();
    for (int i = 0; i < got.rows.size(); ++i) {
        const QStringList &expected = want.rows.at(i % want.rows.size());
        const QStringList &row = got.rows.at(i);
        ASSERT_EQ(row.size(), want.header.size()) << "row " << i + 1 << ": " << row.join(QLatin1Char('|')).toStdString();
        for (int c = 0; c < row.size(); ++c) {
            const QString &label = want.header.at(c);
            const std::string where = "row " + std::to_string(i + 1) + ", column " + label.toStdString();
            bool number = false;
            const qint64 value = row.at(c).toLongLong(&number);
            if (label == QLatin1String("latency")) {
                EXPECT_TRUE(number) << where;
                EXPECT_TRUE(latencyFromResponder(value, latency)) << where;
            } else if (label.startsWith(QLatin1String("stimulusonset"))) {
                EXPECT_TRUE(number && value >= 0) << where << ": " << row.at(c).toStdString();
            } else {
                EXPECT_EQ(row.at(c).toStdString(), cells.value(label, expected.at(c)).toStdString()) << where;
            }
        }
    }
}
