// An image of a survey page: a caption item that also shows the current item of a picture it
// owns, fitted into /imagesize with its aspect ratio kept.
#pragma once

#include "values/ScriptExpression.h"
#include "questions/survey/CaptionItem.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QRect>

namespace zentrel {

class Picture;

namespace survey {

class ImageItem : public CaptionItem
{
public:
    explicit ImageItem(const QString &name);
    ~ImageItem() override;

    bool setAttribute(const AttributeCommand &command) override;
    bool getProperty(int propertyId, ScriptValue &value, int index) override;
    bool setProperty(int propertyId, const ScriptValue &value, int index) override;
    bool prepare(SurveyPage *page, int questionNumber, QWidget *pageFrame, int monitor) override;
    void layoutCaption() override;
    void updateRect() override;
    void removeWidgets() override;

    // The picture that shows the items; made with the item, owned by the script when there is one.
    Picture *picture() const { return _picture; }
    // /imagesize: the box the image is fitted into; empty when not set.
    const ScriptExpression &imageWidth() const { return _imageWidth; }
    const ScriptExpression &imageHeight() const { return _imageHeight; }
    QRect imageRect() const { return _imageRect; }
    QLabel *imageLabel() const { return _imageLabel.data(); }

private:
    ScriptExpression _imageHeight;
    ScriptExpression _imageWidth;
    QRect _imageRect{QPoint(0, 0), QPoint(-1, -1)};
    QPointer<QLabel> _imageLabel;  // child of the frame
    QPixmap _pixmap;
    Picture *_picture = nullptr;
};

} // namespace survey
} // namespace zentrel
