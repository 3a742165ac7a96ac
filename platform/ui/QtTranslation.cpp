#include "platform/ui/QtTranslation.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QListView>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QTranslator>
#include <algorithm>

namespace ui {

namespace {

// The Japanese names in a file dialog's side pane are wider than the English
// ones Qt sizes the pane for ("コンピュータ" is cut): when a file dialog
// shows, the pane gets the width of its widest entry, up to a third of the
// dialog's splitter.
class SidePaneWidener : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) Widen(*dialog);
        return false;
    }

private:
    static void Widen(QFileDialog& dialog)
    {
        auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
        auto* pane = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
        if (!splitter || !pane || splitter->count() != 2 || splitter->widget(0) != pane) return;
        const QList<int> sizes = splitter->sizes();
        const int total = sizes[0] + sizes[1];
        const int wanted = pane->sizeHintForColumn(0) + 2 * pane->frameWidth() +
                           pane->verticalScrollBar()->sizeHint().width();
        const int width = std::min(wanted, total / 3);
        if (width > sizes[0]) splitter->setSizes({width, total - width});
    }
};

// Texts that Qt's file dialogs show and its Japanese catalogue lacks: the
// type of a folder or a drive in the file list.
class MissingQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        if (qstrcmp(source, "Folder") == 0) return QStringLiteral(u"フォルダ");
        if (qstrcmp(source, "Drive") == 0) return QStringLiteral(u"ドライブ");
        return {};
    }
    bool isEmpty() const override { return false; }
};

}  // namespace

bool InstallQtTranslation()
{
    // Owned by the application, so it goes with it.
    static QPointer<QTranslator> installed;
    if (installed) return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    // Qt asks the translator installed last first: the catalogue, then the
    // texts it lacks.
    auto* missing = new MissingQtTexts(translator);
    QCoreApplication::installTranslator(missing);
    if (!QCoreApplication::installTranslator(translator)) {
        QCoreApplication::removeTranslator(missing);
        delete translator;
        return false;
    }
    installed = translator;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        qApp->installEventFilter(new SidePaneWidener(translator));
    return true;
}

}  // namespace ui
