// What the dialogs of the collection programs share: their font ("ＭＳ
// ゴシック" 14 points, drawn with the nearest installed face), controls
// placed in dialog units of that font, and the integer parsing of the
// framework's edit fields.
#pragma once
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <string>
#include <string_view>

#include "platform/ui/DialogUnits.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;
class CPrivateProfile;

// The dialog font of the collection programs' templates.
QFont PlenarDialogFont();

// Places a widget at a rectangle given in dialog units.
void PlaceAt(QWidget* widget, const ui::DialogUnits& du, int left, int top, int width, int height);
// A push button or a label with a CP932 text, placed in dialog units.
QPushButton* MakeButton(QWidget* parent, const char* text, const ui::DialogUnits& du, int left,
                        int top, int width, int height);
QLabel* MakeLabel(QWidget* parent, const char* text, const ui::DialogUnits& du, int left, int top,
                  int width, int height);
QGroupBox* MakeGroup(QWidget* parent, const char* title, const ui::DialogUnits& du, int left,
                     int top, int width, int height);
QRadioButton* MakeRadio(QWidget* parent, const char* text, const ui::DialogUnits& du, int left,
                        int top, int width, int height);
QCheckBox* MakeCheck(QWidget* parent, const char* text, const ui::DialogUnits& du, int left,
                     int top, int width, int height);

// An edit field's text as a signed integer the way the framework reads it:
// spaces around, an optional sign, digits and nothing else, inside int.
bool ParseDialogInt(const QString& text, int* value);

// The open dialog of a collection file ("俳句集ファイルの選択"): the folder
// "俳句集" in the current folder is made when missing and is where the
// dialog starts; the file must exist. The chosen path as CP932, "" when
// cancelled; *unreadable (when given) is set when the chosen name cannot be
// held in CP932.
std::string ChooseCollectionFile(QWidget* parent, bool* unreadable = nullptr);

// The two page views of a main window for the client size cx x cy, from
// their rectangles as first created in a client of W0 x H0: the left view
// keeps its left edge and reaches the middle, the right view runs from the
// middle and keeps its distance to the right edge; both then keep the page
// proportion 1 : 1.415 and stay joined at the spine (integer arithmetic).
void ArrangeSpreadViews(const QRect& left0, const QRect& right0, int W0, int H0, int cx, int cy,
                        QRect* left, QRect* right);

// The outer rectangle of a main window kept in the WIN_RECT keys of its
// section of "俳句集.ini".
class StoredWindowRect {
public:
    // Reads the keys (each defaulting to the window's current edge) and
    // gives the window that size, at least minimum, and that place when it
    // lies on a screen.
    void Apply(QWidget* window, const CPrivateProfile& profile, std::string_view section,
               QSize minimum);
    // At the first show, once the frame is known: the client is what the
    // stored outer rectangle leaves of it.
    void OnShow(QWidget* window, QSize minimum);
    // Writes the window's outer rectangle.
    static void Store(const QWidget* window, const CPrivateProfile& profile,
                      std::string_view section);

private:
    QRect stored_;
};
