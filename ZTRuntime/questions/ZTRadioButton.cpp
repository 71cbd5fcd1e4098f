/*
 * Supplies the wrapping button template with Qt's metrics and style elements for radio buttons.
 */
#include "questions/ZTRadioButton.h"

namespace zentrel {

namespace {

const WrappingButtonStyle kRadioStyle{QStyle::PM_ExclusiveIndicatorWidth, QStyle::PM_ExclusiveIndicatorHeight,
                                      QStyle::PM_RadioButtonLabelSpacing,  QStyle::PE_IndicatorRadioButton,
                                      QStyle::SE_RadioButtonIndicator,     QStyle::SE_RadioButtonContents};

} // namespace

ZTRadioButton::ZTRadioButton(QWidget *parent)
    : ZTWrappingButton<QRadioButton>(parent, kRadioStyle, QSizePolicy::RadioButton)
{
    // Qt would otherwise uncheck other radio buttons under the same parent, even ones that belong
    // to another item.
    setAutoExclusive(false);
}

} // namespace zentrel
