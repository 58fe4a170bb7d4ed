// The GCP coordinate editor's window: the GCPs of the exchange file in a table whose
// coordinates are in the surveyor's order, "X（南北）" (north), "Y（東西）" (east) and
// "Z（標高）", editable as numbers (empty for "not set"). Return moves to the next row as in a
// spreadsheet; only "保存" or Ctrl+S write the file back and end; rows copied from a
// spreadsheet or a CSV file can be pasted; closing with unsaved values asks first.
#pragma once

#include "gcp_edit/GcpExchangeFile.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QTableWidget;
class QPushButton;

namespace gcpedit {

class GcpTable;

class GcpEditDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { ColNumber, ColX, ColY, ColZ, ColPhotos, ColumnCount };

    // The coordinate of the file (0 the GCP's X, 1 its Y, 2 its Z) that a column shows. The
    // GCP's X is the scene's east, so the survey X (north) column shows the GCP's Y and the
    // survey Y (east) column its X.
    static int CoordinateOfColumn(int column);

    GcpEditDialog(std::string path, std::vector<GcpRow> rows, QWidget* parent = nullptr);

    QTableWidget* Table() const;
    QPushButton* SaveButton() const { return save_; }

    // The rows with the table's coordinates; false with the first cell that does not hold a
    // coordinate.
    bool CollectRows(std::vector<GcpRow>* rows, int* badRow, int* badColumn) const;

    // Writes the file and ends the editor; a cell that holds no coordinate is named instead.
    void OnSave();
    // Pastes the clipboard's rows at the current cell, or by GCP number.
    void OnPaste();

protected:
    // Escape, the close box and "キャンセル": unsaved values are given up only when the user
    // agrees.
    void reject() override;

private:
    std::string path_;
    std::vector<GcpRow> rows_;
    GcpTable* table_ = nullptr;
    QPushButton* save_ = nullptr;
    bool edited_ = false;
};

// Reads the exchange file and shows the editor until it is closed: 0 then (saved or not);
// 1 with a message when the file cannot be read or is not in the form, and then the file
// is left untouched. mainWindow: the X window of the program that waits for the editor, which
// the editor then stays above (0: none).
int RunGcpEdit(const std::string& path, std::uint64_t mainWindow = 0);

}  // namespace gcpedit
