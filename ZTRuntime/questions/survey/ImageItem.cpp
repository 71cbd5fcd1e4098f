/*
 * Shows the current item of a Picture as a label inside a survey item. Attributes set up both the
 * item and its picture, and prepare readies the picture before the base class goes on.
 * layoutCaption then takes the pixmap from the display's cache, works out its size and puts it in
 * the label. removeWidgets takes the layout down and unprepares the picture, so the two must stay
 * paired.
 */
#include "questions/survey/ImageItem.h"

#include "graphics/GraphicsBase.h"
#include "stimuli/Picture.h"
#include "script/Script.h"
#include "graphics/GraphicsImages.h"

#include <QBoxLayout>
#include <QLabel>

#include <cmath>

namespace zentrel {
namespace survey {

ImageItem::ImageItem(const QString &name)
    : CaptionItem(IT_IMAGE, name), _picture(new Picture(this, qualifiedItemName(this, QStringLiteral("picture"))))
{
    _imageLabel = new QLabel(_frame);
    _imageLabel->setObjectName(QStringLiteral("imageLabel"));
}

ImageItem::~ImageItem()
{
    // With an owning script the picture belongs to the script, and deleting it here too would free
    // it twice.
    if (!owningScript())
        delete _picture;
}

bool ImageItem::setAttribute(const AttributeCommand &command)
{
    switch (command.id) {
    case MEM_ITEMS:
        // Messages belong to the image item; the items go to its picture.
        if (!parseImageItemsAttribute(_picture, command.value))
            return false;
        _picture->setupItems();
        return true;
    case MEM_IMAGESIZE:
        if (!parseSizeAttribute(command.value, _imageWidth, _imageHeight, sizeDefaultUnitFor(type(), command.id)))
            return false;
        // The picture is sized to the same box.
        _picture->setSizeExpressions(_imageHeight, _imageWidth);
        return true;
    default:
        return CaptionItem::setAttribute(command);
    }
}

bool ImageItem::prepare(SurveyPage *page, int questionNumber, QWidget *pageFrame, int monitor)
{
    // An earlier layout has to go first: removeWidgets also unprepares the picture, which would
    // undo the prepare below if the order were swapped.
    if (_laidOut)
        removeWidgets();
    if (!_picture->prepare())
        return false;
    return CaptionItem::prepare(page, questionNumber, pageFrame, monitor);
}

void ImageItem::layoutCaption()
{
    CaptionItem::layoutCaption();
    _pixmap = QPixmap();
    QString path;
    GraphicsBase *display = GraphicsBase::existingInstance();
    // Item numbers start at 1 and paths at 0, so number 3 asks for path 2; number 0 is raised to
    // the first path.
    if (display && _picture->itemPath(qMax(0, _picture->currentItemNumber() - 1), path)) {
        // The picture keeps its images in the display's cache; one not there yet is read now.
        if (!display->cachedPixmap(path, _pixmap) && display->loadImage(path, MediaRequest(), true))
            display->cachedPixmap(path, _pixmap);
    }
    _imageRect = _pixmap.rect();
    // Without an image the pixmap is null and its size 0 by 0; the test for positive sides below
    // then skips the scaling and its divisions.
    QSize size = _pixmap.size();
    if (!_imageWidth.isEmpty() || !_imageHeight.isEmpty()) {
        // A side that is not set does not bound the image.
        const int w = _imageWidth.isEmpty() ? 0 : toPixels(_imageWidth, 0);
        const int h = _imageHeight.isEmpty() ? 0 : toPixels(_imageHeight, 1);
        if (size.width() > 0 && size.height() > 0) {
            // With one side set, the other follows the aspect ratio: a 400 by 300 image with only
            // a width of 200 becomes 200 by 150, and with only a height of 150 it gets the same
            // size. With both set, fitSize fits it into the box.
            if (w > 0 && h > 0) {
                GraphicsBase::fitSize(size, QSize(w, h));
            } else if (w > 0) {
                size = QSize(w, int(std::lround(double(size.height()) * w / size.width())));
            } else if (h > 0) {
                size = QSize(int(std::lround(double(size.width()) * h / size.height())), h);
            }
        }
    }
    _imageRect = QRect(_imageRect.left(), _imageRect.top(), size.width(), size.height());
    if (!_imageLabel)
        return;
    // The label stretches the full pixmap to its fixed size, so the pixmap itself is not resampled
    // and its own aspect ratio has to be in size already.
    _imageLabel->setScaledContents(true);
    _imageLabel->setFixedSize(size);
    _imageLabel->setPixmap(_pixmap);
    _imageLabel->show();
    _itemBox->addWidget(_imageLabel, 0);
}

void ImageItem::updateRect()
{
    CaptionItem::updateRect();
    if (GraphicsBase *display = GraphicsBase::existingInstance())
        display->canvasRectToWindow(_imageRect, _monitor);
}

void ImageItem::removeWidgets()
{
    // Without a layout there is nothing to undo, and the picture is left as it is.
    if (!_laidOut)
        return;
    CaptionItem::removeWidgets();
    _picture->unprepare();
}

bool ImageItem::getProperty(int propertyId, ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_IMAGEHEIGHT:
        // A size that is set is evaluated at each read, so an expression gives its current value;
        // an unset one reports the side of _rect in whole numbers.
        value = _imageHeight.isEmpty() ? ScriptValue(qint64(_rect.height())) : _imageHeight.evaluate();
        return true;
    case PROP_IMAGEWIDTH:
        value = _imageWidth.isEmpty() ? ScriptValue(qint64(_rect.width())) : _imageWidth.evaluate();
        return true;
    default: return CaptionItem::getProperty(propertyId, value, index);
    }
}

bool ImageItem::setProperty(int propertyId, const ScriptValue &value, int index)
{
    switch (propertyId) {
    case PROP_IMAGEHEIGHT: _imageHeight.setValue(value); return true;
    case PROP_IMAGEWIDTH: _imageWidth.setValue(value); return true;
    default: return CaptionItem::setProperty(propertyId, value, index);
    }
}

} // namespace survey
} // namespace zentrel
