// The editor's section PLENAR_EDIT of "俳句集.ini": the options of the first
// layout, the model's settings for a new collection (faces, colours, page
// numbers, margins, the positions of the first layout) and the paste
// folder. They are read when the main window is built and written back, key
// by key in a fixed order, when it is destroyed; the model's values are
// written as they are then, so a collection file that was opened leaves its
// settings as the next defaults.
#pragma once
#include <string>

class CPlenarData;
class CPrivateProfile;

// The options of the first layout from "work.csv".
struct ImportOptions {
    int perPage = 10;    // haiku per page, 1-10 (PAGE_HAIKU_SU)
    int authors = 1;     // author names on the pages (PAGE_SAKUSYA)
    int preface = 1;     // INIT_JYOBUN
    int contents = 1;    // INIT_MOKUJI
    int afterword = 1;   // INIT_ATOGAKI
};

struct EditorSettings {
    ImportOptions import;
    std::string pasteFolder;  // PASTE_DIR
};

// Reads the section into *settings and the model. A stored haiku count
// outside 1-10 reads as 10: the first layout needs at least one haiku a
// page. The paste folder defaults to "俳句集/" under the model's start
// folder.
void ReadEditorSettings(const CPrivateProfile& profile, CPlenarData& model,
                        EditorSettings* settings);
// Writes CSV_FILENAME and PLD_FILENAME, the options, the model's settings
// and the paste folder, in that order.
void WriteEditorSettings(const CPrivateProfile& profile, const CPlenarData& model,
                         const EditorSettings& settings, const std::string& csvPath,
                         const std::string& pldPath);
