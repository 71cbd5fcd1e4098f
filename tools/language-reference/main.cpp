// Writes the lists of docs/language.md from the engine's tables:
//   language_reference DOCS_FOLDER          rewrites DOCS_FOLDER/language.md
//   language_reference --check DOCS_FOLDER  exits 1 when the page is not what it would write
#include "LanguageReference.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

// Returns 2 for wrong usage and 1 for problems, a stale page or a failed write.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    // value(0) gives an empty string when there are no arguments, so the count can be checked
    // afterwards.
    const bool check = arguments.value(0) == QLatin1String("--check");
    if (check)
        arguments.removeFirst();
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: language_reference [--check] DOCS_FOLDER\n");
        return 2;
    }
    const zentrel::LanguageReference reference = zentrel::writeLanguageReference(arguments.at(0));
    for (const QString &problem : reference.problems)
        std::fprintf(stderr, "language_reference: %s\n", qPrintable(problem));
    // Must come before the page is used: without its markers the returned page is empty, and
    // writing it would wipe language.md.
    if (!reference.problems.isEmpty())
        return 1;
    QFile page(QDir(arguments.at(0)).filePath(QStringLiteral("language.md")));
    if (check) {
        // The file is opened without text translation, so differing line ends count as a
        // difference too.
        if (!page.open(QIODevice::ReadOnly) || QString::fromUtf8(page.readAll()) != reference.page) {
            std::fprintf(stderr, "language_reference: %s is not current; run scripts/language-reference\n",
                         qPrintable(page.fileName()));
            return 1;
        }
        return 0;
    }
    // Opening for writing truncates the file; its old content has already been merged into
    // reference.page.
    if (!page.open(QIODevice::WriteOnly) || page.write(reference.page.toUtf8()) < 0) {
        std::fprintf(stderr, "language_reference: cannot write %s\n", qPrintable(page.fileName()));
        return 1;
    }
    return 0;
}
