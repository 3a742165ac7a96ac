// Pieces of the mail-dialog suites: a program folder with the settings
// loaded, every message recorded and answered by script (also those of the
// online services' port), and the information service on loopback giving
// the mail settings, with the HTTP client on short time-outs.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "app/AppTestSupport.h"
#include "childdlg/MsgPorts.h"
#include "data/OnlineSettings.h"
#include "data/Settings.h"
#include "platform/net/H_Http.h"
#include "support/HttpBounds.h"
#include "support/TestHttpServer.h"
#include "support/qt/GuiTestBase.h"

namespace maildlgtest {

// The information service's text with the mail settings; cgi is the mail
// service's address.
inline std::string MailSettingsText(const std::string& cgi, const std::string& notice = "")
{
    std::string text = "<html><body>\n*VMailMode=1\n*VMailCgi=" + cgi +
                       "\n*VMailCgiArg=mode=**s_mode**&sub=**s_sub**&from=**s_from**&to=**s_to**&body=**s_body**\n"
                       "*VMailDomain=@example.jp,@docomo.ne.jp\n"
                       "*VMailTargetMsg=送信できるのは次のドメインだけです。\\n@example.jp と @docomo.ne.jp\n"
                       "*VMailTargetSyousaiMsg=詳しい説明\n";
    if (!notice.empty()) text += "*VMailMsgSt\n" + notice + "*VMailMsgEd\n";
    return text + "</body></html>\n";
}

// Runs act on the modal dialog of type T as soon as it is up (call it just
// before the call that opens the dialog); a dialog still open afterwards is
// cancelled.
template <class T>
void WhenModal(const std::function<void(T*)>& act)
{
    QTimer::singleShot(0, [act] {
        T* dlg = dynamic_cast<T*>(QApplication::activeModalWidget());
        EXPECT_NE(dlg, nullptr) << "the expected dialog is not open";
        if (!dlg) return;
        act(dlg);
        if (dlg->isVisible()) dlg->reject();
    });
}

class MailDlgTest : public testsupport::GuiTestBase {
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        folder = std::make_unique<apptest::ProgramFolder>();
        InstallMsgDlgPorts();
        info = std::make_unique<testsupport::TestHttpServer>([this](testsupport::TestHttpExchange& x) {
            if (x.request().target == "/info") x.reply(200, settingsText);
            else x.reply(404, "");
        });
        settingsText = MailSettingsText("http://127.0.0.1:1/mail.cgi");
        SetSettingText(kSetInfoUrl, info->url("/info").c_str());
        SetHttpTransportOptions(testsupport::TransportForLoad());
        ResetOnlineSettings();
    }
    void TearDown() override
    {
        ResetOnlineSettings();
        SetHttpTransportOptions(HttpTransportOptions{});
        info.reset();
        RemoveMsgDlgPorts();
        folder.reset();
    }

    template <class T>
    static void WhenModal(const std::function<void(T*)>& act)
    {
        maildlgtest::WhenModal<T>(act);
    }

    std::string Last() const { return sink.seen.empty() ? "" : sink.seen.back().text; }

    std::unique_ptr<apptest::ProgramFolder> folder;
    std::unique_ptr<testsupport::TestHttpServer> info;
    std::string settingsText;
    apptest::ScriptedSink sink;
};

}  // namespace maildlgtest
