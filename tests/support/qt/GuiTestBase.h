// The shared base of the GUI test suites: one QApplication for the whole
// test program (on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise), event helpers, and pictures of widgets saved as PNG files in
// the test output folder for a person to look at.
#pragma once
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

class QAbstractItemView;
class QDialog;
class QApplication;
class QModelIndex;
class QTreeView;

namespace testsupport {

// The program's QApplication, made on first use.
QApplication* ensureApplication();

// Runs posted events (queued calls, posted control messages) until none
// are left, at most `rounds` times.
void processEvents(int rounds = 5);

// The widget's pixels as they are painted now (device pixels = logical).
QImage grabImage(QWidget* widget);

// Saves a grab of the widget as <test output>/<name>.png; returns the path
// (empty when it could not be written).
std::string saveGrab(QWidget* widget, const std::string& name);

// What Qt's own file dialog shows: its labels, its accept and reject
// buttons' texts, and the side pane's first entry's width against the
// pane's (-1 and 0 when it has no side pane).
struct FileDialogLook {
    QString lookIn, fileName, fileType, accept, reject;
    int firstEntryWidth = -1, paneWidth = 0;
};
FileDialogLook fileDialogLook(QWidget* dialog);

// The type column of Qt's file dialog, by the names of the rows its folder
// shows: what the list shows and what the file system's model says (the
// system's name of the type). Waits until the folder shows `rows` rows
// (false when it does not within a few seconds).
struct FileDialogType {
    QString shown, system;
};
bool fileDialogTypes(QWidget* dialog, int rows, std::map<QString, FileDialogType>& types);

// Whether the view paints the index's text whole in its cell, judged as the
// style paints it: the text laid out in the view's font against the cell's
// text rectangle less the style's text margins (a wider text is elided).
bool cellTextWhole(QAbstractItemView* view, const QModelIndex& index);
std::string savePng(const QImage& image, const std::string& name);

// Checks every label, button and group title of a dialog that shows with
// the dialog (a text that is hidden is left out): its text is whole in its
// control at the control's font (the control's size hint fits its size; a
// push button needs its text and margins, a word-wrapped label its height
// for its width), the control lies
// inside the dialog, and it overlaps no other control beside it by more
// than a pixel (group boxes, which hold controls, and pictures, labels
// without a text, are left out of that). Returns one line for each
// fault, empty when there is none; *checked counts the texts seen.
std::vector<std::string> textsNotWhole(QWidget* dialog, int* checked = nullptr);
// A dialog for textsNotWhole: its name and how to make it ready.
struct DialogToCheck {
    const char* dialog;
    std::function<std::unique_ptr<QDialog>()> make;
};
// Expects every text of each dialog whole, and at least leastTexts texts
// in each.
void expectEveryTextWhole(const std::vector<DialogToCheck>& dialogs, int leastTexts);

// A text as the widget paints it: what QPainter was given to draw, with the
// start of its base line in the widget's coordinates.
struct PaintedText {
    QPointF at;
    QString text;
    qreal end = 0;  // where the text's advance ends, on the base line
};
// Paints the widget (children included) into a device that records every
// text drawn, in painting order.
std::vector<PaintedText> paintedTexts(QWidget* widget);
// The text the widget paints inside an area: the pieces whose base line
// starts in it, left to right.
QString paintedTextIn(QWidget* widget, const QRect& area);
// The text a view paints in one of its cells (which must be on screen).
QString paintedCellText(QAbstractItemView* view, int column, int row);

// What a tree view shows cut to the writer who reads it without scrolling:
// each column that ends beyond the viewport ("column: heading"), and each
// text of a row in sight that it paints elided, past the viewport's right
// edge or not at all ("heading: text", the model's text).
std::vector<std::string> textsCutInSight(QTreeView* view);

// 0x00BBGGRR of one pixel, as the controls store colours.
unsigned colorRefAt(const QImage& image, int x, int y);

// The given widgets in the order the focus chain meets them, starting from
// the first (a widget that is not in the chain is left out).
std::vector<QWidget*> focusChainOrder(const std::vector<QWidget*>& widgets);

// Offers the application's active modal widget to take every 10 ms until
// take accepts one (returns true); the watch then ends, and at the latest
// with the test that armed it.
void watchModal(std::function<bool(QWidget*)> take);
// Ends, at the end of its scope, the watches armed during it that are still
// armed: for a helper whose watch captures its own locals, when the dialog
// it waited for never came.
class ModalWatchScope {
public:
    ModalWatchScope();
    ~ModalWatchScope();
    ModalWatchScope(const ModalWatchScope&) = delete;
    ModalWatchScope& operator=(const ModalWatchScope&) = delete;

private:
    unsigned long first_;
};

// Guards the test program against a dialog nobody answers: a modal widget
// that blocks a nested event loop for the grace (twice the shared bound of
// tests/support/LoadBounds.h) is closed and fails the running test with its
// title. A watcher's take (watchModal,
// answerFileDialogs) gives it the grace again from then: one still up the
// grace after its last take is closed as well. Progress windows are left
// alone (they close when their work ends). Made with the application;
// calling it again does nothing.
void installModalWatchdog();
int modalGraceMs();
// Sets the grace (the watchdog's own tests shorten it).
void setModalGraceMs(int ms);

// Runs fn on the next modal dialog of type T once it is up (call it before
// the call that opens the dialog).
template <typename T>
void onNextModal(std::function<void(T*)> fn)
{
    watchModal([fn = std::move(fn)](QWidget* modal) {
        auto* dialog = qobject_cast<T*>(modal);
        if (!dialog) return false;
        fn(dialog);
        return true;
    });
}

// Answers the next file dialogs in turn, one for each name: the name typed
// into its name field and the dialog accepted; an empty name cancels it.
// *answered (when given) counts the dialogs answered. The answers last until
// the next call (a row's answers replace what is left of the last row's)
// or the end of the test, whichever comes first: *answered must live as
// long.
void answerFileDialogs(const QStringList& names, int* answered = nullptr);

// Fixture: makes sure the application exists; shows widgets on demand.
class GuiTestBase : public ::testing::Test {
protected:
    void SetUp() override;
    // Shows the widget at a fixed size and waits until it is exposed.
    void showAt(QWidget* widget, int width, int height);
};

}  // namespace testsupport
