/*
 * Builds dialog controls from CP932 texts and dialog units, and holds the layout, parsing and
 * placement code that main windows and dialogs share. The Make functions create a widget under its
 * parent, which owns it, and hand its rectangle to PlaceAt. PlenarButtonTable records such buttons
 * by id so that the page-turn state can be set on them later. Window rectangles travel between the
 * screen and the profile as edges, with right and bottom one past the last pixel.
 */
#include "collection/PlenarWidgets.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>

#include "collection/PageView.h"
#include "collection/PlenarProfile.h"
#include "platform/fs/Fs.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/WindowPlacement.h"

QFont PlenarDialogFont()
{
    // The face is resolved on the first call and the result kept for later ones.
    static const QString family = textqt::resolveFace(std::string_view("ＭＳ ゴシック")).family;
    QFont font(family);
    font.setPointSize(14);
    return font;
}

void PlaceAt(QWidget* widget, const ui::DialogUnits& du, int left, int top, int width, int height)
{
    widget->setGeometry(du.rect(left, top, width, height));
}

QPushButton* MakeButton(QWidget* parent, const char* text, const ui::DialogUnits& du, int left,
                        int top, int width, int height)
{
    auto* button = new QPushButton(qFromCp932(text), parent);
    // Enter presses the button that has the focus; while the focus is on no
    // push button, the dialog's default button (Qt gives the default back
    // to it when the focus leaves a button).
    button->setAutoDefault(true);
    PlaceAt(button, du, left, top, width, height);
    return button;
}

// Entries are appended, so a second call adds to the table; for a repeated id, Button returns the
// one made first.
void PlenarButtonTable::Make(QWidget* parent, const ui::DialogUnits& du,
                             const PlenarButtonSpec* specs, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const PlenarButtonSpec& b = specs[i];
        buttons_.emplace_back(b.id, MakeButton(parent, b.text, du, b.left, b.top, b.width, b.height));
    }
}

QPushButton* PlenarButtonTable::Button(int id) const
{
    for (const auto& [buttonId, button] : buttons_)
        if (buttonId == id) return button;
    return nullptr;
}

// Needs all four page-turn ids in the table, as Button's result is used directly. With count 3,
// spread 0 shows views[1] alone and allows only forward turns, spreads 1 and 2 show both views,
// and spread 3 shows views[0] alone and allows only backward turns. With count 0 everything is
// off.
void PlenarButtonTable::ShowSpreadState(const std::array<CPlenarPageView*, 2>& views, int spread,
                                        int count) const
{
    Button(kTurnCover)->setEnabled(spread > 0);
    Button(kTurnPrev)->setEnabled(spread > 0);
    Button(kTurnLast)->setEnabled(spread < count);
    Button(kTurnNext)->setEnabled(spread < count);
    views[0]->setVisible(spread > 0);
    views[1]->setVisible(spread < count);
}

QLabel* MakeLabel(QWidget* parent, const char* text, const ui::DialogUnits& du, int left, int top,
                  int width, int height)
{
    auto* label = new QLabel(qFromCp932(text), parent);
    PlaceAt(label, du, left, top, width, height);
    return label;
}

QGroupBox* MakeGroup(QWidget* parent, const char* title, const ui::DialogUnits& du, int left,
                     int top, int width, int height)
{
    auto* group = new QGroupBox(qFromCp932(title), parent);
    PlaceAt(group, du, left, top, width, height);
    return group;
}

QRadioButton* MakeRadio(QWidget* parent, const char* text, const ui::DialogUnits& du, int left,
                        int top, int width, int height)
{
    auto* radio = new QRadioButton(qFromCp932(text), parent);
    PlaceAt(radio, du, left, top, width, height);
    return radio;
}

QCheckBox* MakeCheck(QWidget* parent, const char* text, const ui::DialogUnits& du, int left,
                     int top, int width, int height)
{
    auto* check = new QCheckBox(qFromCp932(text), parent);
    PlaceAt(check, du, left, top, width, height);
    return check;
}

