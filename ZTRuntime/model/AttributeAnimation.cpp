// The readers of the animation and drop settings of visual stimuli.
#include "stimuli/AnimationBase.h"
#include "model/AttributeReading.h"
#include "model/AttributeSyntax.h"
#include "stimuli/CircleAnimation.h"
#include "model/Element.h"
#include "stimuli/PathAnimation.h"
#include "stimuli/RotationAnimation.h"
#include "stimuli/SizeAnimation.h"
#include "stimuli/VisualStimulus.h"
#include "model/ZTEngineTables.h"

namespace zentrel {

namespace {

enum AnimationKindIndex { KindCircle = 0, KindDynamic = 1, KindPath = 2, KindPoints = 3, KindRotation = 4, KindSize = 5 };

const KeywordTable kAnimationKinds{animationKindNames, kAnimationKindCount};
const KeywordTable kPositions{positionNames, kPositionCount};

enum PositionCode { Anywhere = 0, Bottom = 1, Center = 2, Left = 3, Right = 4, Top = 5 };

bool reportArguments(Element *owner, const QStringList &rest)
{
    owner->reportScriptError(ErrIncorrectArguments, rest.join(QLatin1Char(',')));
    return false;
}

bool parseCircleArguments(Element *owner, const QStringList &rest, CircleAnimation *circle)
{
    if (rest.size() == 4) {
        return circle->setStartPosition(rest.at(0)) && circle->setEndPosition(rest.at(0))
               && circle->setCenter(rest.at(1), rest.at(2)) && circle->setRadius(rest.at(3));
    }
    if (rest.size() == 5) {
        return circle->setStartPosition(rest.at(0)) && circle->setEndPosition(rest.at(1))
               && circle->setCenter(rest.at(2), rest.at(3)) && circle->setRadius(rest.at(4));
    }
    return reportArguments(owner, rest);
}

bool parsePathPoints(Element *owner, const QStringList &rest, PathAnimation *path)
{
    if (rest.size() < 4 || rest.size() % 2 != 0)
        return reportArguments(owner, rest);
    for (int i = 0; i + 1 < rest.size(); i += 2) {
        if (!path->addPoint(rest.at(i), rest.at(i + 1)))
            return false;
    }
    return true;
}

// One drop-position item: a keyword into the code, else an expression (code -1).
bool parseDropItem(Element *owner, const QString &item, int forbiddenA, int forbiddenB, int &code,
                   ScriptExpression &expression)
{
    const int index = keywordIndex(item, kPositions);
    if (index == forbiddenA || index == forbiddenB) {
        owner->reportScriptError(ErrNotValidSetting, item);
        return false;
    }
    if (index >= 0) {
        code = index;
        return true;
    }
    code = -1;
    return expression.parse(owner, item);
}

} // namespace

bool Element::parseAnimation(VisualStimulus *stimulus, const QString &value, QList<AnimationBase *> &animations)
{
    QString word;
    const int end = nextToken(value, 0, word);
    const int kind = keywordIndex(word, kAnimationKinds);
    if (kind < 0) {
        reportErrorText(QStringLiteral("'%1' is not a valid animation type.").arg(word));
        return false;
    }
    AnimationBase *animation = AnimationBase::create(stimulus, kind);
    if (!animation)
        return false;
    // In the list before its arguments are read, so that it stays when one of them fails.
    animations.append(animation);
    QStringList items;
    if (!splitParenthesizedList(this, value.mid(end), items))
        return false;
    if (items.size() < 2) {
        reportScriptError(ErrIncorrectArguments, value);
        return false;
    }
    if (!animation->setDuration(items.at(0))) {
        reportErrorText(QStringLiteral("'%1' is not a valid duration.").arg(items.at(0)));
        return false;
    }
    if (!animation->setLoopCount(items.at(1))) {
        reportErrorText(QStringLiteral("'%1' is not a valid value loop count.").arg(items.at(1)));
        return false;
    }
    const QStringList rest = items.mid(2);
    switch (kind) {
    case KindCircle: return parseCircleArguments(this, rest, static_cast<CircleAnimation *>(animation));
    case KindDynamic: return true;
    case KindPath:
    case KindPoints: return parsePathPoints(this, rest, static_cast<PathAnimation *>(animation));
    case KindRotation: {
        if (rest.size() < 2)
            return reportArguments(this, rest);
        auto *rotation = static_cast<RotationAnimation *>(animation);
        // An angle that does not parse ends the list silently; the angles before it stay.
        for (const QString &angle : rest) {
            if (!rotation->addAngle(angle))
                return false;
        }
        return true;
    }
    case KindSize: {
        if (rest.size() < 4)
            return reportArguments(this, rest);
        auto *size = static_cast<SizeAnimation *>(animation);
        if (!size->setSize(rest.at(0), rest.at(1)))
            return false;
        for (int i = 2; i < rest.size(); ++i) {
            if (!size->addScale(rest.at(i)))
                return false;
        }
        return true;
    }
    default: return false;
    }
}

bool Element::parseDropPosition(const QString &value, int &xCode, int &yCode, ScriptExpression &x,
                                ScriptExpression &y)
{
    QStringList items;
    if (!splitParenthesizedList(this, value, items))
        return false;
    if (items.size() != 2) {
        reportScriptError(ErrIncorrectArguments, value);
        return false;
    }
    if (!parseDropItem(this, items.at(0), Bottom, Top, xCode, x))
        return false;
    return parseDropItem(this, items.at(1), Left, Right, yCode, y);
}

} // namespace zentrel
