/*
 * Supplies the wrapping button template with Qt's check-box metrics and style elements, so that
 * indicator and label are measured and drawn as the current style defines.
 */
#include "questions/ZTCheckBox.h"

namespace zentrel {

namespace {

const WrappingButtonStyle kCheckStyle{QStyle::PM_IndicatorWidth, QStyle::PM_IndicatorHeight,
                                      QStyle::PM_CheckBoxLabelSpacing, QStyle::PE_IndicatorCheckBox,
                                      QStyle::SE_CheckBoxIndicator, QStyle::SE_CheckBoxContents};

} // namespace

ZTCheckBox::ZTCheckBox(QWidget *parent) : ZTWrappingButton<QCheckBox>(parent, kCheckStyle, QSizePolicy::CheckBox) {}

} // namespace zentrel
