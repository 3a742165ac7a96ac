#include "childdlg/DlgCommon.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QRadioButton>
#include <algorithm>
#include <string>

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
