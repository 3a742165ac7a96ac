// The folder picker of the backup and the restore: the user chooses a
// folder of the file system (folders only, with a button for a new folder),
// the dialog opening at a folder the caller proposes.
#pragma once

class QWidget;

// title: the text shown above the folder tree (CP932); initialPath: the
// folder to open at, or null (a folder that does not exist leaves the
// dialog at its default). outPath, at least 260 bytes, receives the chosen
// folder's full path (CP932). 1 chosen; 0 cancelled (outPath untouched).
// A folder whose path CP932 cannot hold, or that does not fit outPath, is
// refused with a message and the dialog opens again.
int BrowseForFolder(QWidget* owner, const char* title, const char* initialPath, char* outPath);
