// The program icon of Plenar_V (an open book of vertical columns, drawn
// here at every size a window manager asks for) and its About box, which
// the window's menu opens ("Plenar_V のﾊﾞｰｼﾞｮﾝ情報(&A)...").
#pragma once
#include <QDialog>
#include <QIcon>

// The icon, made once per run.
const QIcon& PlenarVIcon();

// The text of the window menu's About item.
inline constexpr const char kAboutMenuText[] = "Plenar_V のﾊﾞｰｼﾞｮﾝ情報(&A)...";

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent);
};