void SetTabChain(std::initializer_list<QWidget*> widgets)
{
    QWidget* previous = nullptr;
    for (QWidget* w : widgets) {
        // Qt links tab order in pairs, so each widget is chained to the one before it; the first
        // has none.
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// On failure *value is left untouched. A sign with no digits after it fails, as does empty text.
bool ParseDialogInt(const QString& text, int* value)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        // Stops long input before v can overflow, yet lets 2147483648 through because it is valid
        // after a minus sign; the range test after the loop refuses it without one.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    *value = static_cast<int>(v);
    return true;
}

std::string ChooseCollectionFile(QWidget* parent, bool* unreadable)
{
    if (unreadable) *unreadable = false;
    std::string folder;
    pfs::currentDir(folder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "俳句集";
    if (!pfs::isDir(folder)) pfs::makeDir(folder);
    std::string nativeFolder;
    // The pfs functions work on CP932 paths while Qt needs the system's own file names, so the
    // folder is converted here and the chosen name converted back below.
    pfs::toNative(folder, nativeFolder);
    QFileDialog dialog(parent, qFromCp932("俳句集ファイルの選択"), QString::fromStdString(nativeFolder),
                       QString::fromUtf16(u"俳句集ファイル (*.pld);;全てのファイル (*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QByteArray native = QFile::encodeName(dialog.selectedFiles().front());
    std::string path;
    if (!pfs::fromNative(std::string_view(native.constData(), static_cast<size_t>(native.size())), path)) {
        if (unreadable) *unreadable = true;
        return {};
    }
    return path;
}

void ArrangeSpreadViews(const QRect& left0, const QRect& right0, int W0, int H0, int cx, int cy,
                        QRect* left, QRect* right)
{
    // Keeps the first gap between the view's right edge and the middle. With W0 1000 and a view at
    // x 20, 470 wide, the gap is 10; a client 800 wide then gives 400 - 20 - 10 = 370.
    int lw = (cx / 2 - left0.x()) - (W0 / 2 - (left0.x() + left0.width()));
    int lh = cy - (H0 - left0.height());
    int rx = cx / 2 + (right0.x() - W0 / 2);
    int rw = (cx - rx) - (W0 - right0.x() - right0.width());
    int rh = cy - (H0 - right0.height());
    // Shrinks whichever side is too long for the proportion and returns the width lost. 370 x 600
    // becomes 370 x 523 and returns 0; 370 x 400 becomes 283 x 400 and returns 87.
    auto keep = [](int& w, int& h) {
        const int before = w;
        if (static_cast<int64_t>(w) * 1415 / 1000 > h)
            w = static_cast<int>(static_cast<int64_t>(h) * 708 / 1000);
        else
            h = static_cast<int>(static_cast<int64_t>(w) * 1415 / 1000);
        return before - w;
    };
    // The left view loses width at its right edge, so the right view moves left by its own loss to
    // stay joined. In the example a right view at 410 moves to 323 while the left one now ends at
    // 303 instead of 390: the distance stays 20.
    keep(lw, lh);
    rx -= keep(rw, rh);
    *left = QRect(left0.x(), left0.y(), std::max(1, lw), std::max(1, lh));
    *right = QRect(rx, right0.y(), std::max(1, rw), std::max(1, rh));
}

void StoredWindowRect::Apply(QWidget* window, const CPrivateProfile& profile,
                             std::string_view section, QSize minimum)
{
    const QRect first = window->frameGeometry();
    // The defaults are left + width and top + height, not QRect::right() and bottom(), which are
    // one less; otherwise a window without stored keys would come out a pixel smaller.
    const ProfileRect r = ReadWindowRect(
        profile, section,
        {first.left(), first.top(), first.left() + first.width(), first.top() + first.height()});
    const QRect stored(r.left, r.top, r.right - r.left, r.bottom - r.top);
    // Stored edges that are equal or reversed give no usable size, so the window stays as it is.
    if (stored.width() <= 0 || stored.height() <= 0) return;
    // A rectangle that lies on no screen any more keeps the first place.
    ui::PlaceOuter(window, stored, minimum, QGuiApplication::screenAt(stored.center()) != nullptr);
}

// Writes edges by the same rule Apply reads them, so a window at 100 that is 800 wide is stored as
// 100 and 900 and comes back 800 wide.
void StoredWindowRect::Store(const QWidget* window, const CPrivateProfile& profile,
                             std::string_view section)
{
    const QRect r = ui::OuterRect(window);
    WriteWindowRect(profile, section, {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
}
