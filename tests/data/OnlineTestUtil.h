// Shared pieces of the online-service tests: a message sink in place of the
// message box, and a program folder with the settings loaded, the HTTP
// client kept on loopback with short time-outs.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "data/MessagePort.h"
#include "data/OnlineSettings.h"
#include "data/Settings.h"
#include "platform/net/H_Http.h"
#include "support/HttpBounds.h"
#include "support/TempDir.h"

namespace onlinetest {

struct Shown {
    int32_t kind;
    std::string text;
    std::string button;
};

class MessageSink : public CMessagePort {
public:
    std::vector<Shown> shown;
    int32_t ShowMessage1(int32_t kind, const char* text, const char* button) override
    {
        shown.push_back({kind, text, button});
        return 2;
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Shown& s : shown) out.push_back(s.text);
        return out;
    }
};

class OnlineTest : public testsupport::TempDirTest {
protected:
    void SetUp() override
    {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(v);
        ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        InitSettings();
        // Never the built-in address of the information service.
        SetSettingText(kSetInfoUrl, "http://127.0.0.1:1/unset");
        SetHttpTransportOptions(testsupport::TransportForLoad());
        SetMessagePort(&sink);
        ResetOnlineSettings();
    }
    void TearDown() override
    {
        ResetOnlineSettings();
        SetMessagePort(nullptr);
        SetHttpTransportOptions(HttpTransportOptions{});
        ASSERT_EQ(chdir(old_), 0);
    }

    MessageSink sink;
    char old_[4096];
};

}  // namespace onlinetest
