/*
 * Builds the settings dialog and carries values between its public fields and its controls. A run
 * starts in exec, which fills the controls from the fields through OnInitDialog before the modal
 * loop. Colour choices go into shownCover_ and shownPage_, while the other edits live in the
 * controls themselves. accept checks the four margins before it writes the first field, so a
 * cancelled or refused dialog leaves the caller's values as they were.
 */
#include "collection/ConfigDlg.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include "base/color/ColorShared.h"
#include "collection/MessageBoxDlg.h"
#include "collection/PlenarUi.h"
#include "collection/PlenarWidgets.h"
#include "platform/text/qt/FaceResolver.h"
#include "platform/text/qt/QtText.h"

CConfigDlg::CConfigDlg(QWidget* parent, Program program, PlenarUi* ui) : QDialog(parent), ui_(ui)
{
    const bool viewer = program == Program::Viewer;
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(qFromCp932("設定"));
    setFont(PlenarDialogFont());
    // The dialog units are built from the dialog's font, so setFont has to come first; otherwise
    // sizes and positions would be worked out for another font.
    const ui::DialogUnits du(font());
    setFixedSize(du.x(237), du.y(230));

    MakeGroup(this, viewer ? "背景設定" : "頁の背景", du, 7, 7, 154, 68);
    MakeLabel(this, "表紙の背景色", du, 22, 26, 56, 10);
    coverButton_ = MakeButton(this, "", du, 80, 19, 67, 22);
    MakeLabel(this, "各頁の背景色", du, 22, 52, 56, 10);
    pageButton_ = MakeButton(this, "", du, 80, 46, 67, 22);
    connect(coverButton_, &QPushButton::clicked, this, &CConfigDlg::OnCoverColor);
    connect(pageButton_, &QPushButton::clicked, this, &CConfigDlg::OnPageColor);

    MakeGroup(this, "頁番号の位置", du, 165, 7, 65, 68);
    edges_ = new QRadioButton(qFromCp932("両端"), this);
    PlaceAt(edges_, du, 183, 23, 40, 12);
    centre_ = new QRadioButton(qFromCp932("中央"), this);
    PlaceAt(centre_, du, 183, 39, 40, 12);
    position_ = new QButtonGroup(this);
    // The ids are the values of numberPosition, which lets accept store checkedId() directly. With
    // neither button checked, checkedId() gives -1, the field's "none chosen".
    position_->addButton(edges_, 0);
    position_->addButton(centre_, 1);

    MakeGroup(this, viewer ? "文字フォント" : "文字の書体（縦書き）", du, 7, 77, 223, 91);
    const char* const roles[5] = {"表紙タイトル", "表紙作者", "俳句本文", "俳句作者", "その他"};
    const QStringList faces = VerticalFaces();
    for (int i = 0; i < 5; ++i) {
        // Rows are 15 units apart: y runs 89, 104, 119, 134, 149. The label sits 2 units lower to
        // line up with the combo's text.
        const int y = 89 + 15 * i;
        MakeLabel(this, roles[i], du, 22, y + 2, 58, 10);
        auto* combo = new QComboBox(this);
        // Editable, so that a face missing from the list can still be shown and stored; NoInsert
        // keeps Enter from adding typed text to the list.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems(faces);
        PlaceAt(combo, du, 82, y, 92, 13);
        combos_[static_cast<size_t>(i)] = combo;
    }

    MakeGroup(this, "印刷時の余白（設定以上の余白になる場合があります）", du, 7, 170, 223, 31);
    const char* const sides[4] = {"上端", "下端", "左端", "右端"};
    for (int i = 0; i < 4; ++i) {
        // Each side takes 53 units, giving x = 36, 89, 142, 195. The caption starts 19 units
        // before the edit, and "mm" 2 units after its 17-unit width.
        const int x = 36 + 53 * i;
        MakeLabel(this, sides[i], du, x - 19, 184, 18, 10);
        auto* edit = new QLineEdit(this);
        edit->setAlignment(Qt::AlignRight);
        // A pasted line break ends the insertion.
        FittingValidator::Attach(edit);
        PlaceAt(edit, du, x, 182, 17, 12);
        MakeLabel(this, "mm", du, x + 19, 184, 14, 10);
        margins_[static_cast<size_t>(i)] = edit;
    }

    ok_ = MakeButton(this, "登録(&S)", du, 125, 209, 50, 14);
    ok_->setDefault(true);
    cancel_ = MakeButton(this, "中止(&E)", du, 180, 209, 50, 14);
    connect(ok_, &QPushButton::clicked, this, &CConfigDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CConfigDlg::reject);
}

