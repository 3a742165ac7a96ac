#include "base/color/ColorShared.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/core/SortedArray.h"
#include "platform/text/qt/QtText.h"

ColorRef GetSysColor(SysColor which)
{
    const QPalette pal = QApplication::palette();
    switch (which) {
    case SysColor::Window: return FromQColor(pal.color(QPalette::Active, QPalette::Base));
    case SysColor::WindowText: return FromQColor(pal.color(QPalette::Active, QPalette::Text));
    case SysColor::BtnFace: return FromQColor(pal.color(QPalette::Active, QPalette::Button));
    case SysColor::BtnText: return FromQColor(pal.color(QPalette::Active, QPalette::ButtonText));
    case SysColor::BtnHighlight: return FromQColor(pal.color(QPalette::Active, QPalette::Light));
    case SysColor::BtnShadow: return FromQColor(pal.color(QPalette::Active, QPalette::Mid));
    case SysColor::DarkShadow: return FromQColor(pal.color(QPalette::Active, QPalette::Shadow));
    case SysColor::GrayText:
        return FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
    case SysColor::Highlight: return FromQColor(pal.color(QPalette::Active, QPalette::Highlight));
    case SysColor::HighlightText:
        return FromQColor(pal.color(QPalette::Active, QPalette::HighlightedText));
    }
    return 0;
}

FieldColours::FieldColours()
{
    textNormal = textFocus = GetSysColor(SysColor::WindowText);
    textReadOnly = GetSysColor(SysColor::GrayText);
    backNormal = backFocus = GetSysColor(SysColor::Window);
    backReadOnly = GetSysColor(SysColor::BtnFace);
}

bool FieldColours::Set(int code, ColorRef value)
{
    switch (code) {
    case 1: textNormal = value; return true;
    case 2: textFocus = value; return true;
    case 3: textReadOnly = value; return true;
    case 7: backNormal = value; return true;
    case 8: backFocus = value; return true;
    case 9: backReadOnly = value; return true;
    default: return false;
    }
}

int FieldColours::Get(int code) const
{
    switch (code) {
    case 1: return static_cast<int>(textNormal);
    case 2: return static_cast<int>(textFocus);
    case 3: return static_cast<int>(textReadOnly);
    case 7: return static_cast<int>(backNormal);
    case 8: return static_cast<int>(backFocus);
    case 9: return static_cast<int>(backReadOnly);
    default: return -1;
    }
}

void FieldColours::Pick(bool focused, bool editable, ColorRef& text, ColorRef& back) const
{
    if (focused) {
        text = textFocus;
        back = backFocus;
    } else if (editable) {
        text = textNormal;
        back = backNormal;
    } else {
        text = textReadOnly;
        back = backReadOnly;
    }
}

// ---- solid brush cache ------------------------------------------------------

namespace {

// Entries {u32 colour, brush} in ascending colour order.
struct BrushEntry {
    std::uint32_t colour;
    std::uint32_t spare;
    QBrush* brush;
};
constexpr int32_t kBrushEntry = static_cast<int32_t>(sizeof(BrushEntry));

CSortedArray& brushCache()
{
    static CSortedArray cache(100);
    return cache;
}

}  // namespace

const QBrush* GetSolidBrush(ColorRef colour)
{
    CSortedArray& cache = brushCache();
    if (!cache.GetBuffer() && !cache.Setup(nullptr, 100 * kBrushEntry, kBrushEntry, 0)) return nullptr;
    const int32_t at = cache.FindInt(colour, 0);
    if (at >= 0) return reinterpret_cast<const BrushEntry*>(cache.GetPtr(at))->brush;
    BrushEntry entry{colour, 0, new QBrush(ToQColor(colour), Qt::SolidPattern)};
    if (!cache.InsertAt(at & 0x7fffffff, &entry)) {
        // No room: the brush still serves this paint and is freed with the
        // next ones.
        static QBrush fallback;
        fallback = *entry.brush;
        delete entry.brush;
        return &fallback;
    }
    return entry.brush;
}

void FreeSolidBrushes()
{
    CSortedArray& cache = brushCache();
    for (int32_t i = 0; i < cache.GetCount(); ++i)
        delete reinterpret_cast<BrushEntry*>(cache.GetPtr(i))->brush;
    if (cache.GetBuffer()) cache.RemoveAll(0);
}

