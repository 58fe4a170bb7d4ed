/*
 * A Qt dialog that sets the text format for import or export. Its choices live in one static
 * TextFormatChoices shared by every instance. The caller sets the mode, and for reading the file
 * path, and then calls DoModal. OnInitDialog copies the remembered choices into the members,
 * adapts the dialog to the mode, and fills the controls. accept parses the controls and stores
 * them back. It closes the dialog only when every edit parsed. AskTextImportFormat and
 * AskTextExportFormat wrap this sequence and translate the members into the caller's settings.
 */
#include "view/cloudio/DlgTextFormatSetting.h"

#include "platform/Services.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <fstream>

namespace {

// The id given to the group is the value that checkedId returns and FillControls looks up, so ids
// 0 and 1 must match the remembered values.
QRadioButton* AddRadio(QButtonGroup* group, QLayout* layout, const char* text, const char* name, int id)
{
    auto* b = new QRadioButton(QString::fromUtf8(text));
    b->setObjectName(name);
    group->addButton(b, id);
    layout->addWidget(b);
    return b;
}

QLineEdit* MakeEdit(const char* name)
{
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setMaximumWidth(60);
    return e;
}

// An unsigned integer, or false for anything else (an empty edit too).
bool ParseUnsigned(const QString& text, unsigned& value)
{
    // Only the characters 0 to 9 are accepted, so "-1", "+3" and "1e3" fail while "0" passes;
    // values above 4294967295 fail, and so does a digit string too long for toULongLong.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (QChar c : t)
        if (c < '0' || c > '9')
            return false;
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    value = static_cast<unsigned>(v);
    return true;
}

}  // namespace

TextFormatChoices& CDlgTextFormatSetting::Remembered()
{
    // A function-local static, created on first use and kept for the program's lifetime, so a
    // later dialog opens with the last accepted choices.
    static TextFormatChoices choices;
    return choices;
}

CDlgTextFormatSetting::CDlgTextFormatSetting(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("テキスト形式　書出し設定"));
    auto* top = new QVBoxLayout(this);

    auto* coordBox = new QGroupBox(QString::fromUtf8("座標系"));
    auto* coordLayout = new QVBoxLayout(coordBox);
    // No radio button starts checked; until FillControls runs, checkedId gives -1.
    m_coordGroup = new QButtonGroup(this);
    AddRadio(m_coordGroup, coordLayout, "数学座標系", "coordMath", 0);
    AddRadio(m_coordGroup, coordLayout, "測量座標系　（x：南北方向）", "coordSurvey", 1);
    top->addWidget(coordBox);

    auto* colourBox = new QGroupBox(QString::fromUtf8("色情報"));
    auto* colourLayout = new QHBoxLayout(colourBox);
    m_colourGroup = new QButtonGroup(this);
    AddRadio(m_colourGroup, colourLayout, "x,y,z のみ", "colourXyz", 0);
    AddRadio(m_colourGroup, colourLayout, "x,y,z,R,G,B", "colourRgb", 1);
    top->addWidget(colourBox);

    auto* grid = new QGridLayout;
    m_skipLinesCheck = new QCheckBox(QString::fromUtf8("先頭行の無視"));
    m_skipLinesCheck->setObjectName("skipLinesCheck");
    m_lineCountEdit = MakeEdit("lineCountEdit");
    m_linesUnit = new QLabel(QString::fromUtf8("行"));
    grid->addWidget(m_skipLinesCheck, 0, 0);
    grid->addWidget(m_lineCountEdit, 0, 1);
    grid->addWidget(m_linesUnit, 0, 2);
    m_skipColumnsCheck = new QCheckBox(QString::fromUtf8("列項目の無視"));
    m_skipColumnsCheck->setObjectName("skipColumnsCheck");
    m_columnFromEdit = MakeEdit("columnFromEdit");
    m_rangeLabel = new QLabel(QString::fromUtf8("～"));
    m_columnToEdit = MakeEdit("columnToEdit");
    m_columnsUnit = new QLabel(QString::fromUtf8("列"));
    grid->addWidget(m_skipColumnsCheck, 1, 0);
    grid->addWidget(m_columnFromEdit, 1, 1);
    grid->addWidget(m_rangeLabel, 1, 2);
    grid->addWidget(m_columnToEdit, 1, 3);
    grid->addWidget(m_columnsUnit, 1, 4);
    top->addLayout(grid);

    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QString::fromUtf8("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("okButton");
    ok->setDefault(true);
    buttons->addButton(QString::fromUtf8("キャンセル"), QDialogButtonBox::RejectRole)->setObjectName("cancelButton");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);
}

// Returns 0 when columns are not skipped; otherwise it returns at least the start column, so from
// 5 and to 3 give 5.
unsigned CDlgTextFormatSetting::GetSkipColumnTo() const
{
    if (!m_skipColumns)
        return 0;
    return m_columnTo < GetSkipColumnFrom() ? GetSkipColumnFrom() : m_columnTo;
}

int CDlgTextFormatSetting::CountColumns()
{
    // Gives 0 only when the file cannot be opened; otherwise it reads the first line and gives 1.
    std::ifstream in(m_filePath, std::ios::binary);
    if (!in)
        return 0;
    std::string first;
    std::getline(in, first);
    return 1;
}

