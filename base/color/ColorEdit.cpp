/*
 * Wraps a line editor or a memo in one control that speaks CP932 bytes; the constructor creates
 * one of line_ and multi_, and the other methods branch on which is set. The inner editor hands
 * its events to preEvent, which swallows them, sends them on to the parent or lets them pass, and
 * postEvent then follows up focus changes. The line editor's input is held to the rules by a
 * validator. The memo fits an insertion before it goes in, and onMultiTextChanged checks the
 * result against lastGood_, the last accepted text. restoring_ silences that check while the
 * control sets the text itself.
 */
#include "base/color/ColorEdit.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QUrl>
#include <QValidator>

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/text/qt/QtText.h"

// The inner editor: runs the control's checks before its own handling of an
// event and the control's follow-up after it.
template <class Base>
class ColorEditInner : public Base {
public:
    // The owner is also the Qt parent, so it deletes the editor; owner_ is the link that detach()
    // cuts before that.
    explicit ColorEditInner(CColorEdit* owner) : Base(owner), owner_(owner) {}
    // The control is going away: events from now on are the editor's own.
    void detach() { owner_ = nullptr; }

protected:
    bool event(QEvent* e) override
    {
        if (!owner_) return Base::event(e);
        // Swallow ends the event here: accepted, so the parent does not get it either. Propagate
        // returns it ignored, and Qt then offers a key to the parent widget.
        switch (owner_->preEvent(e)) {
        case CColorEdit::Pre::Swallow: e->accept(); return true;
        case CColorEdit::Pre::Propagate: e->ignore(); return false;
        case CColorEdit::Pre::Pass: break;
        }
        const bool r = Base::event(e);
        if (owner_) owner_->postEvent(e);
        return r;
    }
    // A scroll area gets its mouse and drag events through the viewport, so the memo needs this
    // second entry. It has no `override` because QLineEdit has no such method; there the body is
    // simply never instantiated. Focus events come through event(), so postEvent is not called
    // here.
    bool viewportEvent(QEvent* e)
    {
        if (!owner_) return Base::viewportEvent(e);
        switch (owner_->preEvent(e)) {
        case CColorEdit::Pre::Swallow: e->accept(); return true;
        case CColorEdit::Pre::Propagate: e->ignore(); return false;
        case CColorEdit::Pre::Pass: break;
        }
        return Base::viewportEvent(e);
    }

    // What the memo keeps of an insertion at its cursor (see
    // CColorEdit::fitMemoInsertion).
    bool fitMemo(const QString& text, QString* kept) const
    {
        // False tells the caller to let the base class insert the text as usual; a detached editor
        // gets that too.
        return owner_ && owner_->fitMemoInsertion(text, kept);
    }

private:
    CColorEdit* owner_;
};

namespace {

class EditLine : public ColorEditInner<QLineEdit> {
public:
    using ColorEditInner<QLineEdit>::ColorEditInner;
};

// The memo takes each insertion (typed, Enter, the input method's, pasted,
// dropped) as the part of it that fits, inserted as one edit, so that one
// undo gives back the text before it (and, as UndoTextEdit does, the cursor
// and selection before it).
class EditText : public ColorEditInner<UndoTextEdit> {
public:
    using ColorEditInner<UndoTextEdit>::ColorEditInner;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        QString typed;
        // Enter carries "\r" as its text, which isPrint() would reject, so it is set by hand. Ctrl
        // and Meta chords, Backspace and Tab leave `typed` empty and go to the base class; what
        // they change is still checked in onMultiTextChanged.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            typed = QStringLiteral("\n");
        else if (!(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && !e->text().isEmpty() &&
                 e->text().at(0).isPrint())
            typed = e->text();
        QString kept;
        if (isReadOnly() || typed.isEmpty() || !fitMemo(typed, &kept)) {
            ColorEditInner<UndoTextEdit>::keyPressEvent(e);
            return;
        }
        // With nothing kept, no insertion is made, so a selection is not deleted by a refused key.
        if (!kept.isEmpty()) insertPlainText(kept);
        e->accept();
    }

