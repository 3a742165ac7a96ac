// CColorCombo: the combo box of the dialogs, a drop-down with an edit field
// (StyleDropDown) or a drop-down list, drawn in colours chosen per state
// (normal, focused, read-only look). The read-only look keeps it enabled
// while swallowing keys, clicks, double-clicks and the wheel; a hover hint is
// shown in a status window; a focus hook is called on every focus change.
// Item texts are CP932 bytes; the edit field's limit counts CP932 bytes.
#pragma once
#include <QComboBox>
#include <QPointer>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/color/ColorShared.h"

class CColorCombo : public QComboBox, public CWindowText {
    Q_OBJECT
public:
    enum Style : unsigned {
        StyleDropDown = 1u << 0,      // drop-down with an edit field
        StyleDisabled = 1u << 9,      // created disabled: becomes the read-only look
        StyleAcceptFiles = 1u << 8,   // kept for the read-only look's bookkeeping
    };
    using FocusHookFn = void (*)(CColorCombo* control, int gained);

    explicit CColorCombo(QWidget* parent = nullptr, unsigned style = 0);
    ~CColorCombo() override;

    // Colour codes: 1-3 text normal / focused / read-only, 7-9 background
    // normal / focused / read-only. Unknown codes are ignored (-1 from GetColor).
    void SetColor(int code, ColorRef value, int redraw = 1);
    void SetColors(const int* table);
    int GetColor(int code) const;

    // 1 selectable, any other value the read-only look; returns the previous state.
    int SetEditable(int selectable);
    int IsSelectable() const { return selectable_; }
    void SetHint(QWidget* window, const char* text);

    // Items (CP932). Results follow the list box rules: an index, or -1.
    int AddString(std::string_view text);
    int InsertString(int index, std::string_view text);
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const { return count(); }
    int GetCurSel() const { return currentIndex(); }
    // -1 clears the selection; returns the index, or -1 when out of range.
    int SetCurSel(int index);
    std::string GetLBText(int index) const;
    // The first item after `start` (-1: from the top) whose whole text
    // equals `text`, ignoring ASCII case; -1 when none.
    int FindStringExact(int start, std::string_view text) const;
    int SetItemData(int index, std::intptr_t data);
    std::intptr_t GetItemData(int index) const;

    // Text of the edit field (or of the selected item for a list).
    void SetWindowText(std::string_view text) override;
    std::string GetWindowText() const override;
    void LimitText(int bytes);
    // Selection of the edit field; (-1, -1) removes it.
    void SetEditSel(int start, int end);

    bool HasEditField() const { return isEditable(); }

    FocusHookFn FocusHook = nullptr;

signals:
    // The user picked another item (not sent for SetCurSel).
    void selChange();
    // The user changed the text of the edit field.
    void editChange();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // A key-down the combo received (after the read-only look). Return true
    // to consume it; the in-cell combo uses this.
    virtual bool FilterKeyDown(QKeyEvent* e);
    virtual void OnSetFocus();
    virtual void OnKillFocus();
    void applyColours();

private:
    bool swallowInReadOnly(QEvent* e) const;
    void currentColours(ColorRef& text, ColorRef& back) const;

    FieldColours colours_;
    int selectable_ = 1;
    int acceptsFiles_ = 0;
    int limit_ = 0;
    QPointer<QWidget> hintWindow_;
    const char* hintText_ = nullptr;
};