int SolidBrushCount() { return brushCache().GetCount(); }

// ---- last-hovered register and hover hints ---------------------------------

namespace {
QPointer<QWidget>& lastHovered()
{
    static QPointer<QWidget> p;
    return p;
}
}  // namespace

void SetLastHovered(QWidget* control) { lastHovered() = control; }
QWidget* GetLastHovered() { return lastHovered().data(); }

void ShowHoverHint(QWidget* control, QWidget* hintWindow, const char* hintText)
{
    if (!hintWindow || !hintText || GetLastHovered() == control) return;
    SetWidgetText(hintWindow, hintText);
    // Qt composes transparent widgets over their parents, so a repaint of
    // the hint window also repaints what lies behind it.
    hintWindow->update();
    SetLastHovered(control);
}

namespace {
QPointer<QWidget>& trackedFocus()
{
    static QPointer<QWidget> p;
    return p;
}
}  // namespace

void StartFocusTracking()
{
    static bool started = false;
    if (started || !qApp) return;
    started = true;
    trackedFocus() = QApplication::focusWidget();
    // focusChanged arrives after the FocusIn event, so during a FocusIn the
    // tracked widget is still the one that lost the focus.
    QObject::connect(qApp, &QApplication::focusChanged,
                     [](QWidget*, QWidget* now) { trackedFocus() = now; });
}

QWidget* PreviousFocusWidget() { return trackedFocus().data(); }

void SetWidgetText(QWidget* window, std::string_view cp932)
{
    if (!window) return;
    if (auto* own = dynamic_cast<CWindowText*>(window)) {
        own->SetWindowText(cp932);
        return;
    }
    const QString text = qFromCp932(cp932);
    if (auto* label = qobject_cast<QLabel*>(window))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(window))
        edit->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(window))
        button->setText(text);
    else if (auto* group = qobject_cast<QGroupBox*>(window))
        group->setTitle(text);
    else
        window->setWindowTitle(text);
}

std::string GetWidgetText(const QWidget* window)
{
    if (!window) return {};
    if (auto* own = dynamic_cast<const CWindowText*>(window)) return own->GetWindowText();
    if (auto* label = qobject_cast<const QLabel*>(window)) return qToCp932(label->text());
    if (auto* edit = qobject_cast<const QLineEdit*>(window)) return qToCp932(edit->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(window))
        return qToCp932(button->text());
    if (auto* group = qobject_cast<const QGroupBox*>(window)) return qToCp932(group->title());
    return qToCp932(window->windowTitle());
}

// ---- posted control messages -------------------------------------------------

QEvent::Type CControlMessage::messageType()
{
    static const QEvent::Type t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
}

void PostControlMessage(QObject* target, unsigned message, std::uintptr_t wParam, QObject* from)
{
    if (!target) return;
    QCoreApplication::postEvent(target, new CControlMessage(message, wParam, from));
}

// ---- virtual-key codes ----------------------------------------------------------

int VirtualKeyFromQtKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vk::F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return vk::Back;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vk::Tab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vk::Return;
    case Qt::Key_Shift: return vk::Shift;
    case Qt::Key_Control: return vk::Control;
    case Qt::Key_Alt: return vk::Menu;
    case Qt::Key_Pause: return vk::Pause;
    case Qt::Key_CapsLock: return vk::Capital;
    case Qt::Key_Escape: return vk::Escape;
    case Qt::Key_Space: return vk::Space;
    case Qt::Key_PageUp: return vk::Prior;
    case Qt::Key_PageDown: return vk::Next;
    case Qt::Key_End: return vk::End;
    case Qt::Key_Home: return vk::Home;
    case Qt::Key_Left: return vk::Left;
    case Qt::Key_Up: return vk::Up;
    case Qt::Key_Right: return vk::Right;
    case Qt::Key_Down: return vk::Down;
    case Qt::Key_Insert: return vk::Insert;
    case Qt::Key_Delete: return vk::Delete;
    case Qt::Key_Asterisk: return 0x6A;
    case Qt::Key_Plus: return 0x6B;
    case Qt::Key_Minus: return 0xBD;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Period: return 0xBE;
    case Qt::Key_Slash: return 0xBF;
    default: return 0;
    }
}

