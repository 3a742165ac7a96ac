// What the dialogs of the collection programs share: their font ("ＭＳ
// ゴシック" 14 points, drawn with the nearest installed face), controls
// placed in dialog units of that font, and the integer parsing of the
// framework's edit fields.
#pragma once
#include <QFont>
#include <QString>
#include <string>

#include "platform/ui/DialogUnits.h"

class QLabel;
class QPushButton;
class QWidget;

// The dialog font of the collection programs' templates.
QFont PlenarDialogFont();

// Places a widget at a rectangle given in dialog units.
void PlaceAt(QWidget* widget, const ui::DialogUnits& du, int left, int top, int width, int height);
// A push button or a label with a CP932 text, placed in dialog units.
QPushButton* MakeButton(QWidget* parent, const char* text, const ui::DialogUnits& du, int left,
                        int top, int width, int height);
QLabel* MakeLabel(QWidget* parent, const char* text, const ui::DialogUnits& du, int left, int top,
                  int width, int height);

// An edit field's text as a signed integer the way the framework reads it:
// spaces around, an optional sign, digits and nothing else, inside int.
bool ParseDialogInt(const QString& text, int* value);

// The open dialog of a collection file ("俳句集ファイルの選択"): the folder
// "俳句集" in the current folder is made when missing and is where the
// dialog starts; the file must exist. The chosen path as CP932, "" when
// cancelled; *unreadable (when given) is set when the chosen name cannot be
// held in CP932.
std::string ChooseCollectionFile(QWidget* parent, bool* unreadable = nullptr);