    void inputMethodEvent(QInputMethodEvent* e) override
    {
        QString kept;
        if (isReadOnly() || e->commitString().isEmpty() || !fitMemo(e->commitString(), &kept)) {
            ColorEditInner<UndoTextEdit>::inputMethodEvent(e);
            return;
        }
        // The copy keeps the preedit text, attributes and replacement range, so the composition
        // goes on as before with a shorter commit. The base class sees the copy, so the original
        // is accepted by hand.
        QInputMethodEvent fitted(e->preeditString(), e->attributes());
        fitted.setCommitString(kept, e->replacementStart(), e->replacementLength());
        ColorEditInner<UndoTextEdit>::inputMethodEvent(&fitted);
        e->accept();
    }

    void insertFromMimeData(const QMimeData* source) override
    {
        QString kept;
        if (!source || !source->hasText() || !fitMemo(source->text(), &kept)) {
            ColorEditInner<UndoTextEdit>::insertFromMimeData(source);
            return;
        }
        // Returning before the base class leaves the selected text in place when no part of a
        // paste fits.
        if (kept.isEmpty()) return;
        QMimeData part;
        part.setText(kept);
        ColorEditInner<UndoTextEdit>::insertFromMimeData(&part);
    }
};

// Includes the closing zero: dropFile takes paths of up to 259 bytes.
constexpr int kPathBytes = 260;

}  // namespace

CColorEdit::CColorEdit(QWidget* parent, unsigned style) : QWidget(parent), style_(style)
{
    StartFocusTracking();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* inner;
    if (style & StyleMultiLine) {
        multi_ = new EditText(this);
        multi_->setLineWrapMode((style & StyleAutoHScroll) ? QPlainTextEdit::NoWrap
                                                           : QPlainTextEdit::WidgetWidth);
        multi_->setVerticalScrollBarPolicy((style & StyleVScroll) ? Qt::ScrollBarAlwaysOn
                                                                  : Qt::ScrollBarAlwaysOff);
        multi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab moves to the next control instead of putting a tab into the memo.
        multi_->setTabChangesFocus(true);
        if (style & StyleNoBorder) multi_->setFrameShape(QFrame::NoFrame);
        connect(multi_, &QPlainTextEdit::textChanged, this, &CColorEdit::onMultiTextChanged);
        inner = multi_;
    } else {
        line_ = new EditLine(this);
        if (style & StyleRight)
            line_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        else if (style & StyleCenter)
            line_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        if (style & StylePassword) line_->setEchoMode(QLineEdit::Password);
        if (style & StyleNoBorder) line_->setFrame(false);
        // An insertion ends at its first line break; input the field
        // cannot hold (more CP932 bytes than the limit, characters CP932 has
        // no code for, control characters, non-digits in a digits field)
        // keeps what fits of it.
        validator_ = new FittingValidator(
            line_, [this](const QString& t) { return textAcceptable(t); }, [this] { return limit_; });
        line_->setValidator(validator_);
        // textChanged fires for program changes as well as typing, so changed() also follows
        // SetWindowText, as it does for the memo.
        connect(line_, &QLineEdit::textChanged, this, [this] { emit changed(); });
        inner = line_;
    }
    layout->addWidget(inner);
    // Focus set on the control goes to the inner editor, which is why focus is asked of the editor
    // elsewhere.
    setFocusProxy(inner);
    inner->setFocusPolicy(Qt::StrongFocus);

    // What the template gave the window: a control created disabled becomes
    // an enabled control in the read-only look, without tab stop or drops.
    acceptFilesStyle_ = (style & StyleAcceptFiles) != 0;
    // acceptFilesStyle_ says whether drops are taken now; acceptsFiles_ remembers the wish while
    // the control is read-only. Created with both StyleDisabled and StyleAcceptFiles, they are
    // false and 1, and SetEditable(1) turns drops on.
    acceptsFiles_ = acceptFilesStyle_ ? 1 : 0;
    editable_ = 1;
    if (style & StyleDisabled) {
        editable_ = 0;
        acceptFilesStyle_ = false;
        inner->setFocusPolicy(Qt::NoFocus);
        if (line_) line_->setReadOnly(true);
        if (multi_) multi_->setReadOnly(true);
    }
    // On in both states, so that drags reach preEvent, which decides by state and content.
    inner->setAcceptDrops(true);
    applyColours();
}