int VirtualKeyFromQt(const QKeyEvent* event)
{
    return event ? VirtualKeyFromQtKey(event->key()) : 0;
}

// ---- drawing ------------------------------------------------------------------

void FillSolid(QPainter& p, const QRect& r, ColorRef colour)
{
    if (colour == kNoColor || r.isEmpty()) return;
    if (const QBrush* b = GetSolidBrush(colour))
        p.fillRect(r, *b);
    else
        p.fillRect(r, ToQColor(colour));
}

void FrameRect(QPainter& p, const QRect& r, ColorRef colour)
{
    if (colour == kNoColor || r.width() <= 0 || r.height() <= 0) return;
    const QColor c = ToQColor(colour);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.top() + r.height() - 1, r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    p.fillRect(QRect(r.left() + r.width() - 1, r.top(), 1, r.height()), c);
}

void DrawFocusFrame(QPainter& p, const QRect& r)
{
    if (r.width() <= 0 || r.height() <= 0) return;
    p.save();
    QPen pen(Qt::black, 0, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.restore();
}

namespace {
// Light top-left and dark bottom-right lines on the inside edge of r.
void edge(QPainter& p, const QRect& r, ColorRef topLeft, ColorRef bottomRight)
{
    if (r.width() <= 0 || r.height() <= 0) return;
    const QColor tl = ToQColor(topLeft), br = ToQColor(bottomRight);
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), tl);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), tl);
    p.fillRect(QRect(r.left(), r.top() + r.height() - 1, r.width(), 1), br);
    p.fillRect(QRect(r.left() + r.width() - 1, r.top(), 1, r.height()), br);
}
}  // namespace

void DrawPushFrame(QPainter& p, QRect& r, bool pushed)
{
    if (pushed) {
        edge(p, r, GetSysColor(SysColor::DarkShadow), GetSysColor(SysColor::DarkShadow));
        r.adjust(1, 1, -1, -1);
        edge(p, r, GetSysColor(SysColor::BtnShadow), GetSysColor(SysColor::BtnShadow));
    } else {
        edge(p, r, GetSysColor(SysColor::BtnHighlight), GetSysColor(SysColor::DarkShadow));
        r.adjust(1, 1, -1, -1);
        edge(p, r, GetSysColor(SysColor::BtnFace), GetSysColor(SysColor::BtnShadow));
    }
    r.adjust(1, 1, -1, -1);
}

void DrawSunkenBox(QPainter& p, QRect& r)
{
    edge(p, r, GetSysColor(SysColor::BtnShadow), GetSysColor(SysColor::BtnHighlight));
    r.adjust(1, 1, -1, -1);
    edge(p, r, GetSysColor(SysColor::DarkShadow), GetSysColor(SysColor::BtnFace));
    r.adjust(1, 1, -1, -1);
}

void DrawSunkenEdge(QPainter& p, QRect& r, int thickness)
{
    if (thickness <= 0) return;
    if (thickness == 1) {
        edge(p, r, GetSysColor(SysColor::BtnShadow), GetSysColor(SysColor::BtnHighlight));
        r.adjust(1, 1, -1, -1);
        return;
    }
    DrawSunkenBox(p, r);
}

namespace {
QString withoutCarriageReturns(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.remove(QChar('\r'));
    return t;
}
}  // namespace

void DrawTextFlags(QPainter& p, const QRect& r, const QString& text, unsigned flags, QRect* calc)
{
    QString t = withoutCarriageReturns(text);
    int align = 0;
    if (flags & dt::Center)
        align |= Qt::AlignHCenter;
    else if (flags & dt::Right)
        align |= Qt::AlignRight;
    else
        align |= Qt::AlignLeft;
    if (flags & dt::SingleLine) {
        t.replace(QChar('\n'), QChar(' '));
        if (flags & dt::VCenter)
            align |= Qt::AlignVCenter;
        else if (flags & dt::Bottom)
            align |= Qt::AlignBottom;
        else
            align |= Qt::AlignTop;
        align |= Qt::TextSingleLine;
    } else {
        align |= Qt::AlignTop;
    }
    if (!(flags & dt::NoPrefix)) align |= Qt::TextShowMnemonic;
    if (flags & dt::CalcRect) {
        const QFontMetrics fm(p.font());
        QRect need = fm.boundingRect(QRect(r.left(), r.top(), 100000, 100000),
                                     (align & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter |
                                                Qt::AlignBottom)) |
                                         Qt::AlignLeft | Qt::AlignTop,
                                     t);
        if (calc) *calc = QRect(r.left(), r.top(), need.width(), need.height());
        return;
    }
    p.drawText(r, align, t);
}

