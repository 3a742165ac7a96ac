/*
 * Runs a one-line input whose text lives in text_ between showings: the initial update copies it
 * into the field, and accept copies the field back on OK. Two flags steer the OK button, so that
 * filling the field does not count as typing and later changes do. With a sink installed, DoModal
 * passes it the mode and the text, and neither the initial update nor the event loop runs.
 */
#include "childdlg/dbcontcld.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <atomic>
#include <cstdio>
#include <vector>

#include "base/color/ColorButton.h"
#include "base/color/ColorEdit.h"
#include "base/core/SjisText.h"
#include "childdlg/DlgCommon.h"
#include "childdlg/FramePort.h"
#include "platform/text/qt/QtText.h"
#include "platform/ui/ImeState.h"

namespace {

// Not owned: whoever installs a sink must keep it alive until another value takes its place.
std::atomic<LineInputSink*> g_sink{nullptr};

constexpr int kTextLimit = 127;

// Template 130 in dialog units.
constexpr int kWidth = 184, kHeight = 62;

struct ModeText {
    const char* caption;
    const char* prompt;
    bool ime;
};
// Indexed by the mode, so a mode outside 0 to 2 must be ruled out before the table is read.
const ModeText kModes[3] = {
    {"俳句帳の新規作成", "新しい俳句帳のタイトルを入力して下さい。", true},
    {"俳句帳の名称変更", "俳句帳のタイトルを修正して下さい。", true},
    {"任意の行に移動", "移動先の行番号を入力して下さい。", false},
};

// The hidden help buttons of the template: 1226-1228.
constexpr unsigned kHelpBase = 0x20000 + 1226;

void imeHook(CColorEdit* control, QWidget*, int gained) { ime::SetOpen(control->EditWidget(), gained != 0); }

// The truncation works in place on a terminated buffer, hence the copy with a zero byte added. The
// result ends at the first zero byte.
std::string cut(const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    TruncateToBytes(buffer.data(), kTextLimit);
    return std::string(buffer.data());
}

}  // namespace

LineInputSink* SetLineInputSink(LineInputSink* sink) { return g_sink.exchange(sink); }

// "  ab " gives "ab", and blanks alone give an empty string because both ends meet. Scanning bytes
// is enough, since 0x20 is never the second byte of a CP932 character; the two-byte blank is kept.
std::string TrimBlanks(const std::string& text)
{
    size_t a = 0, b = text.size();
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    return text.substr(a, b - a);
}

CDbcontCld::CDbcontCld(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("CDbcontCld"));
    setModal(true);
    setFont(DialogFont("ＭＳ ゴシック", 14));
    const DialogUnits du(font());
    prompt_ = new QLabel(this);
    prompt_->setObjectName(QStringLiteral("prompt"));
    prompt_->setGeometry(du.rect(4, 8, 176, 8).adjusted(0, -2, 0, 4));
    edit_ = new CColorEdit(this);
    edit_->setObjectName(QStringLiteral("edit"));
    edit_->setGeometry(du.rect(4, 20, 176, 12).adjusted(0, 0, 0, 4));
    edit_->SetLimitText(kTextLimit);
    ok_ = new CColorButton(std::string_view("決定(&E)"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setGeometry(du.rect(72, 40, 52, 16));
    ok_->setDefault(true);
    cancel_ = new CColorButton(std::string_view("中止(&X)"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setGeometry(du.rect(128, 40, 52, 16));
    setFixedSize(du.x(kWidth), du.y(kHeight) + 4);
    connect(ok_, &QPushButton::clicked, this, &CDbcontCld::accept);
    connect(cancel_, &QPushButton::clicked, this, &CDbcontCld::reject);
    connect(edit_, &CColorEdit::changed, this, &CDbcontCld::onEditChange);
}

CDbcontCld::~CDbcontCld() = default;

unsigned CDbcontCld::HelpContext() const
{
    return mode_ >= 0 && mode_ <= 2 ? kHelpBase + static_cast<unsigned>(mode_) : 0;
}

void CDbcontCld::OnInitDialog()
{
    // Cleared before the field is filled, so a change signal from that returns early in
    // onEditChange. This matters from the second showing on, when the flag is still set from the
    // first.
    initialised_ = false;
    edit_->SetWindowText(cut(text_));
    if (!ApplicationIcon().isNull()) setWindowIcon(ApplicationIcon());
    const bool known = mode_ >= 0 && mode_ <= 2;
    if (known) {
        setWindowTitle(DialogCaption(kModes[mode_].caption));
        prompt_->setText(qFromCp932(kModes[mode_].prompt));
        edit_->FocusHook = kModes[mode_].ime ? imeHook : nullptr;
    }
    // A rejected text that is shown again must therefore be changed before OK is enabled.
    edited_ = false;
    initialised_ = true;
    updateOk();
    edit_->EditWidget()->setFocus();
    if (!known) {
        char text[128];
        std::snprintf(text, sizeof text, "動作モード(%d)のヘルプＩＤがありません。", mode_);
        QMessageBox::warning(this, QString(), qFromCp932(text));
    }
}

int CDbcontCld::DoModal()
{
    // The sink gets text_ itself, so its answer is at once what Text() returns, without the cut to
    // 127 bytes. Any result but 1 counts as cancel.
    if (LineInputSink* sink = g_sink.load()) return sink->Answer(mode_, text_) == 1 ? 1 : 2;
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

void CDbcontCld::onEditChange()
{
    if (!initialised_) return;
    edited_ = true;
    updateOk();
}

void CDbcontCld::updateOk()
{
    if (!initialised_) return;
    ok_->setEnabled(OkEnabled());
}

bool CDbcontCld::OkEnabled() const
{
    return initialised_ && edited_ && !TrimBlanks(edit_->GetWindowText()).empty();
}

void CDbcontCld::accept()
{
    // Covers calls that do not come from the button, which is disabled in this state. The text is
    // stored untrimmed, and before the base call ends the dialog.
    if (!OkEnabled()) return;
    text_ = edit_->GetWindowText();
    QDialog::accept();
}

void CDbcontCld::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        // F1 is used up even when the mode has no help context.
        if (const unsigned context = HelpContext()) FrameHelp(context);
        return;
    }
    QDialog::keyPressEvent(event);
}
