// Start-up repair of folder swaps that a crash cut between their two
// renames: a restore that had moved the data folder aside, and a save, undo
// or import that had moved a notebook folder aside. Run before the data
// folder is read; each repair is told in a message.
#pragma once

class CMsgDlg;

// false when a folder could not be given its name back (the message names
// where its data lies): the start must end, since going on would make a
// new folder in its place.
bool RecoverInterruptedSwaps(CMsgDlg& msg);
