#include "platform/ui/QtTranslation.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHash>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>

namespace ui {

namespace {

// The suffix of the own exchange format's files.
QString& OwnFormatSuffix()
{
    static QString suffix = QStringLiteral("kt");
    return suffix;
}

// The programs' name of a kind of file they read and write themselves, by
// its suffix (any letter case); empty for other files.
QString OwnKindName(const QString& suffix)
{
    if (suffix.compare(QLatin1String("pld"), Qt::CaseInsensitive) == 0) return QStringLiteral(u"俳句集ファイル");
    if (suffix.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 ||
        suffix.compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0)
        return QStringLiteral(u"テキスト形式");
    if (!OwnFormatSuffix().isEmpty() && suffix.compare(OwnFormatSuffix(), Qt::CaseInsensitive) == 0)
        return QStringLiteral(u"Kestrin形式");
    return {};
}

// One filter of a file dialog: the description the dialog shows and the
// patterns it filters by ("テキスト形式(*.csv,*.txt) (*.csv *.txt)" gives
// "テキスト形式" and *.csv, *.txt).
struct NamedFilter {
    QString description;
    QList<QRegularExpression> patterns;
};

QList<NamedFilter> ReadNameFilters(const QStringList& filters)
{
    static const QRegularExpression patternsAtEnd(QStringLiteral(R"(\(([^()]*)\)\s*$)"));
    static const QRegularExpression bracketed(QStringLiteral(R"(\([^()]*\)|（[^（）]*）)"));
    QList<NamedFilter> out;
    for (const QString& filter : filters) {
        const QRegularExpressionMatch m = patternsAtEnd.match(filter);
        const QString globs = m.hasMatch() ? m.captured(1) : filter;
        NamedFilter named;
        named.description = QString(filter).remove(bracketed).trimmed();
        for (const QString& glob : globs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // "*" and "*.*" take every file and name no kind of their own.
            if (glob.count(QLatin1Char('*')) + glob.count(QLatin1Char('.')) == glob.size()) continue;
            named.patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(glob),
                                                 QRegularExpression::CaseInsensitiveOption);
        }
        if (!named.description.isEmpty() && !named.patterns.isEmpty()) out << named;
    }
    return out;
}

// The size and the date of Qt's file list follow the session's locale
// (English under the C locale); the dialog's views see the list through
// this model, which gives them in the default locale (Japanese). A file of
// the programs' own kinds is typed as the dialog's first filter that takes
// it names it ("文章のファイル" for a .txt where that filter is offered),
// and by the programs' own name of its kind where no filter of the dialog
// takes it (a .pld is a "俳句集ファイル" under "*", not what the system's
// type table calls it), alike in every dialog of the programs.
class JapaneseFileColumns : public QIdentityProxyModel {
public:
    explicit JapaneseFileColumns(QFileDialog* dialog) : QIdentityProxyModel(dialog), dialog_(dialog) {}
    static constexpr int kSizeColumn = 1;
    static constexpr int kTypeColumn = 2;
    static constexpr int kDateColumn = 3;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files && role == Qt::DisplayRole) {
            const QModelIndex source = mapToSource(index);
            switch (index.column()) {
            case kSizeColumn:
                if (files->isDir(source)) return QString();
                return QLocale().formattedDataSize(files->size(source), 1, QLocale::DataSizeTraditionalFormat);
            case kDateColumn: return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
            case kTypeColumn:
                if (!files->isDir(source)) {
                    const QString name = files->fileName(source.siblingAtColumn(0));
                    if (const QString own = TypeOfOwnKind(name); !own.isEmpty()) return own;
                }
                break;
            default: break;
            }
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    QString TypeOfOwnKind(const QString& name) const
    {
        const int dot = int(name.lastIndexOf(QLatin1Char('.')));
        if (dot < 0) return {};
        const QString own = OwnKindName(name.mid(dot + 1));
        if (own.isEmpty() || !dialog_) return own;
        const QStringList filters = dialog_->nameFilters();
        if (filters != filterTexts_) {
            filterTexts_ = filters;
            filters_ = ReadNameFilters(filters);
        }
        for (const NamedFilter& f : filters_)
            for (const QRegularExpression& pattern : f.patterns)
                if (pattern.match(name).hasMatch()) return f.description;
        return own;
    }

    QPointer<QFileDialog> dialog_;
    mutable QStringList filterTexts_;
    mutable QList<NamedFilter> filters_;
};

// Keeps the detail view of a file dialog as wide as its texts in every
// folder the dialog shows (the dialog widened for them, within the screen).
// The file list sorts its rows again (layoutChanged) whenever the dialog
// goes to a folder, read before or not, whenever a batch of a folder's
// rows arrives from Qt's file watcher and whenever the filter changes which
// rows show; a folder made with the dialog's button comes as a new row
// without sorting, and a file changed on disk as new texts of its row,
// which the watcher's listing of the folder then reports loaded. The
// columns are fitted on each of these, once for each turn of the event
// loop. A column the writer resized by hand is never made narrower than he
// left it.
class ColumnFitter : public QObject {
public:
    ColumnFitter(QFileDialog& dialog, QTreeView& tree, QFileSystemModel& files)
        : QObject(&dialog), dialog_(&dialog), tree_(&tree)
    {
        QAbstractItemModel* rows = tree.model();
        connect(rows, &QAbstractItemModel::rowsInserted, this, &ColumnFitter::FitSoon);
        connect(rows, &QAbstractItemModel::layoutChanged, this, &ColumnFitter::FitSoon);
        connect(&files, &QFileSystemModel::directoryLoaded, this, &ColumnFitter::FitSoon);
        connect(tree.header(), &QHeaderView::sectionResized, this, [this](int column, int old, int size) {
            if (fitting_ || old <= 0 || size <= 0) return;
            // The header stretches its last section to the view by itself.
            QHeaderView* header = tree_ ? tree_->header() : nullptr;
            if (header && header->stretchLastSection() && header->visualIndex(column) == LastShownSection(*header))
                return;
            byHand_[column] = size;
        });
    }