int CDlgTextFormatSetting::DoModal()
{
    // The members must be set before this call, because OnInitDialog reads the mode, the colour
    // permission and the path.
    OnInitDialog();
    return exec();
}

void CDlgTextFormatSetting::OnInitDialog()
{
    const TextFormatChoices& r = Remembered();
    m_coordinateSystem = r.coordinateSystem;
    m_colorColumns = r.colorColumns;
    m_skipLines = r.skipLines;
    m_skipColumns = r.skipColumns;
    m_lineCount = r.lineCount;
    m_columnFrom = r.columnFrom;
    m_columnTo = r.columnTo;
    if (m_writeMode) {
        m_colourGroup->button(1)->setEnabled(m_allowColor != 0);
        // In write mode "x,y,z only" is checked every time, whatever was remembered.
        m_colorColumns = 0;
        setWindowTitle(QString::fromUtf8("テキスト形式　書き込み設定"));
        // Lines and columns to leave out apply to reading only.
        for (QWidget* w : std::initializer_list<QWidget*>{m_skipLinesCheck, m_skipColumnsCheck, m_linesUnit,
                                                          m_rangeLabel, m_columnsUnit, m_lineCountEdit,
                                                          m_columnFromEdit, m_columnToEdit})
            w->hide();
    } else {
        setWindowTitle(QString::fromUtf8("テキスト形式　読み込み設定"));
        if (!CountColumns()) {
            platform::Message("このファイルは読み込みできません");
            // With the edits left empty, TakeControls fails on the first one, so OK cannot close
            // the dialog.
            return;  // the controls keep their initial, empty state
        }
    }
    FillControls();
}

void CDlgTextFormatSetting::FillControls()
{
    if (QAbstractButton* b = m_coordGroup->button(m_coordinateSystem))
        b->setChecked(true);
    if (QAbstractButton* b = m_colourGroup->button(m_colorColumns))
        b->setChecked(true);
    m_skipLinesCheck->setChecked(m_skipLines != 0);
    m_skipColumnsCheck->setChecked(m_skipColumns != 0);
    m_lineCountEdit->setText(QString::number(m_lineCount));
    m_columnFromEdit->setText(QString::number(m_columnFrom));
    m_columnToEdit->setText(QString::number(m_columnTo));
}

bool CDlgTextFormatSetting::TakeControls()
{
    m_coordinateSystem = m_coordGroup->checkedId();
    m_colorColumns = m_colourGroup->checkedId();
    m_skipLines = m_skipLinesCheck->isChecked() ? 1 : 0;
    m_skipColumns = m_skipColumnsCheck->isChecked() ? 1 : 0;
    // The edits are taken in this order, and the loop stops at the first bad one, so the members
    // before it are already updated.
    for (auto [edit, member] : {std::pair{m_lineCountEdit, &m_lineCount}, std::pair{m_columnFromEdit, &m_columnFrom},
                                std::pair{m_columnToEdit, &m_columnTo}}) {
        if (!ParseUnsigned(edit->text(), *member)) {
            platform::Message("正の整数を入力してください。", platform::MsgButtons::Ok, platform::MsgIcon::Warning);
            edit->setFocus();
            edit->selectAll();
            return false;
        }
    }
    return true;
}

void CDlgTextFormatSetting::accept()
{
    const bool complete = TakeControls();
    // What was taken before a bad edit is remembered all the same.
    TextFormatChoices& r = Remembered();
    r.coordinateSystem = m_coordinateSystem;
    // The colour choice is stored only when colour is allowed, so a disabled choice does not
    // overwrite the remembered one.
    if (m_allowColor)
        r.colorColumns = m_colorColumns;
    r.skipLines = m_skipLines;
    r.skipColumns = m_skipColumns;
    r.lineCount = m_lineCount;
    r.columnFrom = m_columnFrom;
    r.columnTo = m_columnTo;
    if (complete)
        QDialog::accept();
}

bool AskTextImportFormat(const std::string& firstPath, cloudio::TextImportSettings& settings, QWidget* parent)
{
    CDlgTextFormatSetting dlg(parent);
    dlg.SetWriteMode(0);
    dlg.SetFilePath(firstPath);
    if (dlg.DoModal() != QDialog::Accepted)
        return false;
    settings.skipLines = dlg.GetSkipLines();
    settings.skipColumnFrom = dlg.GetSkipColumnFrom();
    settings.skipColumnTo = dlg.GetSkipColumnTo();
    settings.survey = dlg.m_coordinateSystem != 0;
    // The second colour button means six fields per line; anything else, including no button
    // checked, means three.
    settings.fields = dlg.m_colorColumns == 1 ? 6 : 3;
    return true;
}

bool AskTextExportFormat(bool allowColor, cloudio::TextExportFormat& format, QWidget* parent)
{
    CDlgTextFormatSetting dlg(parent);
    dlg.SetWriteMode(1);
    dlg.SetAllowColor(allowColor ? 1 : 0);
    if (dlg.DoModal() != QDialog::Accepted)
        return false;
    format.survey = dlg.m_coordinateSystem != 0;
    // Colour is written only when the caller allows it and the user chose the colour columns.
    format.withColor = allowColor && dlg.m_colorColumns == 1;
    return true;
}
