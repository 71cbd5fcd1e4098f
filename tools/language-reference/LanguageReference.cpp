/*
 * Builds the new text of the documentation page by replacing what lies between two markers with
 * lists drawn from the engine's tables and from hand-written texts. The writer reads the page, the
 * function texts and one example per element type, then appends line by line to a single output
 * string. As it goes, small sets of ids and names record what has been listed, and later sections
 * use them to find leftovers, so the sections must keep their order. Gaps in the hand-written
 * parts are collected as problems while the writing goes on; nothing here writes to disk.
 */
#include "LanguageReference.h"

#include "data/DataBase.h"
#include "model/ZTKeywords.h"
#include "model/ZTSchemaRegistry.h"
#include "values/BuiltinFunctions.h"
#include "values/ZTKey.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMetaEnum>
#include <QSet>

namespace zentrel {

// The page is searched for these texts verbatim, so rewording a marker here means changing it in
// docs/language.md too, or the page is rejected. The extern declarations in the header give the
// arrays external linkage, which const alone would deny them.
const char kGeneratedBegin[] =
    "<!-- The lists below are written by scripts/language-reference from the engine's tables: edit the "
    "examples and functions.txt in docs/language/, not the lists. -->";
const char kGeneratedEnd[] = "<!-- End of the written lists. -->";

namespace {

// A file that can't be opened and an empty file both give an empty string; found tells them apart.
QString readText(const QString &path, bool *found = nullptr)
{
    QFile file(path);
    const bool open = file.open(QIODevice::ReadOnly);
    if (found)
        *found = open;
    return open ? QString::fromUtf8(file.readAll()) : QString();
}

QString code(const QString &text) { return QLatin1Char('`') + text + QLatin1Char('`'); }

// An example's header comment is its type's description; the rest is the script.
struct Example {
    QString description;
    QString script;
};

Example splitExample(const QString &text)
{
    Example example;
    QStringList lines = text.split(QLatin1Char('\n'));
    QStringList header;
    // Only the unbroken run of // lines at the very top counts: "// A list" and "// of words"
    // become "A list of words". A blank line ends the header, and later comments stay in the
    // script. A file that starts with a blank line gets no description.
    while (!lines.isEmpty() && lines.first().startsWith(QLatin1String("//"))) {
        header << lines.takeFirst().mid(2).trimmed();
    }
    example.description = header.join(QLatin1Char(' ')).trimmed();
    example.script = lines.join(QLatin1Char('\n')).trimmed();
    return example;
}

// functions.txt: "name(arguments): what it does", one a line; "#" starts a comment line.
struct FunctionText {
    QString signature;
    QString description;
};

QHash<QString, FunctionText> readFunctionTexts(const QString &text, QStringList &problems)
{
    QHash<QString, FunctionText> texts;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int open = line.indexOf(QLatin1Char('('));
        // The search takes the blank after the colon too, so a line without a description fails:
        // trimming has turned "name(): " into "name():", and close is -1.
        const int close = line.indexOf(QLatin1String("): "));
        // An open of 0 means an empty name and -1 no parenthesis; a close of -1 is below any open
        // that passed the first test.
        if (open <= 0 || close < open) {
            problems << QStringLiteral("functions.txt: not \"name(arguments): text\": %1").arg(line);
            continue;
        }
        const QString name = line.left(open);
        if (texts.contains(name))
            problems << QStringLiteral("functions.txt: %1 twice").arg(name);
        // For "round(x): rounds", open is 5 and close 7: the name is "round", the signature the
        // first 8 characters, "round(x)", and the description starts at 10. A repeated name
        // replaces the earlier entry, besides being reported.
        texts.insert(name, {line.left(close + 1), line.mid(close + 3).trimmed()});
    }
    return texts;
}

// Qt's name of the key ("Key_PageUp" is "PageUp"), the keypad's marked so.
QString keyName(const KeyTableRow &row)
{
    // The keypad flag shares the integer with the key code. It must be masked off before the
    // lookup, as Qt::Key has no enumerator for the combined value.
    const bool keypad = row.qtKey & Qt::KeypadModifier;
    QString name = QLatin1String(QMetaEnum::fromType<Qt::Key>().valueToKey(row.qtKey & ~Qt::KeypadModifier));
    if (name.startsWith(QLatin1String("Key_")))
        name = name.mid(4);
    // valueToKey gives null for a value outside the enum, which arrives here as an empty name.
    if (name.isEmpty())
        name = QStringLiteral("?");
    return keypad ? QStringLiteral("keypad ") + name : name;
}

QString typedCharacter(const KeyTableRow &row)
{
    // An empty result leaves the table cell blank, both for a key without characters and for one
    // whose first character can't be printed.
    if (!row.characters)
        return QString();
    const QChar c(row.characters[0]);
    if (c == QLatin1Char(' '))
        return QStringLiteral("a blank");
    if (!c.isPrint())
        return QString();
    // A bare | would end the Markdown table cell, and a backtick can't stand inside single
    // backticks, so these two need their own forms.
    if (c == QLatin1Char('|'))
        return QStringLiteral("`\\|`");
    if (c == QLatin1Char('`'))
        return QStringLiteral("`` ` ``");
    return code(QString(c));
}

} // namespace

