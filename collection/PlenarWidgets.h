// What the dialogs of the collection programs share: their font ("ＭＳ
// ゴシック" 14 points, drawn with the nearest installed face), controls
// placed in dialog units of that font, and the integer parsing of the
// framework's edit fields.
#pragma once
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/DialogUnits.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QWidget;
class CPrivateProfile;
class CPlenarPageView;

// The dialog font of the collection programs' templates.
QFont PlenarDialogFont();

// Places a widget at a rectangle given in dialog units.
void PlaceAt(QWidget* widget, const ui::DialogUnits& du, int left, int top, int width, int height);
// A push button or a label with a CP932 text, placed in dialog units. Every
// push button of the collection programs is made here: Enter and Space press
// it while it has the focus, and Enter in a field presses the dialog's
// default button.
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
// Chains the widgets' tab order in the given order.
void SetTabChain(std::initializer_list<QWidget*> widgets);

// One push button of a main window's template: its control id, CP932 text,
// rectangle in dialog units and how the window's layout anchors it (0: it
// stays where it was made; other kinds are the window's own).
struct PlenarButtonSpec {
    int id;
    const char* text;
    int left, top, width, height;
    int anchor = 0;
};

// Control ids of the page-turn buttons, the same in both main windows.
enum PlenarTurnButton : int { kTurnCover = 3, kTurnLast = 6, kTurnNext = 7, kTurnPrev = 8 };

// The push buttons of a main window, made from its template in table order.
class PlenarButtonTable {
public:
    // One button per table entry (MakeButton).
    void Make(QWidget* parent, const ui::DialogUnits& du, const PlenarButtonSpec* specs,
              size_t count);
    template <size_t N>
    void Make(QWidget* parent, const ui::DialogUnits& du, const PlenarButtonSpec (&specs)[N])
    {
        Make(parent, du, specs, N);
    }
    // The button of the id, nullptr when the table has none.
    QPushButton* Button(int id) const;
    const std::vector<std::pair<int, QPushButton*>>& All() const { return buttons_; }

    // The spread s of a collection of count pages shown: the cover and
    // previous buttons need a spread before it, the last and next buttons a
    // page after it; the right view (page s - 1) shows from the first spread
    // on, the left view (page s) while s is a page.
    void ShowSpreadState(const std::array<CPlenarPageView*, 2>& views, int spread,
                         int count) const;

private:
    std::vector<std::pair<int, QPushButton*>> buttons_;
};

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
    // gives the window, before it is shown, that outer size (the client at
    // least minimum) and that place when it lies on a screen.
    static void Apply(QWidget* window, const CPrivateProfile& profile, std::string_view section,
                      QSize minimum);
    // Writes the window's outer rectangle.
    static void Store(const QWidget* window, const CPrivateProfile& profile,
                      std::string_view section);
};
