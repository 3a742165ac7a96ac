/*
 * Draws a combo box in colours picked by focus and by the selectable state, and converts between
 * CP932 bytes outside and QString inside. Both event() and the filter on the line edit ask
 * swallowInReadOnly first, so the read-only state wins over later handling. What passes goes to
 * FilterKeyDown, the focus callbacks or QComboBox. Colours take two ways from the same pick:
 * applyColours puts them in the palettes of the line edit and the list, paintEvent draws the rest.
 * The line edit exists only in the editable style, so code that uses it tests for null.
 */
#include "base/color/ColorCombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QValidator>

#include <functional>

#include "platform/text/qt/QtText.h"

namespace {

// Edit-field input within the byte limit and with a CP932 code.
bool comboTextFits(const QString& input, int limit)
{
    // The conversion runs even without a limit, so limit 0 still refuses characters that have no
    // code. With limit 4, two double-byte characters fit and a third makes 6 bytes and fails.
    bool ok = true;
    const std::string bytes = qToCp932(input, &ok);
    return ok && (limit <= 0 || bytes.size() <= static_cast<size_t>(limit));
}

}  // namespace

CColorCombo::CColorCombo(QWidget* parent, unsigned style) : QComboBox(parent)
{
    StartFocusTracking();

    setEditable((style & StyleDropDown) != 0);
    // Without NoInsert, Enter in the edit field would add the typed text to the items and shift
    // the owner's indexes.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(12);
    setFocusPolicy(Qt::StrongFocus);
    // The validator reads limit_ through the lambdas at each check, so a later LimitText works
    // without a new validator. Mouse presses go to the line edit and not to the combo, hence the
    // event filter. textEdited stays quiet for setText, so SetWindowText sends no editChange.
    if (QLineEdit* le = lineEdit()) {
        // Input beyond the limit keeps what fits of it.
        le->setValidator(new FittingValidator(
            le, [this](const QString& t) { return comboTextFits(t, limit_); }, [this] { return limit_; }));
        le->installEventFilter(this);
        connect(le, &QLineEdit::textEdited, this, [this] { emit editChange(); });
    }
    connect(this, &QComboBox::activated, this, [this](int) { emit selChange(); });

    acceptsFiles_ = (style & StyleAcceptFiles) ? 1 : 0;
    selectable_ = 1;
    // The widget itself stays enabled; this is the state SetEditable(0) gives, set before the
    // first applyColours.
    if (style & StyleDisabled) {
        selectable_ = 0;
        setFocusPolicy(Qt::NoFocus);
        if (QLineEdit* le = lineEdit()) {
            le->setReadOnly(true);
            le->deselect();
        }
    }
    applyColours();
}

CColorCombo::~CColorCombo() = default;

void CColorCombo::SetColor(int code, ColorRef value, int redraw)
{
    if (colours_.Set(code, value) && redraw) applyColours();
}

void CColorCombo::SetColors(const int* table)
{
    // Stores the entries with redraw 0, so a whole table costs one palette update at the end.
    ForEachColorEntry(table, [this](int code, ColorRef v) { SetColor(code, v, 0); });
    applyColours();
}

int CColorCombo::GetColor(int code) const { return colours_.Get(code); }

void CColorCombo::currentColours(ColorRef& text, ColorRef& back) const
{
    colours_.Pick(hasFocus(), selectable_ != 0, text, back);
}

void CColorCombo::applyColours()
{
    ColorRef text, back;
    currentColours(text, back);
    auto paint = [&](QWidget* w) {
        if (!w) return;
        QPalette pal = w->palette();
        // The Disabled group keeps its own colours. A list style has no line edit, which the null
        // test in the lambda absorbs.
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            pal.setColor(group, QPalette::Base, ToQColor(back));
            pal.setColor(group, QPalette::Text, ToQColor(text));
        }
        w->setPalette(pal);
        w->update();
    };
    paint(lineEdit());
    paint(view());
    update();
}

int CColorCombo::SetEditable(int selectable)
{
    const int previous = selectable_;
    const int want = selectable == 1 ? 1 : 0;
    // Leaves early when nothing changes. SetEditable(2) counts as 0, so on a read-only combo it
    // returns 0 and touches nothing.
    if (previous == want) return previous;
    selectable_ = want;
    setFocusPolicy(want ? Qt::StrongFocus : Qt::NoFocus);
    if (QLineEdit* le = lineEdit()) {
        le->setReadOnly(!want);
        if (!want) le->deselect();
    }
    applyColours();
    return previous;
}

void CColorCombo::SetHint(QWidget* window, const char* text)
{
    // The text is kept as a bare pointer and must outlive its use here; the window is a QPointer
    // and turns null when the window is destroyed.
    hintWindow_ = window;
    hintText_ = text;
}

int CColorCombo::AddString(std::string_view text)
{
    addItem(qFromCp932(text));
    return count() - 1;
}

int CColorCombo::InsertString(int index, std::string_view text)
{
    // An index out of range appends: -1 with 5 items becomes 5, and that is the result returned.
    if (index < 0 || index > count()) index = count();
    insertItem(index, qFromCp932(text));
    return index;
}

int CColorCombo::DeleteString(int index)
{
    if (index < 0 || index >= count()) return -1;
    removeItem(index);
    // Success gives the number of items left, so 0 means the last one went, not a failure.
    return count();
}

void CColorCombo::ResetContent() { clear(); }

int CColorCombo::SetCurSel(int index)
{
    if (index < 0 || index >= count()) {
        setCurrentIndex(-1);
        if (QLineEdit* le = lineEdit()) le->clear();
        return -1;
    }
    setCurrentIndex(index);
    return index;
}

