// The Qt implementations of the user-interface ports
// (platform/ui/port/UiPort.h), and InstallQtUiPorts, which a program calls
// once after it has made its QApplication:
//
//   QApplication app(argc, argv);
//   ui::InstallQtUiPorts();
//
//   QtTickSourceFactory  one QTimer per tick source (so every multi-slot
//                        timer ticks on its own)
//   QtWaitPump           a local event loop with a timer; the top-level
//                        windows are disabled meanwhile, so the interface
//                        keeps painting but takes no input
//   QtDesktopOpener      QDesktopServices: a local path as a file URL, an
//                        http/https address as it is (one argument, no shell)
//   QtQuestion           a QMessageBox with OK and Cancel and the question icon
//   QtProgressWindow     platform/ui/ProgressDialog.h
//
// Everything here runs on the user-interface thread; called from another
// thread, the tick source refuses to start, the wait pump polls without a
// user interface and the question answers Cancel.
#pragma once
#include "platform/ui/port/UiPort.h"

namespace ui {

class QtTickSourceFactory final : public uiport::TickSourceFactory {
public:
    std::unique_ptr<uiport::TickSource> create() override;
};

class QtWaitPump final : public uiport::WaitPump {
public:
    void wait(uiport::WindowHandle owner, int intervalMs, const std::function<bool()>& poll) override;
};

class QtDesktopOpener final : public uiport::DesktopOpener {
public:
    bool openPath(const std::string& cp932Path) override;
    bool openUrl(const std::string& url) override;
};

class QtQuestion final : public uiport::Question {
public:
    bool askOkCancel(uiport::WindowHandle owner, const std::string& caption,
                     const std::string& text) override;
};

// Installs every Qt port into uiport::ports() (process-wide; the objects
// live until the process ends). Calling it again changes nothing.
void InstallQtUiPorts();
// Removes them again (for tests).
void RemoveQtUiPorts();

}  // namespace ui