void DrawCaptionText(QPainter& p, const QString& text, const QRect& r)
{
    if (!text.contains(QChar('\n'))) {
        DrawTextFlags(p, r, text, dt::Center | dt::VCenter | dt::SingleLine);
        return;
    }
    QRect need;
    DrawTextFlags(p, r, text, dt::CalcRect, &need);
    // Move the measured block by half the unused room (truncating toward
    // zero), then draw it centred line by line.
    const int dx = (r.right() + 1 - (need.right() + 1)) / 2;
    const int dy = (r.bottom() + 1 - (need.bottom() + 1)) / 2;
    need.translate(dx, dy);
    DrawTextFlags(p, need, text, dt::Center);
}

namespace {
int g_inputBeeps = 0;
}

void InputBeep()
{
    ++g_inputBeeps;
    QApplication::beep();
}

int InputBeepCount() { return g_inputBeeps; }

namespace {

// An insertion and the part of it a field keeps: the text runs unchanged
// before `head` and from `end` of the text with the insertion.
struct InsertionFit {
    bool insertion = false;
    int head = 0;
    int end = 0;
    QString kept;
    bool leftOut = false;
};

// A control character a field never stores; TAB and line breaks are the
// field's own business.
bool isStoredControl(char16_t u)
{
    return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F;
}

InsertionFit fitInsertion(const QString& before, const QString& after, int cursor, int limit,
                          int lineBreakBytes, bool whole = false)
{
    InsertionFit fit;
    const int end = std::clamp(cursor, 0, static_cast<int>(after.size()));
    const int tail = static_cast<int>(after.size()) - end;
    if (tail > before.size() || !before.endsWith(QStringView(after).mid(end))) return fit;
    int head = 0;
    const int maxHead = std::min(end, static_cast<int>(before.size()) - tail);
    while (head < maxHead && before.at(head) == after.at(head)) ++head;
    fit.insertion = true;
    fit.head = head;
    fit.end = end;

    // Bytes of a piece of text, line breaks counted as lineBreakBytes.
    const int breakBytes = std::max(lineBreakBytes, 1);
    auto bytesOf = [breakBytes](QStringView text) {
        return qToCp932(text.toString()).size() +
               static_cast<size_t>(text.count(QChar('\n'))) * static_cast<size_t>(breakBytes - 1);
    };
    QStringView inserted = QStringView(after).mid(head, end - head);
    // A single-line field takes an insertion up to its first line break.
    if (lineBreakBytes <= 0) {
        for (qsizetype i = 0; i < inserted.size(); ++i) {
            if (inserted.at(i) == QLatin1Char('\r') || inserted.at(i) == QLatin1Char('\n')) {
                fit.leftOut = true;
                inserted = inserted.left(i);
                break;
            }
        }
    }
    // The inserted characters CP932 holds, control characters left out, as
    // many as the limit leaves room for.
    const size_t room = limit > 0 ? static_cast<size_t>(limit) : SIZE_MAX;
    const size_t outside = bytesOf(QStringView(after).left(head)) + bytesOf(QStringView(after).mid(end));
    const size_t budget = room > outside ? room - outside : 0;
    size_t used = 0;
    for (qsizetype i = 0, n = 1; i < inserted.size(); i += n) {
        n = inserted.at(i).isHighSurrogate() && i + 1 < inserted.size() ? 2 : 1;
        const QStringView one = inserted.mid(i, n);
        bool ok = true;
        const std::string b = qToCp932(one.toString(), &ok);
        if (!ok || b.empty() || b[0] == '\0' || (n == 1 && isStoredControl(one.at(0).unicode()))) {
            fit.leftOut = true;
            continue;
        }
        const size_t cost = n == 1 && one.at(0) == QLatin1Char('\n') ? static_cast<size_t>(breakBytes) : b.size();
        if (used + cost > budget) {
            fit.leftOut = true;
            break;
        }
        used += cost;
        fit.kept += one;
    }
    // A path is no path without every one of its characters.
    if (whole && fit.kept.size() != inserted.size()) fit.kept.clear();
    return fit;
}

// The field's own line control, whose signals close every change of the
// text, after the field has taken back an insertion it refused.
QObject* lineControlOf(QLineEdit* edit)
{
    for (QObject* child : edit->children())
        if (child->inherits("QWidgetLineControl")) return child;
    return nullptr;
}

}  // namespace

