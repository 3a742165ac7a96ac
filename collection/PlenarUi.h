// What the collection model needs of a window: its message box and the
// wait window shown while a long operation runs. The collection programs
// implement it with CMessageBoxDlg and the "処理中" window; tests use a sink
// that records the messages.
#pragma once
#include <string>

// Flags of a message, as the system message box takes them.
enum PlenarMessageFlags : int {
    kMbOk = 0x000,             // one button "閉じる"
    kMbYesNo = 0x004,          // "はい(&Y)" and "いいえ(&N)"
    kMbIconQuestion = 0x020,
    kMbIconWarning = 0x030,
    kMbDefaultSecond = 0x100,  // "いいえ" is the default button
};

// The three combinations the programs use.
constexpr int kMbWarnClose = kMbIconWarning | kMbOk;                          // 48
constexpr int kMbAskDefaultNo = kMbIconQuestion | kMbYesNo | kMbDefaultSecond;  // 292
constexpr int kMbWarnAskDefaultNo = kMbIconWarning | kMbYesNo | kMbDefaultSecond;  // 308

// Results of Show.
constexpr int kMbResultYes = 1;  // "はい" or "閉じる"
constexpr int kMbResultNo = 2;   // "いいえ" or Esc

class PlenarUi {
public:
    virtual ~PlenarUi() = default;
    // Shows a message (CP932 text) and returns kMbResultYes or kMbResultNo.
    virtual int Show(const std::string& text, int flags) = 0;
    // The wait window: shown before a long operation, removed after it.
    // Nothing else may run in between.
    virtual void BeginWait() {}
    virtual void EndWait() {}
};

// Shows the wait window for the life of the object.
class PlenarWait {
public:
    explicit PlenarWait(PlenarUi* ui) : ui_(ui)
    {
        if (ui_) ui_->BeginWait();
    }
    ~PlenarWait()
    {
        if (ui_) ui_->EndWait();
    }
    PlenarWait(const PlenarWait&) = delete;
    PlenarWait& operator=(const PlenarWait&) = delete;

private:
    PlenarUi* ui_;
};
