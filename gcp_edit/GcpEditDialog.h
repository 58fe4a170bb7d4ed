// The GCP coordinate editor's window: the GCPs of the exchange file in a table, X, Y and Z
// editable as numbers (empty for "not set"); "保存" writes the file back and ends, closing
// otherwise leaves the file as it was.
#pragma once

#include "gcp_edit/GcpExchangeFile.h"

#include <QDialog>

#include <string>
#include <vector>

class QTableWidget;
class QPushButton;

namespace gcpedit {

class GcpEditDialog : public QDialog {
    Q_OBJECT
public:
    enum Column { ColNumber, ColX, ColY, ColZ, ColPhotos, ColumnCount };

    GcpEditDialog(std::string path, std::vector<GcpRow> rows, QWidget* parent = nullptr);

    QTableWidget* Table() const { return table_; }
    QPushButton* SaveButton() const { return save_; }

    // The rows with the table's coordinates; false when a cell holds no number.
    bool CollectRows(std::vector<GcpRow>* rows, int* badRow) const;

private:
    void OnSave();

    std::string path_;
    std::vector<GcpRow> rows_;
    QTableWidget* table_ = nullptr;
    QPushButton* save_ = nullptr;
};

// Reads the exchange file and shows the editor until it is closed: 0 then (saved or not);
// 1 with a message when the file cannot be read or is not in the form, and then the file
// is left untouched.
int RunGcpEdit(const std::string& path);

}  // namespace gcpedit
