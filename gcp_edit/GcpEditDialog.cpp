#include "gcp_edit/GcpEditDialog.h"

#include "platform/AtomicFile.h"
#include "platform/Services.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fstream>
#include <iterator>

namespace gcpedit {
namespace {

// Only what can be a decimal number can be typed into a coordinate; empty means not set.
class CoordinateDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* edit = new QLineEdit(parent);
        static const QRegularExpression number(QStringLiteral("\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)?\\s*"));
        edit->setValidator(new QRegularExpressionValidator(number, edit));
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return edit;
    }
};

QTableWidgetItem* Cell(const std::string& text, bool editable)
{
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!editable)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

}  // namespace

GcpEditDialog::GcpEditDialog(std::string path, std::vector<GcpRow> rows, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), rows_(std::move(rows))
{
    setWindowTitle(QStringLiteral("GCP 座標エディタ"));
    table_ = new QTableWidget(static_cast<int>(rows_.size()), ColumnCount, this);
    table_->setObjectName(QStringLiteral("gcpTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("GCP番号"), QStringLiteral("X"), QStringLiteral("Y"),
                                       QStringLiteral("Z"), QStringLiteral("写真数")});
    table_->verticalHeader()->setVisible(false);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    auto* delegate = new CoordinateDelegate(table_);
    for (int c = ColX; c <= ColZ; ++c)
        table_->setItemDelegateForColumn(c, delegate);
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const GcpRow& row = rows_[static_cast<std::size_t>(r)];
        table_->setItem(r, ColNumber, Cell(std::to_string(row.number), false));
        for (int c = 0; c < 3; ++c)
            table_->setItem(r, ColX + c, Cell(FormatCoordinate(row.xyz[c]), true));
        table_->setItem(r, ColPhotos, Cell(std::to_string(row.photos), false));
    }
    if (!rows_.empty())
        table_->setCurrentCell(0, ColX);  // typing starts in the first coordinate
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(ColNumber, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(ColPhotos, QHeaderView::ResizeToContents);

    auto* buttons = new QDialogButtonBox(this);
    save_ = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    // Enter finishes a cell; it must not save or close the editor by the way.
    for (QPushButton* b : {save_, cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(save_, &QPushButton::clicked, this, &GcpEditDialog::OnSave);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(560, 360);
}

bool GcpEditDialog::CollectRows(std::vector<GcpRow>* rows, int* badRow) const
{
    *rows = rows_;
    for (int r = 0; r < static_cast<int>(rows->size()); ++r) {
        GcpRow& row = (*rows)[static_cast<std::size_t>(r)];
        for (int c = 0; c < 3; ++c) {
            const QTableWidgetItem* item = table_->item(r, ColX + c);
            if (!ParseCoordinate(item ? item->text().toStdString() : std::string(), &row.xyz[c])) {
                *badRow = r;
                return false;
            }
        }
    }
    return true;
}

void GcpEditDialog::OnSave()
{
    std::vector<GcpRow> rows;
    int bad = -1;
    if (!CollectRows(&rows, &bad)) {
        platform::Message("GCP " + std::to_string(rows_[static_cast<std::size_t>(bad)].number) +
                              " の座標が数値ではありません。",
                          platform::MsgButtons::Ok, platform::MsgIcon::Warning);
        return;
    }
    platform::AtomicFile file(path_);
    if (!(file.ok() && file.Write(FormatGcpExchange(rows)) && file.Commit())) {
        platform::Message(path_ + "\nファイルを保存できません。", platform::MsgButtons::Ok, platform::MsgIcon::Error);
        return;
    }
    accept();
}

int RunGcpEdit(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        platform::Message(path + "\nGCP 座標ファイルを開けません。", platform::MsgButtons::Ok, platform::MsgIcon::Error);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<GcpRow> rows;
    std::string error;
    if (in.bad() || !ParseGcpExchange(text, &rows, &error)) {
        platform::Message(path + "\nGCP 座標ファイルの形式が正しくありません。\n" + error, platform::MsgButtons::Ok,
                          platform::MsgIcon::Error);
        return 1;
    }
    GcpEditDialog dialog(path, std::move(rows));
    dialog.exec();
    return 0;
}

}  // namespace gcpedit
