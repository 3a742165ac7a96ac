// The message box as the headless layers reach it. The program's own message
// box (CMsgDlg) implements CMessagePort and installs itself at start-up;
// tests install a sink that records what would have been shown. Without one
// installed, messages are dropped.
//
// Texts are CP932, as everywhere in the system. Kinds are the message box's:
// 0 exclamation ("お知らせ"), 1 question ("お問い合わせ"), 2 information
// ("お知らせ").
#pragma once
#include <cstdint>

enum MessageKind : int32_t {
    kMessageExclamation = 0,
    kMessageQuestion = 1,
    kMessageInformation = 2,
};

// The one-button caption of the online services' messages.
extern const char kMessageButtonConfirm[];  // "確認(&X)"

class CMessagePort {
public:
    virtual ~CMessagePort() = default;
    // One message with one button; the message box's result (2).
    virtual int32_t ShowMessage1(int32_t kind, const char* text, const char* button) = 0;
};

// Not owned; null removes it. Set once at start-up, on the UI thread.
void SetMessagePort(CMessagePort* port);
CMessagePort* GetMessagePort();

// Shows text through the installed port; 2, also when none is installed.
int32_t PortShowMessage1(int32_t kind, const char* text, const char* button);