QString FitInsertion(const QString& before, const QString& after, int* cursor, int limit,
                     int lineBreakBytes, bool* leftOut)
{
    const InsertionFit fit = fitInsertion(before, after, *cursor, limit, lineBreakBytes);
    *leftOut = fit.leftOut;
    if (!fit.leftOut) return after;
    *cursor = fit.head + static_cast<int>(fit.kept.size());
    return after.left(fit.head) + fit.kept + after.mid(fit.end);
}

FittingValidator::FittingValidator(QLineEdit* edit, std::function<bool(const QString&)> acceptable,
                                   std::function<int()> limit)
    : QValidator(edit), acceptable_(std::move(acceptable)), limit_(std::move(limit)), edit_(edit),
      last_(edit->text())
{
    QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { last_ = text; });
    // The line control ends each change with one of these, after it has
    // taken a refused insertion back; without it the part kept follows
    // from the event loop.
    if (QObject* control = lineControlOf(edit)) {
        hooked_ = connect(control, SIGNAL(updateMicroFocus()), this, SLOT(insertKept())) &&
                  connect(control, SIGNAL(cursorPositionChanged(int, int)), this, SLOT(insertKept()));
    }
}

FittingValidator* FittingValidator::Attach(QLineEdit* edit)
{
    auto* v = new FittingValidator(edit, [](const QString&) { return true; }, [] { return 0; });
    edit->setValidator(v);
    return v;
}

QValidator::State FittingValidator::validate(QString& input, int& pos) const
{
    if (inserting_) return acceptable_(input) ? Acceptable : Invalid;
    // A text set whole (setText clears the undo history), an undo or a redo
    // stays as it is. Refusing it would take nothing back, and the field
    // would then keep the next insertion it refuses as well.
    if (!edit_->isUndoAvailable() || edit_->isRedoAvailable())
        return acceptable_(input) ? Acceptable : Intermediate;
    const InsertionFit fit = fitInsertion(last_, input, pos, limit_(), 0, wholePaths_);
    if (!fit.leftOut) {
        if (acceptable_(input)) return Acceptable;
        if (!fit.insertion) return Invalid;
        // A deletion from a text set over the limit goes in: it shortens it.
        if (fit.end == fit.head) return Intermediate;
    }
    // Refused: the field takes the raw insertion back, its undo history as
    // it was, and insertKept() then inserts the part kept as one edit,
    // unless nothing of it does.
    InputBeep();
    if (!fit.leftOut || !acceptable_(input.left(fit.head) + fit.kept + input.mid(fit.end))) return Invalid;
    kept_ = fit.kept;
    refusedFrom_ = last_;
    pending_ = true;
    if (!hooked_)
        QMetaObject::invokeMethod(const_cast<FittingValidator*>(this), "insertKept", Qt::QueuedConnection);
    return Invalid;
}

void FittingValidator::insertKept()
{
    if (!pending_ || inserting_) return;
    pending_ = false;
    // Only once the field has taken the raw insertion back.
    if (edit_->text() != refusedFrom_ || kept_.isEmpty()) return;
    inserting_ = true;
    // The part kept is an undo step of its own, apart from the typing
    // before it, so that an undo gives back the text, cursor and selection
    // before the insertion. Replacing a selection starts a step by itself;
    // otherwise the field starts one when its cursor moves, or when it is
    // cleared (an empty field, whose last step may be a deleted selection).
    if (!edit_->hasSelectedText()) {
        const int at = edit_->cursorPosition();
        if (!edit_->text().isEmpty()) {
            edit_->setCursorPosition(at > 0 ? at - 1 : at + 1);
            edit_->setCursorPosition(at);
        } else if (edit_->isUndoAvailable()) {
            edit_->clear();
        }
    }
    edit_->insert(kept_);
    inserting_ = false;
}
