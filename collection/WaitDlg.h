// The wait window of the collection programs: "処理中" with the text
// "しばらくお待ち下さい．．．", shown without an owner while the model undoes,
// imports, saves or loads, and while the viewer closes. It is painted once
// when shown; no events are handled while it stands.
#pragma once
#include <QDialog>

class CWaitDlg : public QDialog {
    Q_OBJECT
public:
    CWaitDlg();
    // Shows the window and paints it at once.
    void ShowNow();
};
