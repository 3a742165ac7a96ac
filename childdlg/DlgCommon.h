// What every dialog of Kestrin shares: the application's icon (set once by
// the application, shown by each dialog as its window icon), the caption
// "<title text> - <name>", the dialog font "ＭＳ ゴシック" (drawn with the
// nearest installed face) and the dialog units of that font.
#pragma once
#include "platform/ui/DialogUnits.h"

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QString>
#include <functional>
#include <string>

class CSpreadList;

class QButtonGroup;
class QRadioButton;

// The application's icon; a null icon until the application sets it.
void SetApplicationIcon(const QIcon& icon);
const QIcon& ApplicationIcon();

// The title text (setting 10), " - " and name (CP932).
QString DialogCaption(const char* name);

// The dialogs' point size where a template gives a face without one.
constexpr int kDialogPoints = 14;

// The font of a dialog whose template names none: "ＭＳ Ｐゴシック", 14 points.
QFont DialogFont();
// A template's own font: the face (CP932, drawn with the nearest installed
// face) at that size.
QFont DialogFont(const char* face, int points = kDialogPoints);

// The message refusing a notebook name, "" when the name is allowed:
// "<subject>に [x] の文字は使用できません。" with the refused byte, or "#!" when
// the name holds the mark of the stored date.
std::string NotebookNameRefusal(const char* subject, const std::string& name);

// Fits a list's date column that the writer has not resized (it stands at a
// default width, the lists' own 180 or the width the settings store by
// default, or at what the last fit made of it) to the larger of that default
// and what the widest era date needs in the list's font. Called after every
// binding and every change of the font size.
void FitDateColumn(CSpreadList* grid, int column);
// The widest date any era of the era table shows (CP932), as width measures
// texts: the era's name, a year of two digits, 月 and 日 after two digits
// each, every digit the widest of 0-9. A year above 99 is wider still.
std::string WidestEraDate(const std::function<int(const QString&)>& width);
// `digits` times the widest digit of 0-9 as width measures it, then suffix
// (CP932): the widest number of that many digits.
std::string WidestDigits(const std::function<int(const QString&)>& width, int digits, const char* suffix = "");
// How many decimal digits the numbers 1 to count need (1 for a count below 10).
int DecimalDigits(long long count);
// Fits a list's number column that the writer has not resized (at the lists'
// own 60 or the width the settings store by default, or at what the last fit
// made of it) to the larger of that default and what the widest number up
// to count needs in the list's font, followed by suffix (CP932). Called after
// every binding and every change of the font size.
void FitNumberColumn(CSpreadList* grid, int column, long long count, const char* suffix);

// Dialog units of a font, shared with the platform dialogs.
using ui::DialogUnits;

// A pair of radio buttons as one choice: 0 when the first is checked, 1 the
// second, -1 neither. Setting a value other than 0 or 1 unchecks both (an
// exclusive group cannot do that by itself).
int RadioPairValue(const QRadioButton* first, const QRadioButton* second);
void SetRadioPair(QButtonGroup* group, QRadioButton* first, QRadioButton* second, int value);
// Checks the group's button of that id; any other id unchecks them all.
void CheckGroupButton(QButtonGroup* group, int id);
