// The base of every scriptable object: its identity (type, name, qualified name), its owner and
// schema record, property and function access by id and by name, its entry in the current
// Script's element map, and the one road by which it reports: a Notification of its outermost
// owner, collected while the Script is built and posted while it runs.
#pragma once

#include "script/Notification.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

namespace zentrel {

class Counter;
class List;
class Script;
class ScriptExpression;
class ScriptValue;
class Selector;
struct ZTSchemaEntry;
struct ZTTypeSchema;

// The quit and skip keys of the defaults element.
struct WindowCondition;

struct HotKey {
    quint32 reserved = 0;   // left 0 by the reader
    int modifiers = 0;      // 1 alt, 2 ctrl, 4 shift, 8 win
    int keyCharacter = 0;   // the upper-cased character when the key was given as one, else 0
    int scanCode = 0;
};

using PropertyValueList = QList<QPair<QString, QString>>;

class PropertyBag
{
public:
    PropertyBag(int type, const QString &name, PropertyBag *parent, bool owned);
    virtual ~PropertyBag();

    PropertyBag(const PropertyBag &) = delete;
    PropertyBag &operator=(const PropertyBag &) = delete;

    virtual void emptyHook() {}
    virtual bool getProperty(int propertyId, ScriptValue &value, int index);
    virtual bool setProperty(int propertyId, const ScriptValue &value, int index);
    virtual bool getPropertyByName(const QString &name, ScriptValue &value);
    virtual bool setPropertyByName(const QString &name, const ScriptValue &value);
    // Answers one of the function result codes below.
    virtual int callFunction(int functionId, QList<ScriptValue> &arguments, ScriptValue &result);
    static constexpr int kResultOk = 0;
    static constexpr int kResultNotSupported = 90;
    static constexpr int kResultWrongType = 101;
    static constexpr int kResultWrongCount = 102;
    static constexpr int kResultOutOfRange = 105;

    virtual QString name() const { return _name; }
    virtual QString qualifiedName() const { return _qualifiedName; }
    virtual QString typeName() const { return _typeName; }
    virtual int type() const { return _type; }
    virtual bool isOwned() const { return _owned; }
    virtual bool isElement() const { return false; }
    virtual bool hasName() const { return _hasName; }
    virtual bool isStimulus() const;
    virtual bool isBlock() const { return false; }
    virtual bool isTrial() const { return false; }
    virtual bool hasProperty(const QString &name) const;
    virtual bool hasPropertyId(int propertyId) const;
    virtual bool hasCustomProperty(const QString &name) const;
    virtual bool hasFunction(const QString &name) const;
    virtual void reportError(int code);
    // A ScriptError while the current Script is built, else a ScriptWarning.
    virtual void reportWarning(const QString &text);
    virtual bool hasAttributes() const { return _hasAttributes; }
    virtual void collectPropertyValues(PropertyValueList &values);
    virtual void setName(const QString &name);

    int indexedPropertyId() const;
    // Null above 387 or when the type lacks the property.
    const ZTSchemaEntry *propertyEntry(int propertyId) const;
    // ScriptErrors and ExecutionErrors in the own list; one equal to the one before it is skipped.
    int errorCount() const;

    PropertyBag *parent() const { return _parent; }
    PropertyBag *outermostOwner();
    const ZTTypeSchema *schema() const { return _schema; }
    int priorityCount() const { return _priorityCount; }
    QString definingFile() const { return _definingFile; }
    void setDefiningFile(const QString &path) { _definingFile = path; }
    // The line of the element's opening tag in its defining file; 0 when not known.
    int definingLine() const { return _definingLine; }
    void setDefiningLine(int line) { _definingLine = line; }
    // The line of the element's first command of the attribute (counted from the opening tag's
    // line), else of the element itself.
    void setAttributeLineOffset(const QString &attributeName, int lines);
    int lineOfAttribute(const QString &attributeName) const;
    const QList<NotificationRef> &notifications() const { return _notifications; }
    bool wasCreatedWithName() const { return _createdWithName; }

    // Whether the element map took this object, and the Script it was made under (null once
    // that Script is gone).
    bool isEnteredInObjects() const { return _enteredInObjects; }
    Script *registryScript() const { return _registry ? *_registry : nullptr; }