CColorEdit::~CColorEdit()
{
    // Destroying a focused field moves the focus; the editor must not report
    // that to a control that is half gone.
    if (line_) static_cast<ColorEditInner<QLineEdit>*>(line_)->detach();
    if (multi_) static_cast<ColorEditInner<UndoTextEdit>*>(multi_)->detach();
}

QWidget* CColorEdit::EditWidget() const
{
    return line_ ? static_cast<QWidget*>(line_) : static_cast<QWidget*>(multi_);
}

void CColorEdit::SetColor(int code, ColorRef value, int redraw)
{
    // Code 100 is no colour: it sets how dropFile shortens a path, so nothing is repainted.
    if (code == 100) {
        nameMode_ = static_cast<int>(value);
        return;
    }
    if (colours_.Set(code, value) && redraw) applyColours();
}

void CColorEdit::SetColors(const int* table)
{
    ForEachColorEntry(table, [this](int code, ColorRef v) { SetColor(code, v, 0); });
    applyColours();
}

int CColorEdit::GetColor(int code) const { return code == 100 ? nameMode_ : colours_.Get(code); }

void CColorEdit::applyColours()
{
    QWidget* inner = EditWidget();
    // The wrapper never holds the focus itself, so the editor is asked.
    const bool focused = inner->hasFocus();
    ColorRef text, back;
    colours_.Pick(focused, editable_ != 0, text, back);
    QPalette pal = inner->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, ToQColor(back));
        pal.setColor(group, QPalette::Text, ToQColor(text));
        pal.setColor(group, QPalette::Window, ToQColor(back));
    }
    inner->setPalette(pal);
    if (multi_) multi_->viewport()->update();
    inner->update();
}

int CColorEdit::SetEditable(int editable)
{
    const int previous = editable_;
    const int want = editable == 1 ? 1 : 0;
    // More than a shortcut: a second SetEditable(0) would save the already cleared
    // acceptFilesStyle_ as 0, and drops would not come back with SetEditable(1).
    if (previous == want) return previous;
    QWidget* inner = EditWidget();
    if (want) {
        inner->setFocusPolicy(Qt::StrongFocus);
        editable_ = 1;
        if (acceptsFiles_) acceptFilesStyle_ = true;
    } else {
        inner->setFocusPolicy(Qt::NoFocus);
        editable_ = 0;
        // Must come before the flag is cleared in the next statement, since SetEditable(1)
        // restores drops from this copy.
        acceptsFiles_ = acceptFilesStyle_ ? 1 : 0;
        acceptFilesStyle_ = false;
    }
    if (line_) line_->setReadOnly(!want);
    if (multi_) multi_->setReadOnly(!want);
    applyColours();
    return previous;
}

void CColorEdit::SetHint(QWidget* window, const char* text)
{
    // The text is not copied; the caller's string has to live as long as the hint is in use.
    hintWindow_ = window;
    hintText_ = text;
}

void CColorEdit::SetKeyForward(const std::uint8_t* keys, int count, QObject* target,
                               unsigned message)
{
    // The keys are copied, so the caller's table may go away. Count 0 turns forwarding off, as
    // preEvent requires keyCount_ > 0.
    count = std::clamp(count, 0, 256);
    if (keys && count) std::memcpy(keys_, keys, static_cast<size_t>(count));
    keyCount_ = count;
    keyTarget_ = target;
    keyMessage_ = message;
}

QString CColorEdit::currentText() const
{
    return line_ ? line_->text() : multi_->toPlainText();
}

