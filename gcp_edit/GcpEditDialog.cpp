/*
 * Shows the GCP rows of the exchange file in a table, checks the edited coordinates and writes
 * them back. RunGcpEdit reads and parses the file, then runs GcpEditDialog modally. The dialog
 * fills GcpTable from rows_, and CoordinateDelegate edits the three coordinate columns. OnSave
 * commits any open editor, parses every coordinate cell through CollectRows and replaces the file
 * through AtomicFile. OnPaste hands the clipboard to ParsePaste and sets the text of the returned
 * cells. The edited_ flag decides whether reject asks before closing; any itemChanged sets it, and
 * only a successful save clears it.
 */
#include "gcp_edit/GcpEditDialog.h"

#include "gcp_edit/GcpPaste.h"
#include "platform/AtomicFile.h"
#include "platform/Services.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace gcpedit {

namespace {

bool IsReturn(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

// Rows copied from a spreadsheet or a CSV file, as opposed to a number pasted into one cell.
bool IsTableText(const QString& text)
{
    // The test is for a tab, comma or line end inside the trimmed text. "12.5\n" copied from one
    // cell trims to a plain number and stays a paste into the cell, while "1,2" goes to the table.
    return text.trimmed().contains(QRegularExpression(QStringLiteral("[\t,\n]")));
}

// Only what can be a decimal number can be typed into a coordinate; empty means not set.
// Return ends the typing and moves on; a paste of rows goes to the table.
class CoordinateDelegate : public QStyledItemDelegate {
public:
    CoordinateDelegate(QObject* parent, std::function<void()> onReturn, std::function<void()> onPaste)
        : QStyledItemDelegate(parent), onReturn_(std::move(onReturn)), onPaste_(std::move(onPaste))
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* edit = new QLineEdit(parent);
        // The whole number is optional, so an empty cell passes, and forms such as "1.", ".5" and
        // "-2e3" match. Partial forms such as "-" can still be left in a cell, and OnSave then
        // names that cell. The magnitude is not bounded here; kCoordinateLimit is checked only
        // when rows are collected or pasted.
        static const QRegularExpression number(QStringLiteral("\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)?\\s*"));
        edit->setValidator(new QRegularExpressionValidator(number, edit));
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return edit;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // What is typed is kept as typed (the save names a cell that is not a number);
            // the key never reaches the dialog, whose buttons it could press.
            if (IsReturn(key)) {
                // The value is committed and the editor closed before onReturn_ moves down, so the
                // value lands in the row being left.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                onReturn_();
                return true;
            }
            // Only a paste of rows leaves the editor. A single number goes on to the base filter
            // and pastes into the line edit as usual.
            if (key->matches(QKeySequence::Paste) && IsTableText(QString::fromStdString(platform::Clipboard().GetText()))) {
                // RevertModelCache drops what was typed in this cell; the pasted cells then come
                // from OnPaste.
                emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
                onPaste_();
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    std::function<void()> onReturn_;
    std::function<void()> onPaste_;
};

QTableWidgetItem* Cell(const std::string& text, bool editable)
{
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Number and photo cells lose ItemIsEditable; coordinate cells keep their default flags.
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

std::string ColumnName(int column)
{
    static const char* const names[] = {"GCP番号", "X（南北）", "Y（東西）", "Z（標高）", "写真数"};
    // column must be one of the five Column values; it indexes this array directly.
    return names[column];
}

}  // namespace

// The table: Return moves down a row as in a spreadsheet, Ctrl+V pastes rows.
class GcpTable : public QTableWidget {
public:
    GcpTable(int rows, int columns, QWidget* parent, std::function<void()> onPaste)
        : QTableWidget(rows, columns, parent), onPaste_(std::move(onPaste))
    {
    }
    void MoveDown()
    {
        const QModelIndex current = currentIndex();
        // With no current cell, or on the last row, nothing moves.
        if (current.isValid() && current.row() + 1 < rowCount())
            setCurrentCell(current.row() + 1, current.column());
    }
    // Takes what an open cell editor holds into the table.
    void CommitOpenEditor()
    {
        // The editor exists only while a cell is being edited. Save, paste and close call this
        // first, so the value in the cell being typed counts.
        if (QWidget* editor = state() == EditingState ? indexWidget(currentIndex()) : nullptr) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Return outside an editor moves down without opening one. Ctrl+V goes to OnPaste even
        // when the clipboard holds a single number, which ParsePaste then reads as one row of one
        // column.
        if (IsReturn(event)) {
            MoveDown();
            return;
        }
        if (event->matches(QKeySequence::Paste)) {
            onPaste_();
            return;
        }
        QTableWidget::keyPressEvent(event);
    }

private:
    std::function<void()> onPaste_;
};

int GcpEditDialog::CoordinateOfColumn(int column)
{
    // ColX, the north column, reads xyz[1], and ColY, the east column, reads xyz[0]. ColZ and any
    // other column read xyz[2].
    switch (column) {
    case ColX: return 1;
    case ColY: return 0;
    default: return 2;
    }
}

GcpEditDialog::GcpEditDialog(std::string path, std::vector<GcpRow> rows, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), rows_(std::move(rows))
{
    setWindowTitle(QStringLiteral("GCP 座標エディタ"));
    table_ = new GcpTable(static_cast<int>(rows_.size()), ColumnCount, this, [this] { OnPaste(); });
    table_->setObjectName(QStringLiteral("gcpTable"));
    QStringList headers;
    for (int c = 0; c < ColumnCount; ++c)
        headers << QString::fromStdString(ColumnName(c));
    table_->setHorizontalHeaderLabels(headers);
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets a typed key open the current cell's editor at once.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    // One delegate serves the three coordinate columns. The number and photo columns keep the
    // default delegate but are read-only.
    auto* delegate = new CoordinateDelegate(table_, [this] { table_->MoveDown(); }, [this] { OnPaste(); });
    for (int c = ColX; c <= ColZ; ++c)
        table_->setItemDelegateForColumn(c, delegate);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const GcpRow& row = rows_[static_cast<std::size_t>(r)];
        table_->setItem(r, ColNumber, Cell(std::to_string(row.number), false));
        for (int c = ColX; c <= ColZ; ++c)
            table_->setItem(r, c, Cell(FormatCoordinate(row.xyz[CoordinateOfColumn(c)]), true));
        table_->setItem(r, ColPhotos, Cell(std::to_string(row.photos), false));
    }
    if (!rows_.empty())
        table_->setCurrentCell(0, ColX);  // typing starts in the first coordinate
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(ColNumber, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(ColPhotos, QHeaderView::ResizeToContents);
    // The signal is connected only after the cells are filled, so filling them is not an edit.
    // Typed and pasted text both count.
    connect(table_, &QTableWidget::itemChanged, this, [this] { edited_ = true; });

    // Plain buttons, none of them default: a button box would make "保存" the default button,
    // which Return would press.
    save_ = new QPushButton(QStringLiteral("保存"), this);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    for (QPushButton* b : {save_, cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(save_, &QPushButton::clicked, this, &GcpEditDialog::OnSave);
    connect(cancel, &QPushButton::clicked, this, &GcpEditDialog::reject);
    // Ctrl+S reaches the same OnSave, so an open editor is committed first there too.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, &GcpEditDialog::OnSave);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(save_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    resize(560, 360);
}

QTableWidget* GcpEditDialog::Table() const { return table_; }

bool GcpEditDialog::CollectRows(std::vector<GcpRow>* rows, int* badRow, int* badColumn) const
{
    *rows = rows_;
    for (int r = 0; r < static_cast<int>(rows->size()); ++r) {
        GcpRow& row = (*rows)[static_cast<std::size_t>(r)];
        for (int c = ColX; c <= ColZ; ++c) {
            const QTableWidgetItem* item = table_->item(r, c);
            if (!ParseCoordinate(item ? item->text().toStdString() : std::string(), &row.xyz[CoordinateOfColumn(c)])) {
                *badRow = r;
                *badColumn = c;
                // The search stops at the first bad cell, row by row and X, Y, Z within a row.
                // *rows then holds the coordinates parsed before that cell.
                return false;
            }
        }
    }
    return true;
}

void GcpEditDialog::OnSave()
{
    table_->CommitOpenEditor();
    std::vector<GcpRow> rows;
    int badRow = -1, badColumn = -1;
    if (!CollectRows(&rows, &badRow, &badColumn)) {
        // The bad cell becomes current so the user lands on it. The message names the GCP by
        // number and the column by its header.
        table_->setCurrentCell(badRow, badColumn);
        platform::Message("GCP " + std::to_string(rows_[static_cast<std::size_t>(badRow)].number) + " の " +
                              ColumnName(badColumn) + " が正しくありません。\n" + kCoordinateRule,
                          platform::MsgButtons::Ok, platform::MsgIcon::Warning);
        return;
    }
    platform::AtomicFile file(path_);
    // If opening, writing or committing fails, the dialog stays open with edited_ unchanged, so
    // the values can be saved again or given up.
    if (!(file.ok() && file.Write(FormatGcpExchange(rows)) && file.Commit())) {
        platform::Message(path_ + "\nファイルを保存できません。", platform::MsgButtons::Ok, platform::MsgIcon::Error);
        return;
    }
    edited_ = false;
    accept();
}

void GcpEditDialog::OnPaste()
{
    // The open cell is committed first, so a value typed in a cell that the paste does not cover
    // is kept.
    table_->CommitOpenEditor();
    std::vector<int> numbers;
    for (const GcpRow& row : rows_)
        numbers.push_back(row.number);
    const QModelIndex current = table_->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    // Without a current cell the paste starts at row 0, and from the number or photo column it
    // starts at X. For example, current row 3 in ColY calls ParsePaste(..., 3, 1).
    const int column = current.isValid() && current.column() >= ColX && current.column() <= ColZ ? current.column() : ColX;
    const PasteResult pasted = ParsePaste(platform::Clipboard().GetText(), numbers, row, column - ColX);
    if (!pasted.ok) {
        platform::Message("貼り付けできません。\n" + pasted.error, platform::MsgButtons::Ok, platform::MsgIcon::Warning);
        return;
    }
    for (const PastedCell& cell : pasted.cells)
        table_->item(cell.row, ColX + cell.column)->setText(QString::fromStdString(FormatCoordinate(cell.value)));
    // Rows whose GCP number is not in the table were skipped while the rest were pasted; the
    // skipped numbers are listed afterwards.
    if (!pasted.unknownNumbers.empty())
        platform::Message(UnknownNumbersMessage(pasted.unknownNumbers), platform::MsgButtons::Ok,
                          platform::MsgIcon::Warning);
}

void GcpEditDialog::reject()
{
    // The open editor is committed so that a value still being typed counts as an edit.
    table_->CommitOpenEditor();
    // Return keeps what was typed: only "はい" throws it away.
    if (edited_ && platform::Message("入力した座標は保存されていません。\n保存せずに閉じますか?", platform::MsgButtons::YesNo,
                                     platform::MsgIcon::Warning, platform::Answer::No) != platform::Answer::Yes)
        return;
    QDialog::reject();
}

int RunGcpEdit(const std::string& path, std::uint64_t mainWindow)
{
    std::error_code ec;
    std::ifstream in;
    // A folder opens as a stream on Linux and fails only in the reading.
    if (std::filesystem::is_regular_file(path, ec))
        in.open(path, std::ios::binary);
    if (!in.is_open()) {
        platform::Message(path + "\nGCP 座標ファイルを開けません。", platform::MsgButtons::Ok, platform::MsgIcon::Error);
        return 1;
    }
    // The whole file is read into memory at once.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<GcpRow> rows;
    std::string error;
    // After in.bad() the parse is skipped, so error stays empty and the message names only the
    // path.
    if (in.bad() || !ParseGcpExchange(text, &rows, &error)) {
        platform::Message(path + "\nGCP 座標ファイルの形式が正しくありません。\n" + error, platform::MsgButtons::Ok,
                          platform::MsgIcon::Error);
        return 1;
    }
    // The waiting program's window, as the owner the window manager keeps the editor above.
    std::unique_ptr<QWindow> owner;
    // owner is declared before dialog, so it is destroyed after the dialog that uses it as
    // transient parent.
    GcpEditDialog dialog(path, std::move(rows));
    // mainWindow is taken as a window id only on the xcb platform; elsewhere it is ignored.
    if (mainWindow != 0 && QGuiApplication::platformName() == QLatin1String("xcb")) {
        owner.reset(QWindow::fromWinId(static_cast<WId>(mainWindow)));
        // winId() creates the native window, so windowHandle() is no longer null.
        dialog.winId();
        if (owner && dialog.windowHandle())
            dialog.windowHandle()->setTransientParent(owner.get());
    }
    // The result of exec is not used: saved or cancelled, the return is 0.
    dialog.exec();
    return 0;
}

}  // namespace gcpedit
