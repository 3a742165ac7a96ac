// Qt's own texts in Japanese: the buttons, labels and messages that Qt draws
// itself (file dialogs, the folder picker, standard buttons, context menus
// of edits) come from Qt's Japanese catalogue, whatever the session's
// locale, since the programs speak Japanese throughout.
#pragma once

namespace ui {

// Installs "qtbase_ja" from Qt's translations folder on the application
// (once; later calls do nothing) with the few texts of Qt's file dialogs it
// lacks, and widens the side pane of those dialogs to its Japanese entries. false when the catalogue is not there:
// Qt's texts then stay in English.
bool InstallQtTranslation();

}  // namespace ui
