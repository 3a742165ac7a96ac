/*
 * Puts CMsgDlg boxes behind three process-wide hooks of the lower layers and can restore the
 * earlier hooks. Each handler first checks its thread, since widgets may only be used on the
 * application's thread.
 */
#include "childdlg/MsgPorts.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <string>

#include "base/core/MemPool.h"
#include "childdlg/msgdlg.h"
#include "data/MessagePort.h"
#include "platform/ui/port/UiPort.h"

namespace {

// Also false when no application object exists, so no box is tried then.
bool onUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

class MsgQuestion final : public uiport::Question {
public:
    bool askOkCancel(uiport::WindowHandle owner, const std::string& /*caption*/,
                     const std::string& text) override
    {
        if (!onUiThread()) return false;
        CMsgDlg box(static_cast<QWidget*>(owner));
        return box.ShowMessage2(kMsgQuestion, "OK", "キャンセル", text.c_str()) == 1;
    }
};

void showMemoryNotice(const char* text, const char* /*caption*/)
{
    if (onUiThread()) {
        CMsgDlg box;
        box.ShowMessage1(kMsgExclamation, "確認(&X)", text);
        return;
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The box opens after this call has returned, when the caller's buffer may be gone, so the
    // text is copied; null becomes an empty text.
    const std::string copy = text ? text : "";
    QMetaObject::invokeMethod(app, [copy] {
        CMsgDlg box;
        box.ShowMessage1(kMsgExclamation, "確認(&X)", copy.c_str());
    }, Qt::QueuedConnection);
}

// The message box as the online services reach it.
class MsgDlgPort final : public CMessagePort {
public:
    int32_t ShowMessage1(int32_t kind, const char* text, const char* button) override
    {
        // Off the user-interface thread the caller gets 2 at once, without a box.
        if (!onUiThread()) return 2;
        CMsgDlg box;
        return box.ShowMessage1(kind, button, text);
    }
};

MsgQuestion g_question;
MsgDlgPort g_port;
CMessagePort* g_previousPort = nullptr;
uiport::Question* g_previousQuestion = nullptr;
MemReporter g_previousReporter = nullptr;
bool g_installed = false;

}  // namespace

void InstallMsgDlgPorts()
{
    // A second install would save our own handlers as the previous ones, and removal would then
    // put them back.
    if (g_installed) return;
    g_installed = true;
    g_previousQuestion = uiport::ports().question.exchange(&g_question);
    g_previousReporter = MemSetReporter(&showMemoryNotice);
    g_previousPort = GetMessagePort();
    SetMessagePort(&g_port);
}

void RemoveMsgDlgPorts()
{
    if (!g_installed) return;
    g_installed = false;
    uiport::ports().question.store(g_previousQuestion);
    MemSetReporter(g_previousReporter);
    SetMessagePort(g_previousPort);
}
