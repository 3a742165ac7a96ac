// The program icons of Plenar_E and Plenar_V (an open book of vertical
// columns; the editor's book has a writing brush over it), drawn here at
// every size a window manager asks for, and the About box both programs
// open from their window menu ("Plenar_E のﾊﾞｰｼﾞｮﾝ情報(&A)...").
#pragma once
#include <QDialog>
#include <QIcon>

enum class PlenarProgram { Editor, Viewer };

// The program's icon, made once per run.
const QIcon& PlenarIcon(PlenarProgram program);

// The text of the window menu's About item (CP932).
const char* AboutMenuText(PlenarProgram program);


class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    CAboutDlg(PlenarProgram program, QWidget* parent);
};
