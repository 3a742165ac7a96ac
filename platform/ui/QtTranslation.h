// Qt's own texts in Japanese: the buttons, labels and messages that Qt draws
// itself (file dialogs, the folder picker, standard buttons, context menus
// of edits) come from Qt's Japanese catalogue, and the dates and sizes it
// formats follow the Japanese locale, whatever the session's locale, since
// the programs speak Japanese throughout.
#pragma once

class QString;

namespace ui {

// Makes Japanese the default locale (the dates, sizes and names of file
// types Qt formats), installs "qtbase_ja" from Qt's translations folder on
// the application (once; later calls do nothing) with the few texts of Qt's
// file dialogs it lacks, and fits those dialogs to their Japanese texts:
// the file list's sizes and dates in Japanese, the detail view with columns
// as wide as their texts in every folder, the side pane as wide as its
// entries. false when the catalogue is not there: Qt's texts then stay in
// English.
bool InstallQtTranslation();

// The suffix of the own exchange format's files, without the dot ("kt"
// unless set; empty: none). In the file list of a dialog a file of the
// programs' own kinds (not a folder) is typed as the dialog's first filter
// that takes it names it, without the filter's "(…)" part, and where no
// filter takes it by the programs' name of its kind: "Kestrin形式" for the
// own format, "俳句集ファイル" for a .pld, "テキスト形式" for a .csv or a
// .txt. Other files keep the system's names of their types.
void SetOwnFormatSuffix(const QString& suffix);

}  // namespace ui