    void reportScriptError(int code, const QString &a);
    void reportScriptError2(int code, const QString &a, const QString &b);
    void reportErrorNumber(int code, qint64 n);
    void reportErrorNumber2(int code, const QString &a, qint64 n);
    void reportErrorNumbers(int code, qint64 n1, qint64 n2);
    void reportErrorNumbers3(int code, qint64 n1, qint64 n2, qint64 n3);
    void reportErrorText(const QString &text);
    void reportWarningText(const QString &text);
    void reportScriptWarning(int code, const QString &a);
    void reportScriptWarning2(int code, const QString &a, const QString &b);
    void reportWarningCode(int code);
    void reportText(const QString &text, NotificationType level);
    void report(const QString &text, NotificationType level, int code);
    void addNotification(const NotificationRef &notification);

    // ---- Number values of attributes ----
    // The position behind the number, or -1 (error 6 when maximum is the largest int, else 7).
    // A number beyond int fails the range test and is quoted as written.
    int parseIntegerInRange(const QString &value, int start, int minimum, int maximum, int &out);
    bool parseRealAttribute(const QString &value, double &out);
    bool parseAspectRatio(const QString &value, double &width, double &height);
    // A word list of expressions for a list element (kind 0 items, 1 item probabilities, 2
    // excluded values); a subtraction at the root is a range of integers expanded now.
    bool parseExpressionList(const QString &value, int kind);
    // A list element's /items (kind 0), /itemprobabilities entries (1) or /not (2): "(a, b)"
    // through parseExpressionList, or "[a; b]" one expression per statement; error 1 otherwise.
    bool parseValueList(const QString &value, int kind);
    // "normal" sets the list's pool distribution 2, "uniform" changes nothing; anything else is
    // distribution 5 with the value read as a list of probabilities.
    bool parseItemProbabilities(const QString &value);
    // A list's /select and /selectionmode: "random" or "sequence", else a select expression.
    bool parseSelectionMode(const QString &value);
    // The same into another list, such as a batch's list of scripts; messages stay this one's.
    bool parseSelectionMode(const QString &value, List *list);
    // "[(80, 10) (20, 10)]": percent and count pairs of a response window.
    bool parseWindowConditions(const QString &value, QList<WindowCondition> &conditions);
    // "(ctrl+alt+'q')": fills the hot key record.
    bool parseHotKey(const QString &value, HotKey &key);
    // "[text.a "x" picture.b]": stimulus names (which must exist) and quoted texts.
    bool parseTrialData(const QString &value, QStringList &entries);

    // ---- Item, value and label lists ----
    // A counter's /items "(1, 2, values.n)": each item evaluated now into the selection pool.
    bool parseCounterItems(const QString &value);

    // ---- Selection and flow settings ----
    // /select of a counter (slot null) or of a stimulus, whose item counter is the selector and
    // whose slot takes a named list, counter or stimulus counter instead.
    bool parseSelectElement(Counter *selector, Selector **slot, const QString &value);
    // "(1, 3, 5-8)" behind a mode keyword: reals, ranges of integers; -1 ends the list. Returns
    // the value's length, or -1 after an error.
    int parseSelectionValues(Selector *selector, const QString &value, int start);
    // "(a, b)": counters and stimuli whose current selection the counter must not repeat.
    bool parseNotList(Counter *counter, const QString &value);
    // "(metric, target, maximum runs)" of latencytarget and correcttarget: the conditions a
    // block branches on after each run, the count condition first.
    bool parseTargetCondition(int attributeId, const QString &value, QList<ScriptExpression> &branches);

    // Posts the header line and the collected messages of a declared element; returns how many
    // posted messages were errors.
    int writeDefinitionHeader();

protected:
    void setHasAttributes(bool on) { _hasAttributes = on; }
    // Where this object's messages are kept: itself, or the object that holds its key when the
    // element map refused it.
    PropertyBag *messageHolder();

private:
    void enterInElementMap(Script *script);

    int _type;
    QString _name;
    QString _qualifiedName;
    QString _typeName;
    bool _hasName = false;
    bool _owned;
    PropertyBag *_parent;
    const ZTTypeSchema *_schema = nullptr;
    int _priorityCount = 0;
    QList<NotificationRef> _notifications;
    QString _definingFile;
    int _definingLine = 0;
    QList<QPair<QString, int>> _attributeLineOffsets;
    bool _hasAttributes = false;
    bool _createdWithName = false;

    std::shared_ptr<Script *> _registry;  // the Script current at construction
    QString _objectKey;                   // the key looked up in its element map
    bool _enteredInObjects = false;
    bool _refused = false;
};

} // namespace zentrel
