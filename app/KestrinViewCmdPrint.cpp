// Commands of the main view: printing the selected haiku.
#include "app/Commands.h"
#include "app/KestrinView.h"
#include "app/ListDlg.h"
#include "app/MainFrm.h"
#include "base/core/BitSet.h"
#include "childdlg/PrinterDlg.h"

bool CKestrinView::PrintCommand(int id, bool run)
{
    if (id != ID_PRINT) return false;
    if (run) OnPrintHaiku();
    return true;
}

// The print dialog over the table rows of the selected list rows, a
// revision chain's haiku only where they are selected themselves. The
// column layout is stored first: the printed items follow the list's
// column order.
void CKestrinView::OnPrintHaiku()
{
    CBitSet rows;
    if (GetSelectedRecords(&rows, false) == 0) return;
    SaveColumnLayout();
    CPrinterDlg dlg(frame_);
    dlg.Run(&rows);
}
