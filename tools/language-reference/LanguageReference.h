// The language reference's lists, written from the engine's own tables: element types with their
// attributes, properties and member functions, the functions, the keys and the data columns.
// The hand-written parts sit in docs/: the page's prose around the lists, one example script a
// type (its header comment is the type's description) and a line per function with its
// arguments.
#pragma once

#include <QString>
#include <QStringList>

namespace zentrel {

struct LanguageReference {
    QString page;         // the whole page, the lists between the markers replaced
    QStringList problems; // hand-written parts missing or left over; empty when complete
};

// The markers in docs/language.md between which the lists go.
extern const char kGeneratedBegin[];
extern const char kGeneratedEnd[];

// docsFolder holds language.md and language/ (the examples and functions.txt).
LanguageReference writeLanguageReference(const QString &docsFolder);

} // namespace zentrel
