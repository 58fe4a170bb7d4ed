// The dialog that asks how a text point file is laid out: coordinate system, colour columns
// and, when reading, the lines and columns to leave out. Its choices are remembered for the
// rest of the run (never stored), so each use starts where the previous one ended.
#pragma once

#include "view/cloudio/CloudExport.h"
#include "view/cloudio/TextCloudImport.h"

#include <QDialog>

#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The remembered choices, one set for the whole process.
struct TextFormatChoices {
    int coordinateSystem = 1;  // 0 mathematical (x first), 1 survey (y first)
    int colorColumns = 1;      // 0 "x,y,z のみ", 1 "x,y,z,R,G,B"
    int skipLines = 0;
    int skipColumns = 0;
    unsigned lineCount = 0;
    unsigned columnFrom = 0;
    unsigned columnTo = 0;
};

class CDlgTextFormatSetting : public QDialog {
    Q_OBJECT
public:
    explicit CDlgTextFormatSetting(QWidget* parent = nullptr);

    void SetWriteMode(int writeMode) { m_writeMode = writeMode; }
    void SetAllowColor(int allow) { m_allowColor = allow; }
    void SetFilePath(const std::string& path) { m_filePath = path; }

    // Runs the dialog; QDialog::Accepted after OK.
    int DoModal();

    unsigned GetSkipLines() const { return m_skipLines ? m_lineCount : 0; }
    unsigned GetSkipColumnFrom() const { return m_skipColumns ? m_columnFrom : 0; }
    unsigned GetSkipColumnTo() const;
    // 1 when the file can be opened (its first line is read), 0 otherwise.
    int CountColumns();

    static TextFormatChoices& Remembered();

    // Read by the callers after OK.
    int m_writeMode = 1;
    int m_allowColor = 1;
    std::string m_filePath;
    int m_coordinateSystem = 1;
    int m_colorColumns = 1;
    int m_skipLines = 0;
    int m_skipColumns = 0;
    unsigned m_lineCount = 0;
    unsigned m_columnFrom = 0;
    unsigned m_columnTo = 0;

protected:
    void accept() override;

private:
    void OnInitDialog();
    void FillControls();
    // Control values into the members in the order radio groups, check boxes, edits; stops at
    // an edit that holds no unsigned integer (reported) and gives false.
    bool TakeControls();

    QButtonGroup* m_coordGroup;
    QButtonGroup* m_colourGroup;
    QCheckBox* m_skipLinesCheck;
    QCheckBox* m_skipColumnsCheck;
    QLineEdit* m_lineCountEdit;
    QLineEdit* m_columnFromEdit;
    QLineEdit* m_columnToEdit;
    QLabel* m_linesUnit;
    QLabel* m_rangeLabel;
    QLabel* m_columnsUnit;
};

// Read mode for the first file of an import; fills the settings. False unless OK.
bool AskTextImportFormat(const std::string& firstPath, cloudio::TextImportSettings& settings,
                         QWidget* parent = nullptr);
// Write mode; allowColor false asks the coordinate system only (the picked-point CSV).
// Fills the format. False unless OK.
bool AskTextExportFormat(bool allowColor, cloudio::TextExportFormat& format, QWidget* parent = nullptr);