LanguageReference writeLanguageReference(const QString &docsFolder)
{
    LanguageReference reference;
    QStringList &problems = reference.problems;
    const QDir docs(docsFolder);
    const QDir pages(docs.filePath(QStringLiteral("language")));
    bool pageFound = false;
    const QString page = readText(docs.filePath(QStringLiteral("language.md")), &pageFound);
    const int begin = page.indexOf(QLatin1String(kGeneratedBegin));
    const int end = page.indexOf(QLatin1String(kGeneratedEnd));
    // With begin known to be 0 or more, end < begin covers both a missing end marker and one that
    // stands first. The early return leaves the page empty, so callers must look at the problems
    // before using it.
    if (!pageFound || begin < 0 || end < begin) {
        problems << QStringLiteral("%1 lacks the markers of the lists").arg(docs.filePath(QStringLiteral("language.md")));
        return reference;
    }
    const QHash<QString, FunctionText> functions =
        readFunctionTexts(readText(pages.filePath(QStringLiteral("functions.txt"))), problems);

    QString out;
    auto line = [&out](const QString &text = QString()) { out += text + QLatin1Char('\n'); };
    QSet<int> attributesShown;
    QSet<int> propertiesShown;
    QSet<QString> functionsUsed;
    // Gives the text to show for a function and also marks its name as used, which the check for
    // leftover lines further down relies on. A function without a line appears as "name()" and is
    // reported again at each call.
    auto signature = [&](int function) {
        const QString name = functionKeyword(function);
        functionsUsed.insert(name);
        if (!functions.contains(name)) {
            problems << QStringLiteral("functions.txt has no line for %1").arg(name);
            return code(name + QStringLiteral("()"));
        }
        return code(functions.value(name).signature);
    };

    line(QLatin1String(kGeneratedBegin));
    line();
    line(QStringLiteral("## Element types"));
    line();
    QStringList index;
    // The link targets are the bare keywords, so they depend on the ### headings below holding the
    // keyword and nothing else.
    for (int type = 0; type < kTypeCount; ++type)
        index << QStringLiteral("[%1](#%2)").arg(code(typeKeyword(type)), typeKeyword(type));
    line(index.join(QStringLiteral(" · ")));
    for (int type = 0; type < kTypeCount; ++type) {
        const QString keyword = typeKeyword(type);
        // The schema may be null; the type still gets its heading, with no attributes and no
        // properties.
        const ZTTypeSchema *schema = ZTSchemaRegistry::typeSchema(type);
        line();
        line(QStringLiteral("### %1").arg(keyword));
        line();
        bool found = false;
        const Example example = splitExample(readText(pages.filePath(keyword + QStringLiteral(".ztx")), &found));
        if (!found || example.description.isEmpty())
            problems << QStringLiteral("docs/language/%1.ztx: no example with a header comment").arg(keyword);
        line(example.description);
        line();
        if (schema && schema->attributeCount > 0) {
            // The required flag is read from the priority list, not from the attribute list, so
            // the two are matched by id.
            QSet<int> mandatory;
            for (int i = 0; i < schema->priorityCount; ++i) {
                if (schema->priorityAttributes[i].flags & kEntryMandatory)
                    mandatory.insert(schema->priorityAttributes[i].id);
            }
            QStringList names;
            for (int i = 0; i < schema->attributeCount; ++i) {
                const int id = schema->attributes[i].id;
                attributesShown.insert(id);
                names << code(QStringLiteral("/") + attributeKeyword(id))
                             + (mandatory.contains(id) ? QStringLiteral(" (required)") : QString());
            }
            line(QStringLiteral("- Attributes: ") + names.join(QStringLiteral(", ")));
        } else {
            line(QStringLiteral("- Attributes: none of the schema's"));
        }
        QStringList readOnly;
        QStringList writable;
        for (int i = 0; schema && i < schema->propertyCount; ++i) {
            const int id = schema->properties[i].id;
            propertiesShown.insert(id);
            ((schema->properties[i].flags & kEntryReadOnly) ? readOnly : writable) << code(propertyKeyword(id));
        }
        if (!readOnly.isEmpty())
            line(QStringLiteral("- Properties to read: ") + readOnly.join(QStringLiteral(", ")));
        if (!writable.isEmpty())
            line(QStringLiteral("- Properties to read and set: ") + writable.join(QStringLiteral(", ")));
        if (readOnly.isEmpty() && writable.isEmpty())
            line(QStringLiteral("- Properties: none"));
        if (schema && schema->functionCount > 0) {
            QStringList names;
            for (int i = 0; i < schema->functionCount; ++i)
                names << signature(schema->memberFunctions[i]);
            line(QStringLiteral("- Member functions: ") + names.join(QStringLiteral(", ")));
        }
        if (!example.script.isEmpty()) {
            line();
            line(QStringLiteral("Example (`docs/language/%1.ztx`):").arg(keyword));
            line();
            line(QStringLiteral("```"));
            line(example.script);
            line(QStringLiteral("```"));
        }
    }

    // Whatever the type loop did not mark as shown is listed here, so this must run after that
    // loop.
    QStringList otherAttributes;
    for (int id = 0; id < kAttributeCount; ++id) {
        if (!attributesShown.contains(id))
            otherAttributes << code(QStringLiteral("/") + attributeKeyword(id));
    }
    QStringList otherProperties;
    for (int id = 0; id < kPropertyCount; ++id) {
        if (!propertiesShown.contains(id))
            otherProperties << code(propertyKeyword(id));
    }
    if (!otherAttributes.isEmpty() || !otherProperties.isEmpty()) {
        line();
        line(QStringLiteral("### Keywords no element type lists"));
        line();
        line(QStringLiteral("The language knows these words, but no element type lists them in its schema."));
        line();
        if (!otherAttributes.isEmpty())
            line(QStringLiteral("- Attributes: ") + otherAttributes.join(QStringLiteral(", ")));
        if (!otherProperties.isEmpty())
            line(QStringLiteral("- Properties: ") + otherProperties.join(QStringLiteral(", ")));
    }

    line();
    line(QStringLiteral("## Built-in functions"));
    line();
    line(QStringLiteral("Called in an expression without an element in front: `round(values.x * 10)`."));
    line();
    line(QStringLiteral("| function | what it gives |"));
    line(QStringLiteral("|---|---|"));
    QSet<int> builtins;
    for (const ZTBuiltinFunction &entry : builtinFunctionTable) {
        builtins.insert(int(entry.id));
        // Both texts go in with one arg call, so a %1 or %2 inside a signature is not taken for a
        // placeholder.
        line(QStringLiteral("| %1 | %2 |").arg(signature(int(entry.id)), functions.value(functionKeyword(int(entry.id))).description));
    }
    line();
    line(QStringLiteral("## Member functions"));
    line();
    line(QStringLiteral("Called on an element, `list.words.appenditem(\"cat\")`, or on a built-in object, "
                        "`computer.chartoscancode(\"a\")`; the element types above say which has which."));
    line();
    line(QStringLiteral("| function | what it does |"));
    line(QStringLiteral("|---|---|"));
    for (int id = 0; id < kFunctionCount; ++id) {
        // Functions already in the table above are skipped, except these two, which are listed
        // under both headings and share one line of functions.txt.
        if (builtins.contains(id) && id != FUNC_RESET && id != FUNC_SETITEM)
            continue;
        line(QStringLiteral("| %1 | %2 |").arg(signature(id), functions.value(functionKeyword(id)).description));
    }
    // Runs after both tables, since signature() fills functionsUsed. The hash has no fixed order,
    // so neither have these messages, but they don't reach the page.
    for (auto it = functions.cbegin(); it != functions.cend(); ++it) {
        if (!functionsUsed.contains(it.key()))
            problems << QStringLiteral("functions.txt: %1 is no function of the language").arg(it.key());
    }

    line();
    line(QStringLiteral("## Keys and scan codes"));
    line();
    line(QStringLiteral("A key is its scan code; the data file records it under the name of the last column."));
    line();
    line(QStringLiteral("| scan code | key | types | name in the data |"));
    line(QStringLiteral("|---|---|---|---|"));
    QSet<int> codesShown;
    QList<const KeyTableRow *> rows;
    for (const KeyTableRow &row : keyTable) {
        // The first row of a scan code wins, so the order of keyTable decides which key name is
        // shown. The loop must bind by reference, as the addresses kept in rows are those of the
        // table's own elements.
        if (!codesShown.contains(row.scanCode)) {
            codesShown.insert(row.scanCode);
            rows << &row;
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const KeyTableRow *a, const KeyTableRow *b) { return a->scanCode < b->scanCode; });
    for (const KeyTableRow *row : rows) {
        // No typed text is passed, so an empty result means the code has no fixed name, and the
        // column says that the key's text is recorded.
        const QString recorded = recordedKeyName(row->scanCode, QString());
        line(QStringLiteral("| %1 | %2 | %3 | %4 |")
                 .arg(row->scanCode)
                 .arg(keyName(*row).replace(QLatin1Char('|'), QStringLiteral("\\|")), typedCharacter(*row),
                      recorded.isEmpty() ? QStringLiteral("the key's text") : code(recorded)));
    }

    line();
    line(QStringLiteral("## Data columns"));
    line();
    line(QStringLiteral("The words `<data>`'s `/columns` knows; any other entry is an expression, such as "
                        "`values.score` or a block property such as `percentcorrect`."));
    line();
    QStringList columns;
    for (const char *keyword : dataColumnKeywords)
        columns << code(QLatin1String(keyword));
    line(columns.join(QStringLiteral(", ")));
    line();
    // No line break is added here: the one after the old end marker is still in the page's tail.
    out += QLatin1String(kGeneratedEnd);

    // Both old markers are cut out, since out brings its own. With unchanged tables and texts a
    // second run therefore gives the same page, which the --check comparison needs.
    reference.page = page.left(begin) + out + page.mid(end + int(qstrlen(kGeneratedEnd)));
    return reference;
}

} // namespace zentrel