    void Fit()
    {
        if (!dialog_ || !tree_) return;
        fitting_ = true;
        QTreeView& tree = *tree_;
        tree.doItemsLayout();
        QHeaderView* header = tree.header();
        int total = 0;
        for (int c = 0; c < header->count(); ++c) {
            if (header->isSectionHidden(c)) continue;
            int wanted = std::max(static_cast<QAbstractItemView&>(tree).sizeHintForColumn(c), header->sectionSizeHint(c));
            // The name keeps its width when it is wider than its texts.
            if (c == 0) wanted = std::max(wanted, header->sectionSize(c));
            if (const auto hand = byHand_.constFind(c); hand != byHand_.constEnd()) wanted = std::max(wanted, *hand);
            if (wanted != header->sectionSize(c)) header->resizeSection(c, wanted);
            total += header->sectionSize(c);
        }
        fitting_ = false;
        const int missing = total - ViewportWidthForRows(tree);
        if (missing <= 0) return;
        QFileDialog& dialog = *dialog_;
        const QScreen* screen = dialog.screen();
        const int room = screen ? screen->availableGeometry().width() : dialog.width() + missing;
        if (dialog.width() < room) dialog.resize(std::min(room, dialog.width() + missing), dialog.height());
    }

private:
    void FitSoon()
    {
        if (queued_) return;
        queued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                queued_ = false;
                Fit();
            },
            Qt::QueuedConnection);
    }

    // The width the view's rows will have: Qt shows the vertical scroll bar
    // that new rows need a turn of the event loop after they came, which
    // takes its width from the viewport; such a bar is counted before it
    // shows.
    static int ViewportWidthForRows(QTreeView& tree)
    {
        int width = tree.viewport()->width();
        const QScrollBar* bar = tree.verticalScrollBar();
        if (bar->maximum() > bar->minimum() && !bar->isVisibleTo(&tree)) width -= bar->sizeHint().width();
        return width;
    }

    static int LastShownSection(const QHeaderView& header)
    {
        for (int v = header.count() - 1; v >= 0; --v)
            if (!header.isSectionHidden(header.logicalIndex(v))) return v;
        return -1;
    }

    QPointer<QFileDialog> dialog_;
    QPointer<QTreeView> tree_;
    QHash<int, int> byHand_;
    bool fitting_ = false;
    bool queued_ = false;
};

// What a file dialog gets when it shows: the list's size, type and date in
// Japanese, the detail view with its columns as wide as their texts in
// every folder, and the side pane as wide as its widest entry, whose
// Japanese names are wider than the English ones Qt sizes the pane for
// ("コンピュータ" is cut), up to a third of the dialog's splitter.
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
        (new ColumnFitter(dialog, *tree, *files))->Fit();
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

void SetOwnFormatSuffix(const QString& suffix) { OwnFormatSuffix() = suffix; }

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
