// The message interfaces of the lower layers, answered by CMsgDlg:
//   - uiport::Question (the OK/Cancel question of the folder helpers):
//     a question box with "OK" and "キャンセル";
//   - the memory pool's reporter (MemSetReporter): a notice box with
//     "確認(&X)";
//   - the message port of the online services (data/MessagePort.h): a
//     one-button box of the kind and caption given.
// A call from a worker thread is handed to the user-interface thread: the
// memory notice is queued (the worker goes on), the question is answered
// Cancel (a worker cannot wait for the user), the port's message is dropped.
#pragma once

// Installs all three (process-wide). Call after the QApplication exists.
void InstallMsgDlgPorts();
// Puts the previous ones back (for tests).
void RemoveMsgDlgPorts();
