#include "childdlg/DlgCommon.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QRadioButton>
#include <algorithm>
#include <string>

#include "base/color/SpreadList.h"
#include "base/core/DateTime.h"
#include "data/NotebookList.h"
#include "data/Settings.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"

namespace {

QIcon& iconStore()
{
    static QIcon icon;
    return icon;
}

}  // namespace

void SetApplicationIcon(const QIcon& icon) { iconStore() = icon; }

const QIcon& ApplicationIcon() { return iconStore(); }

QString DialogCaption(const char* name)
{
    std::string caption = GetSettingText(kSetTitle);
    caption += " - ";
    caption += name ? name : "";
    return qFromCp932(caption);
}

QFont DialogFont() { return DialogFont("ＭＳ Ｐゴシック", kDialogPoints); }

QFont DialogFont(const char* face, int points)
{
    QFont font(textqt::resolveFace(std::string_view(face ? face : "")).family);
    font.setPointSize(points);
    return font;
}

std::string NotebookNameRefusal(const char* subject, const std::string& name)
{
    const int32_t bad = FindBadNotebookNameChar(name.c_str());
    if (bad == 0) return std::string();
    // '#' stands for "#!": no other rule refuses it.
    const std::string refused = bad == '#' ? std::string("#!") : std::string(1, static_cast<char>(bad));
    std::string text = subject ? subject : "";
    text += "に [" + refused + "] の文字は使用できません。\n別の名称で再入力して下さい。";
    return text;
}

std::string WidestEraDate(const std::function<int(const QString&)>& width)
{
    char digit = '0';
    for (char d = '1'; d <= '9'; ++d)
        if (width(QString(QChar(d))) > width(QString(QChar(digit)))) digit = d;
    const std::string two(2, digit);
    // A date's year is formatted "%2d", its month and day "%02d".
    const std::string rest = two + "年" + two + "月" + two + "日";
    std::string widest;
    int widestWidth = -1;
    for (int era = 0; era <= GetLastEraIndex(); ++era) {
        std::string text = CDateTime::GetEraName(era);
        text += rest;
        const int w = width(qFromCp932(text));
        if (w > widestWidth) {
            widest = std::move(text);
            widestWidth = w;
        }
    }
    return widest;
}

void FitDateColumn(CSpreadList* grid, int column)
{
    if (!grid) return;
    constexpr int kListDateWidth = 180;
    constexpr int kMainListDateColumn = 4;
    const QFontMetrics metrics(grid->font());
    const std::string widest =
        WidestEraDate([&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
    for (const int width : {kListDateWidth, static_cast<int>(DefaultListColumnWidth(kMainListDateColumn))})
        if (grid->FitDefaultColumn(column, width, widest.c_str())) return;
}

int RadioPairValue(const QRadioButton* first, const QRadioButton* second)
{
    if (first && first->isChecked()) return 0;
    if (second && second->isChecked()) return 1;
    return -1;
}

void SetRadioPair(QButtonGroup* group, QRadioButton* first, QRadioButton* second, int value)
{
    if (group) group->setExclusive(false);
    if (first) first->setChecked(value == 0);
    if (second) second->setChecked(value == 1);
    if (group) group->setExclusive(true);
}

void CheckGroupButton(QButtonGroup* group, int id)
{
    if (QAbstractButton* b = group->button(id)) {
        b->setChecked(true);
        return;
    }
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}
