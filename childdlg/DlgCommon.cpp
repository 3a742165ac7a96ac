/*
 * Supplies dialogs with their icon, caption and font, and with helpers for column widths and radio
 * buttons. For a column, WidestEraDate or WidestDigits builds a sample text by measuring through a
 * callback, and fitFromDefaults offers that text to the grid. The icon is the only state kept here
 * between calls; SetApplicationIcon has to run before a dialog reads it, or the dialog gets a null
 * icon.
 */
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
    // Built on the first call instead of at program start, so no QIcon is constructed during
    // static initialisation.
    static QIcon icon;
    return icon;
}

}  // namespace

void SetApplicationIcon(const QIcon& icon) { iconStore() = icon; }

// Refers to the stored icon itself, so a reference kept by a caller shows a later
// SetApplicationIcon too.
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

// Digits can differ in width in a proportional font, so all ten are measured. If 4 is the widest,
// three digits with the suffix "年" give "444年"; on equal widths the lower digit stays.
std::string WidestDigits(const std::function<int(const QString&)>& width, int digits, const char* suffix)
{
    char digit = '0';
    int digitWidth = width(QString(QChar(digit)));
    for (char d = '1'; d <= '9'; ++d) {
        const int w = width(QString(QChar(d)));
        if (w > digitWidth) {
            digit = d;
            digitWidth = w;
        }
    }
    // A negative count is raised to 0, as the cast to size_t would turn it into a huge length.
    std::string text(static_cast<size_t>(std::max(0, digits)), digit);
    text += suffix ? suffix : "";
    return text;
}

int DecimalDigits(long long count)
{
    int digits = 1;
    // For 1234 the loop passes 1234, 123 and 12 and stops at 1, giving 4. Zero and negative counts
    // never enter it and give 1.
    for (long long n = count; n >= 10; n /= 10) ++digits;
    return digits;
}

std::string WidestEraDate(const std::function<int(const QString&)>& width)
{
    // A date's year is formatted "%2d", its month and day "%02d".
    const std::string rest = WidestDigits(width, 2, "年") + WidestDigits(width, 2, "月") + WidestDigits(width, 2, "日");
    std::string widest;
    // Starts below any real width so that the first era is taken even if it measures 0.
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

namespace {

// Fits a column standing at the lists' own default or at the main list's
// stored default (or at a fit from either) to show text whole.
void fitFromDefaults(CSpreadList* grid, int column, int listDefault, int mainListColumn, const std::string& text)
{
    // The loop stops at the first default the grid accepts, so the column is not fitted a second
    // time from the other one.
    for (const int width : {listDefault, static_cast<int>(DefaultListColumnWidth(mainListColumn))})
        if (grid->FitDefaultColumn(column, width, text.c_str())) return;
}

// The returned function refers to metrics without copying it, so the metrics must outlive it; the
// callers below keep theirs in a local variable.
std::function<int(const QString&)> advanceIn(const QFontMetrics& metrics)
{
    return [&metrics](const QString& text) { return metrics.horizontalAdvance(text); };
}

}  // namespace

void FitDateColumn(CSpreadList* grid, int column)
{
    if (!grid) return;
    constexpr int kListDateWidth = 180;
    // Names the main list's column whose stored default is looked up, not the column of grid being
    // fitted.
    constexpr int kMainListDateColumn = 4;
    const QFontMetrics metrics(grid->font());
    fitFromDefaults(grid, column, kListDateWidth, kMainListDateColumn, WidestEraDate(advanceIn(metrics)));
}

void FitNumberColumn(CSpreadList* grid, int column, long long count, const char* suffix)
{
    if (!grid) return;
    constexpr int kListNumberWidth = 60;
    constexpr int kMainListNumberColumn = 0;
    const QFontMetrics metrics(grid->font());
    fitFromDefaults(grid, column, kListNumberWidth, kMainListNumberColumn,
                    WidestDigits(advanceIn(metrics), DecimalDigits(count), suffix));
}

// Null buttons count as unchecked, and the first button wins if both are checked.
int RadioPairValue(const QRadioButton* first, const QRadioButton* second)
{
    if (first && first->isChecked()) return 0;
    if (second && second->isChecked()) return 1;
    return -1;
}

void SetRadioPair(QButtonGroup* group, QRadioButton* first, QRadioButton* second, int value)
{
    // An exclusive group does not let its checked button be unchecked, so the rule is lifted while
    // both states are set. Both must be set explicitly, since checking one does not clear the
    // other meanwhile.
    if (group) group->setExclusive(false);
    if (first) first->setChecked(value == 0);
    if (second) second->setChecked(value == 1);
    if (group) group->setExclusive(true);
}

void CheckGroupButton(QButtonGroup* group, int id)
{
    // Group must not be null here. When the id exists, the exclusive group itself clears the
    // button checked before.
    if (QAbstractButton* b = group->button(id)) {
        b->setChecked(true);
        return;
    }
    group->setExclusive(false);
    for (QAbstractButton* b : group->buttons()) b->setChecked(false);
    group->setExclusive(true);
}
