/*
 * Links the type ids of question and survey elements to factories that create the matching
 * objects, and hands the whole table to the script's element registry in one call. Each row also
 * names the group in which duplicates count: a survey page belongs with the trials and a survey
 * with the blocks, while the controls on a page form a group of their own. A new element type of
 * this kind needs its class header included here and a row in the table.
 */
#include "questions/QuestionElementTypes.h"

#include "model/ZTKeywords.h"
#include "questions/Likert.h"
#include "questions/OpenEnded.h"
#include "questions/SliderTrial.h"
#include "questions/survey/CaptionItem.h"
#include "questions/survey/CheckboxItem.h"
#include "questions/survey/DropdownItem.h"
#include "questions/survey/ImageItem.h"
#include "questions/survey/ListItem.h"
#include "questions/survey/RadioButtonItem.h"
#include "questions/survey/SliderItem.h"
#include "questions/survey/Survey.h"
#include "questions/survey/SurveyPage.h"
#include "questions/survey/TextboxItem.h"
#include "script/ElementTypes.h"

namespace zentrel {

namespace {

// The instructions have no row: the Script's built-in instructions stand for them.
const ElementTypeRow kQuestionTypes[] = {
    {IT_CAPTION, &makeElement<survey::CaptionItem>, nullptr, DuplicateIn::SurveyItems},
    {IT_CHECKBOXES, &makeElement<survey::CheckboxItem>, nullptr, DuplicateIn::SurveyItems},
    {IT_DROPDOWN, &makeElement<survey::DropdownItem>, nullptr, DuplicateIn::SurveyItems},
    {IT_IMAGE, &makeElement<survey::ImageItem>, nullptr, DuplicateIn::SurveyItems},
    {IT_LIKERT, &makeElement<Likert>, nullptr, DuplicateIn::Trials},
    {IT_LISTBOX, &makeElement<survey::ListItem>, nullptr, DuplicateIn::SurveyItems},
    {IT_OPENENDED, &makeElement<OpenEnded>, nullptr, DuplicateIn::Trials},
    {IT_RADIOBUTTONS, &makeElement<survey::RadioButtonItem>, nullptr, DuplicateIn::SurveyItems},
    {IT_SLIDER, &makeElement<survey::SliderItem>, nullptr, DuplicateIn::SurveyItems},
    {IT_SLIDERTRIAL, &makeElement<SliderTrial>, nullptr, DuplicateIn::Trials},
    {IT_SURVEY, &makeElement<survey::Survey>, nullptr, DuplicateIn::Blocks},
    {IT_SURVEYPAGE, &makeElement<survey::SurveyPage>, nullptr, DuplicateIn::Trials},
    {IT_TEXTBOX, &makeElement<survey::TextboxItem>, nullptr, DuplicateIn::SurveyItems},
};

} // namespace

// The table has static storage, so its rows stay valid after this call returns, for as long as the
// program runs.
void registerQuestionElementTypes() { registerElementTypes(kQuestionTypes); }

} // namespace zentrel