QStringList CConfigDlg::VerticalFaces()
{
    QStringList faces;
    for (const QString& family : textqt::installedJapaneseFamilies())
        faces << QStringLiteral("@") + family;
    faces.sort();
    faces.removeDuplicates();
    return faces;
}

void CConfigDlg::SelectComboString(QComboBox* combo, const QString& text)
{
    // MatchFixedString alone ignores case; with MatchCaseSensitive the whole text has to be equal.
    const int index = combo->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // Without a match the index is -1, and setting it would clear the face that OnInitDialog has
    // just put in the edit line.
    if (index >= 0) combo->setCurrentIndex(index);
}

void CConfigDlg::OnInitDialog()
{
    // For -1 neither branch runs, so a new dialog opens with no position chosen.
    if (numberPosition == 0)
        edges_->setChecked(true);
    else if (numberPosition == 1)
        centre_->setChecked(true);
    // Same order as margins_ and as the values read back in accept.
    const int values[4] = {marginTop, marginBottom, marginLeft, marginRight};
    for (int i = 0; i < 4; ++i) margins_[static_cast<size_t>(i)]->setText(QString::number(values[i]));
    shownCover_ = coverColor;
    shownPage_ = pageColor;
    PaintColorButton(coverButton_, shownCover_);
    PaintColorButton(pageButton_, shownPage_);
    for (int i = 0; i < 5; ++i) {
        QComboBox* combo = combos_[static_cast<size_t>(i)];
        const QString face = qFromCp932(faces[static_cast<size_t>(i)]);
        // The order matters: dropping the selection also clears the edit line, then the face goes
        // in as plain text, and last the matching entry, if listed, becomes current.
        combo->setCurrentIndex(-1);
        combo->setEditText(face);
        SelectComboString(combo, face);
    }
}

int CConfigDlg::exec()
{
    // Filled again at each run, so edits left from a cancelled run do not reappear.
    OnInitDialog();
    return QDialog::exec();
}

void CConfigDlg::PaintColorButton(QPushButton* button, int32_t color)
{
    // The swatch leaves 10 pixels of the button free in each direction, and is at least 1 by 1 so
    // that the pixmap is never null.
    const QSize size = button->size() - QSize(10, 10);
    QPixmap swatch(size.expandedTo(QSize(1, 1)));
    swatch.fill(ToQColor(static_cast<ColorRef>(color)));
    button->setIcon(QIcon(swatch));
    // Without this the icon would be scaled down to the style's default icon size.
    button->setIconSize(swatch.size());
    button->repaint();
}

void CConfigDlg::PickColor(QPushButton* button, int32_t* color)
{
    const QColor chosen =
        QColorDialog::getColor(ToQColor(static_cast<ColorRef>(*color)), this);
    // Cancelling the colour dialog gives an invalid colour; the shown colour then stays.
    if (!chosen.isValid()) return;
    *color = static_cast<int32_t>(FromQColor(chosen));
    PaintColorButton(button, *color);
}

void CConfigDlg::OnCoverColor() { PickColor(coverButton_, &shownCover_); }
void CConfigDlg::OnPageColor() { PickColor(pageButton_, &shownPage_); }

void CConfigDlg::SetCoverColor(int32_t color)
{
    shownCover_ = color;
    PaintColorButton(coverButton_, color);
}

void CConfigDlg::SetPageColor(int32_t color)
{
    shownPage_ = color;
    PaintColorButton(pageButton_, color);
}

int CConfigDlg::Message(const std::string& text)
{
    return ShowPlenarMessage(this, ui_, text, kMbWarnClose);
}

void CConfigDlg::accept()
{
    // The margins in the order of their edits: top, bottom, left, right.
    int values[4] = {};
    // Stops at the first bad margin with the dialog still open, its text selected so that typing
    // replaces it. A number such as 1000 gets the range message, a text that does not parse the
    // other one.
    for (int i = 0; i < 4; ++i) {
        QLineEdit* edit = margins_[static_cast<size_t>(i)];
        const bool number = ParseDialogInt(edit->text(), &values[i]);
        if (!number || values[i] < 0 || values[i] > 999) {
            Message(number ? "0 から 999 までの整数を入力してください。" : "整数を入力してください。");
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    // All margins have passed by now, so the fields change together.
    numberPosition = position_->checkedId();
    marginTop = values[0];
    marginBottom = values[1];
    marginLeft = values[2];
    marginRight = values[3];
    coverColor = shownCover_;
    pageColor = shownPage_;
    // currentText is the edit line's content, so a typed or unlisted face is stored as well as a
    // chosen one.
    for (int i = 0; i < 5; ++i)
        faces[static_cast<size_t>(i)] = qToCp932(combos_[static_cast<size_t>(i)]->currentText());
    QDialog::accept();
}
