// Precompiled for the test programs and test support built on Qt Widgets.
// QtTest's own headers, not its umbrella header: that one would pull in
// QtNetwork for programs that do not link it.
#include "test_std.h"
#include "qt_widgets.h"
#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