void CColorEdit::SetWindowText(std::string_view text)
{
    QString t = qFromCp932(text);
    if (line_) {
        line_->setText(t);
    } else {
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // With restoring_ set, onMultiTextChanged returns at once: the text goes in without being
        // fitted to the limits. lastGood_ and the signal are therefore handled here.
        restoring_ = true;
        multi_->setPlainText(t);
        restoring_ = false;
        lastGood_ = t;
        emit changed();
    }
}

std::string CColorEdit::GetWindowText() const
{
    QString t = currentText();
    // Each line break in the memo becomes two bytes, so "a\nb" is returned as 4 bytes and
    // GetWindowTextLength gives 4.
    if (multi_) t.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return qToCp932(t);
}

int CColorEdit::GetWindowTextLength() const { return static_cast<int>(GetWindowText().size()); }

// Zero or less means no limit. Text already in the field is not checked again here.
void CColorEdit::SetLimitText(int bytes) { limit_ = std::max(0, bytes); }

// Counts QString units, apart from the byte limit: a double-byte character is one here and two
// there, and a memo's line break is one.
void CColorEdit::SetLimitChars(int characters) { charLimit_ = std::max(0, characters); }

void CColorEdit::SetPathField(bool on)
{
    if (validator_) validator_->SetPathField(on);
}

// Judges a whole text, not a single insertion; both limits and the digits rule must hold together,
// and empty text passes.
bool CColorEdit::textAcceptable(const QString& text) const
{
    bool ok = true;
    std::string bytes = qToCp932(text, &ok);
    if (!ok) return false;
    if (charLimit_ > 0 && text.size() > charLimit_) return false;
    // With limit 6, "ab\ncd" is 5 bytes plus 1 extra and just fits; one more letter is refused.
    if (multi_) {
        // Line breaks count as the two bytes CR LF.
        size_t extra = static_cast<size_t>(text.count(QChar('\n')));
        if (limit_ > 0 && bytes.size() + extra > static_cast<size_t>(limit_)) return false;
    } else if (limit_ > 0 && bytes.size() > static_cast<size_t>(limit_)) {
        return false;
    }
    if (style_ & StyleNumber) {
        for (QChar c : text)
            if (c < QChar('0') || c > QChar('9')) return false;
    }
    return true;
}

// Works out the text as it would be after replacing the selection, without touching the memo.
// False means that all of it fits and the caller inserts it normally; true means the caller must
// insert `kept` instead, which may be empty.
bool CColorEdit::fitMemoInsertion(const QString& text, QString* kept) const
{
    const QTextCursor c = multi_->textCursor();
    const QString all = multi_->toPlainText();
    const int start = c.selectionStart(), end = c.selectionEnd();
    // The document's own line breaks.
    QString inserted = text;
    // The pair goes first: replacing lone CRs before it would turn one CR LF into two line breaks.
    inserted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    inserted.replace(QChar('\r'), QChar('\n'));
    inserted.replace(QChar::ParagraphSeparator, QChar('\n'));
    inserted.replace(QChar::LineSeparator, QChar('\n'));
    const QString after = all.left(start) + inserted + all.mid(end);
    int pos = start + static_cast<int>(inserted.size());
    bool leftOut = false;
    const QString fitted =
        FitInsertion(all.left(start) + all.mid(end), after, &pos, limit_, 2, &leftOut);
    // FitInsertion knows the byte limit but not the character limit or the digits rule. If it left
    // nothing out and the text still fails, `kept` stays empty and the insertion is refused whole.
    if (!leftOut && textAcceptable(after)) return false;
    kept->clear();
    // For "abc" with the cursor at its end, a fitted text "abcxy" with pos 5 gives mid(3, 2), so
    // "xy" is kept.
    if (leftOut && textAcceptable(fitted)) *kept = fitted.mid(start, pos - start);
    InputBeep();
    return true;
}

