#include "collection/PlenarWidgets.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <climits>
#include <string_view>

#include "platform/fs/Fs.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"

QFont PlenarDialogFont()
{
    static const QString family = textqt::resolveFace(std::string_view("ＭＳ ゴシック")).family;
    QFont font(family);
    font.setPointSize(14);
    return font;
}

void PlaceAt(QWidget* widget, const ui::DialogUnits& du, int left, int top, int width, int height)
{
    widget->setGeometry(du.rect(left, top, width, height));
}

QPushButton* MakeButton(QWidget* parent, const char* text, const ui::DialogUnits& du, int left,
                        int top, int width, int height)
{
    auto* button = new QPushButton(qFromCp932(text), parent);
    button->setAutoDefault(false);
    PlaceAt(button, du, left, top, width, height);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* text, const ui::DialogUnits& du, int left, int top,
                  int width, int height)
{
    auto* label = new QLabel(qFromCp932(text), parent);
    PlaceAt(label, du, left, top, width, height);
    return label;
}

bool ParseDialogInt(const QString& text, int* value)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i] == u'-';
        ++i;
    }
    if (i >= t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') return false;
        v = v * 10 + (c - u'0');
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    *value = static_cast<int>(v);
    return true;
}

std::string ChooseCollectionFile(QWidget* parent, bool* unreadable)
{
    if (unreadable) *unreadable = false;
    std::string folder;
    pfs::currentDir(folder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folder += "俳句集";
    if (!pfs::isDir(folder)) pfs::makeDir(folder);
    std::string nativeFolder;
    pfs::toNative(folder, nativeFolder);
    QFileDialog dialog(parent, qFromCp932("俳句集ファイルの選択"), QString::fromStdString(nativeFolder),
                       QString::fromUtf16(u"俳句集ファイル (*.pld);;全てのファイル (*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QByteArray native = QFile::encodeName(dialog.selectedFiles().front());
    std::string path;
    if (!pfs::fromNative(std::string_view(native.constData(), static_cast<size_t>(native.size())), path)) {
        if (unreadable) *unreadable = true;
        return {};
    }
    return path;
}
