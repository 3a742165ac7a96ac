// The editor's questions asked through its real dialogs.
#pragma once
#include "editor/EditorPrompts.h"

// Implements the EditorPrompts interface, so code that asks through the interface gets real
// windows. The object keeps nothing between questions except the message pointer, and each answer
// travels through the caller's pointers and the return value.
class PlenarUi;

class QtEditorPrompts : public EditorPrompts {
public:
    // ui shows the dialogs' own messages.
    explicit QtEditorPrompts(PlenarUi* ui = nullptr) : ui_(ui) {}
    void SetUi(PlenarUi* ui) { ui_ = ui; }

    std::string OpenCollection(QWidget* parent, bool* unreadable) override;
    bool SaveCollection(QWidget* parent, const std::string& defaultPath,
                        std::string* path) override;
    bool NewCollection(QWidget* parent, ImportOptions* options) override;
    bool PageNumber(QWidget* parent, int count, int* number) override;
    bool Settings(QWidget* parent, CollectionSettings* settings) override;
    int EditText(QWidget* parent, int mode, std::string* text, int* size) override;
    int EditImage(QWidget* parent, float* w, float* h) override;
    bool NewText(QWidget* parent, int mode, SideChoice* side, std::string* text,
                 int* size) override;
    bool PasteFile(QWidget* parent, SideChoice* side, std::string* folder,
                   std::string* path) override;
    bool PageInsDel(QWidget* parent, int mode, SideChoice* side) override;

private:
    // Not owned and may be null. It is handed to most dialogs as they are built, so it must stay
    // valid while one is open.
    PlenarUi* ui_;
};