void CColorEdit::onMultiTextChanged()
{
    // setPlainText below fires this slot again; without the flag it would check its own repair.
    if (restoring_) return;
    const QString now = multi_->toPlainText();
    // The editor fits insertions before they go in; this catches what comes
    // in otherwise (a program's insertion), putting the text right whole.
    int pos = multi_->textCursor().position();
    bool leftOut = false;
    QString fitted = FitInsertion(lastGood_, now, &pos, limit_, 2, &leftOut);
    if (!leftOut && textAcceptable(now)) {
        lastGood_ = now;
        emit changed();
        return;
    }
    // Keep what fits of the input; when even that does not do, put the
    // last text that fitted back with the cursor where the refused input
    // began.
    if (!leftOut || !textAcceptable(fitted)) {
        // Steps the cursor back by the growth: 10 characters grown to 13 with the cursor at 8
        // gives 5. After a shrink max() yields 0 and the cursor stays, within the old text's
        // length.
        const int grown = static_cast<int>(now.size() - lastGood_.size());
        pos = std::clamp(multi_->textCursor().position() - std::max(0, grown), 0,
                         static_cast<int>(lastGood_.size()));
        fitted = lastGood_;
    }
    restoring_ = true;
    multi_->setPlainText(fitted);
    QTextCursor c = multi_->textCursor();
    c.setPosition(pos);
    multi_->setTextCursor(c);
    restoring_ = false;
    InputBeep();
    // The owner already knows this text, so a fully refused input sends no changed().
    if (fitted == lastGood_) return;
    lastGood_ = fitted;
    emit changed();
}

void CColorEdit::SetSel(int start, int end)
{
    // Positions count characters, a memo's line break as one, so byte offsets into GetWindowText()
    // do not fit here.
    const int len = static_cast<int>(currentText().size());
    if (line_) {
        if (start < 0) {
            line_->deselect();
            return;
        }
        if (end < 0 || end > len) end = len;
        start = std::min(start, len);
        line_->setSelection(start, end - start);
        return;
    }
    QTextCursor c = multi_->textCursor();
    if (start < 0) {
        c.clearSelection();
    } else {
        if (end < 0 || end > len) end = len;
        // The first call sets the anchor, the second moves the cursor and keeps it, so the cursor
        // ends up at `end`.
        c.setPosition(std::min(start, len));
        c.setPosition(end, QTextCursor::KeepAnchor);
    }
    multi_->setTextCursor(c);
}

void CColorEdit::ReplaceSel(std::string_view text)
{
    const QString t = qFromCp932(text);
    if (line_) {
        line_->insert(t);
    } else {
        // This skips the memo's key, input method and paste handlers, so onMultiTextChanged does
        // the fitting.
        multi_->insertPlainText(t);
    }
}

bool CColorEdit::FilterKeyDown(QKeyEvent*) { return false; }
void CColorEdit::OnSetFocus(QWidget*) {}
void CColorEdit::OnKillFocus(QWidget*) {}

