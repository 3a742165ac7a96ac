#include "platform/ui/QtTranslation.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>

namespace ui {

namespace {

// The size and the date of Qt's file list follow the session's locale
// (English under the C locale); the dialog's views see the list through
// this model, which gives them in the default locale (Japanese).
class JapaneseFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    static constexpr int kSizeColumn = 1;
    static constexpr int kDateColumn = 3;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files && role == Qt::DisplayRole && (index.column() == kSizeColumn || index.column() == kDateColumn)) {
            const QModelIndex source = mapToSource(index);
            if (index.column() == kDateColumn) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
            if (files->isDir(source)) return QString();
            return QLocale().formattedDataSize(files->size(source), 1, QLocale::DataSizeTraditionalFormat);
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// What a file dialog gets when it shows: the list's size and date in
// Japanese, the detail view with its columns as wide as their texts (the
// dialog widened for them, within the screen), and the side pane as wide as
// its widest entry, whose Japanese names are wider than the English ones
// Qt sizes the pane for ("コンピュータ" is cut), up to a third of the
// dialog's splitter.
class FileDialogFitter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
                ShowJapaneseColumns(*dialog);
                WidenSidePane(*dialog);
            }
        return false;
    }

private:
    static void ShowJapaneseColumns(QFileDialog& dialog)
    {
        auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
        auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* files = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
        // A dialog of the platform, or one that has its own model already.
        if (!tree || !files || dialog.proxyModel()) return;
        // The views get new selection models with the proxy: what was
        // chosen or typed before is chosen again.
        QList<QPersistentModelIndex> chosen;
        for (const QModelIndex& i : list->selectionModel()->selectedRows()) chosen << i;
        const QPersistentModelIndex current = list->currentIndex();
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = name ? name->text() : QString();
        auto* proxy = new JapaneseFileColumns(&dialog);
        dialog.setProxyModel(proxy);
        QItemSelectionModel* selection = list->selectionModel();
        for (const QPersistentModelIndex& i : chosen)
            selection->select(proxy->mapFromSource(i), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (current.isValid()) selection->setCurrentIndex(proxy->mapFromSource(current), QItemSelectionModel::NoUpdate);
        if (name) name->setText(typed);

        dialog.setViewMode(QFileDialog::Detail);
        FitColumns(dialog, *tree);
        // The rows of the folder arrive later, read by Qt's file watcher.
        QObject::connect(files, &QFileSystemModel::directoryLoaded, &dialog,
                         [dialog = QPointer<QFileDialog>(&dialog), tree = QPointer<QTreeView>(tree)] {
                             if (dialog && tree) FitColumns(*dialog, *tree);
                         });
    }

    static void FitColumns(QFileDialog& dialog, QTreeView& tree)
    {
        tree.doItemsLayout();
        QHeaderView* header = tree.header();
        int total = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c)) continue;
            // The name keeps its width when it is wider than its texts.
            const int wanted =
                std::max(static_cast<QAbstractItemView&>(tree).sizeHintForColumn(c), header->sectionSizeHint(c));
            if (c != 0 || wanted > header->sectionSize(c)) header->resizeSection(c, wanted);
            total += header->sectionSize(c);
        }
        const int missing = total - tree.viewport()->width();
        if (missing <= 0) return;
        const QScreen* screen = dialog.screen();
        const int room = screen ? screen->availableGeometry().width() : dialog.width() + missing;
        dialog.resize(std::min(room, dialog.width() + missing), dialog.height());
    }

    static void WidenSidePane(QFileDialog& dialog)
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
    // Dates, sizes and the names of file types that Qt formats by the
    // default locale.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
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
        qApp->installEventFilter(new FileDialogFitter(translator));
    return true;
}

}  // namespace ui