std::string CColorCombo::GetLBText(int index) const
{
    if (index < 0 || index >= count()) return {};
    return qToCp932(itemText(index));
}

int CColorCombo::FindStringExact(int start, std::string_view text) const
{
    const int n = count();
    if (n == 0) return -1;
    const QString wanted = qFromCp932(text);
    // The search wraps round and tests `start` last. With 5 items, start 2 gives the order 3, 4,
    // 0, 1, 2; start 4 makes first 5, which the modulo brings to 0.
    int first = (start < 0 || start >= n) ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        if (itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) return i;
    }
    return -1;
}

int CColorCombo::SetItemData(int index, std::intptr_t data)
{
    if (index < 0 || index >= count()) return -1;
    setItemData(index, QVariant::fromValue<qlonglong>(data));
    return 0;
}

std::intptr_t CColorCombo::GetItemData(int index) const
{
    // An item without data gives 0. A stored -1 looks the same as a bad index.
    if (index < 0 || index >= count()) return -1;
    return static_cast<std::intptr_t>(itemData(index).toLongLong());
}

void CColorCombo::SetWindowText(std::string_view text)
{
    const QString t = qFromCp932(text);
    if (QLineEdit* le = lineEdit()) {
        le->setText(t);
        return;
    }
    // A list shows only its items: the text selects the matching one.
    setCurrentIndex(findText(t, Qt::MatchFixedString));
}

std::string CColorCombo::GetWindowText() const
{
    if (QLineEdit* le = lineEdit()) return qToCp932(le->text());
    return currentIndex() >= 0 ? qToCp932(itemText(currentIndex())) : std::string();
}

void CColorCombo::LimitText(int bytes) { limit_ = bytes > 0 ? bytes : 0; }

void CColorCombo::SetEditSel(int start, int end)
{
    QLineEdit* le = lineEdit();
    if (!le) return;
    if (start < 0) {
        le->deselect();
        return;
    }
    const int len = static_cast<int>(le->text().size());
    // Positions count characters, not CP932 bytes. For "abcde", (2, -1) sets end to 5 and selects
    // 3 characters from position 2.
    if (end < 0 || end > len) end = len;
    le->setSelection(std::min(start, len), end - std::min(start, len));
}

bool CColorCombo::FilterKeyDown(QKeyEvent*) { return false; }
void CColorCombo::OnSetFocus() {}
void CColorCombo::OnKillFocus() {}

bool CColorCombo::swallowInReadOnly(QEvent* e) const
{
    // Other events, such as focus changes and the middle button, still pass in the read-only
    // state.
    if (selectable_) return false;
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::ContextMenu: return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(e);
        return m->button() == Qt::LeftButton || m->button() == Qt::RightButton;
    }
    default: return false;
    }
}

bool CColorCombo::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == lineEdit() && swallowInReadOnly(e)) {
        e->accept();
        return true;
    }
    return QComboBox::eventFilter(watched, e);
}

bool CColorCombo::event(QEvent* e)
{
    // Accepting the event keeps Qt from offering it to the parent, where a wheel turn could scroll
    // the dialog.
    if (swallowInReadOnly(e)) {
        e->accept();
        return true;
    }
    switch (e->type()) {
    case QEvent::Enter: ShowHoverHint(this, hintWindow_, hintText_); break;
    case QEvent::KeyPress:
        if (FilterKeyDown(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
        break;
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        // QComboBox handles the focus change first. Opening a popup is no real loss of focus, so
        // it changes no colours and calls no hook.
        const bool r = QComboBox::event(e);
        if (static_cast<QFocusEvent*>(e)->reason() == Qt::PopupFocusReason) return r;
        applyColours();
        if (e->type() == QEvent::FocusIn) {
            OnSetFocus();
            if (FocusHook) FocusHook(this, 1);
        } else {
            OnKillFocus();
            if (FocusHook) FocusHook(this, 0);
        }
        return r;
    }
    default: break;
    }
    return QComboBox::event(e);
}

void CColorCombo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    ColorRef text, back;
    currentColours(text, back);
    // The option serves to ask the style for the arrow's place; the base class paints nothing
    // here.
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    QRect r = rect();
    FillSolid(p, r, back);
    DrawSunkenEdge(p, r, 2);
    // The drop-down button where the style puts it, inside the edge.
    QRect button = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxArrow, this);
    button = button.intersected(r);
    button.setTop(r.top());
    button.setHeight(r.height());
    const int bw = button.width();
    FillSolid(p, button, GetSysColor(SysColor::BtnFace));
    QRect face = button;
    DrawPushFrame(p, face, false);
    const QPoint c = face.center();
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(isEnabled() ? GetSysColor(SysColor::BtnText)
                                    : GetSysColor(SysColor::GrayText)));
    const QPoint tri[3] = {QPoint(c.x() - 3, c.y() - 1), QPoint(c.x() + 4, c.y() - 1),
                           QPoint(c.x(), c.y() + 3)};
    p.drawPolygon(tri, 3);
    // An editable combo leaves the text to its line edit. With r.left() 2 and the button at 102,
    // the field starts at 4, is 97 wide and ends at 100, one free column before the button.
    if (!isEditable()) {
        QRect field(r.left() + 2, r.top(), button.left() - r.left() - 3, r.height());
        p.setPen(ToQColor(isEnabled() ? text : GetSysColor(SysColor::GrayText)));
        p.setFont(font());
        DrawTextFlags(p, field, currentText(), dt::Left | dt::VCenter | dt::SingleLine);
        if (hasFocus()) DrawFocusFrame(p, r.adjusted(1, 1, -(bw + 1), -1));
    }
}