CColorEdit::Pre CColorEdit::preEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* k = static_cast<QKeyEvent*>(e);
        // The order of the key checks counts: a read-only control forwards nothing, and a
        // forwarded key never reaches FilterKeyDown.
        if (!editable_) return Pre::Swallow;
        if (keyTarget_ && keyCount_ > 0) {
            const int code = VirtualKeyFromQt(k);
            // The range test comes before the cast: 0x141 cut to a byte would match 0x41, another
            // key.
            if (code > 0 && code < 256 &&
                std::find(keys_, keys_ + keyCount_, static_cast<std::uint8_t>(code)) !=
                    keys_ + keyCount_) {
                // The key code sits in the low byte and the modifiers in the top bits: 0x41 with
                // Shift and Ctrl becomes 0x60000041.
                std::uintptr_t w = static_cast<std::uintptr_t>(code);
                if (k->modifiers() & Qt::ShiftModifier) w |= 0x20000000u;
                if (k->modifiers() & Qt::ControlModifier) w |= 0x40000000u;
                if (k->modifiers() & Qt::AltModifier) w |= 0x80000000u;
                PostControlMessage(keyTarget_, keyMessage_, w, this);
                return Pre::Swallow;
            }
        }
        if (FilterKeyDown(k)) return Pre::Swallow;
        // Plain Enter in such a memo goes to the parent, so a dialog can act on it; Ctrl+Enter
        // still reaches the memo.
        if (multi_ && !(style_ & StyleWantReturn) &&
            (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            !(k->modifiers() & Qt::ControlModifier))
            return Pre::Propagate;
        return Pre::Pass;
    }
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (!editable_ && (m->button() == Qt::LeftButton || m->button() == Qt::RightButton))
            return Pre::Swallow;
        return Pre::Pass;
    }
    case QEvent::ContextMenu:
        return editable_ ? Pre::Pass : Pre::Swallow;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both. URLs are handled
        // here because the editor would insert them as text.
        auto* d = static_cast<QDragMoveEvent*>(e);
        if (d->mimeData() && d->mimeData()->hasUrls()) {
            if (acceptFilesStyle_ && editable_)
                d->acceptProposedAction();
            else
                d->ignore();
            return Pre::Swallow;
        }
        return editable_ ? Pre::Pass : Pre::Swallow;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        if (d->mimeData() && d->mimeData()->hasUrls()) {
            if (acceptFilesStyle_ && editable_) {
                // Of several files the first is taken; a URL that is not a local file changes
                // nothing.
                const QList<QUrl> urls = d->mimeData()->urls();
                if (!urls.isEmpty() && urls.first().isLocalFile())
                    dropFile(urls.first().toLocalFile());
                d->acceptProposedAction();
            }
            return Pre::Swallow;
        }
        return editable_ ? Pre::Pass : Pre::Swallow;
    }
    default:
        return Pre::Pass;
    }
}

void CColorEdit::postEvent(QEvent* e)
{
    if (e->type() != QEvent::FocusIn && e->type() != QEvent::FocusOut) return;
    auto* f = static_cast<QFocusEvent*>(e);
    // A menu or drop-down opening does not move the focus away.
    if (f->reason() == Qt::PopupFocusReason) return;
    applyColours();
    if (e->type() == QEvent::FocusIn) {
        QWidget* other = PreviousFocusWidget();
        OnSetFocus(other);
        if (FocusHook) FocusHook(this, other, 1);
    } else {
        // Qt has already moved the focus when FocusOut arrives, so this is the new holder, or null
        // when no widget of the program takes it. Hooks must cope with null.
        QWidget* other = QApplication::focusWidget();
        OnKillFocus(other);
        if (FocusHook) FocusHook(this, other, 0);
    }
}

void CColorEdit::dropFile(const QString& localPath)
{
    bool ok = true;
    std::string path = qToCp932(localPath, &ok);
    // A name CP932 cannot hold, or one longer than a path buffer, is
    // refused rather than mangled or cut.
    if (!ok || path.size() >= static_cast<size_t>(kPathBytes)) {
        InputBeep();
        return;
    }
    // The hook may rewrite the path in this buffer, and the result is read back from it; returning
    // 0 refuses the drop. The zero fill ends the string, since at most 259 bytes are copied.
    char buffer[kPathBytes] = {};
    std::memcpy(buffer, path.data(), path.size());
    if (DropFileHook && DropFileHook(this, buffer) == 0) return;
    std::string result(buffer);
    // "/data/a/b.txt" becomes "b.txt". Searching bytes works because '/' is never the second byte
    // of a CP932 character.
    if (nameMode_ == 1) {
        // File name and extension without the folder.
        size_t cut = result.rfind('/');
        if (cut != std::string::npos) result = result.substr(cut + 1);
    }
    SetWindowText(result);
}

bool CColorEdit::event(QEvent* e)
{
    // Qt sends Enter to the wrapper too when the pointer moves onto the inner editor that fills
    // it.
    if (e->type() == QEvent::Enter) ShowHoverHint(this, hintWindow_, hintText_);
    return QWidget::event(e);
}
