// The message interfaces of the lower layers, answered by CMsgDlg:
//   - uiport::Question (the OK/Cancel question of the folder helpers):
//     a question box with "OK" and "キャンセル";
//   - the memory pool's reporter (MemSetReporter): a notice box with
//     "確認(&X)".
// A call from a worker thread is handed to the user-interface thread: the
// memory notice is queued (the worker goes on), the question is answered
// Cancel (a worker cannot wait for the user).
#pragma once

// Installs both (process-wide). Call after the QApplication exists.
void InstallMsgDlgPorts();
// Puts the previous question port and reporter back (for tests).
void RemoveMsgDlgPorts();
