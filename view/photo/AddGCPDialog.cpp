/*
 * A modal dialog that asks for a GCP number, proposing it from one GcpNumberMemory shared by the
 * whole process. DoModal fills the fields from that memory before running the dialog. OK parses
 * the typed text, refuses anything that is not an integer, and stores the number and the tick
 * back; Cancel leaves the memory untouched. The spin box lets the arrows step only within 0..9999,
 * yet it accepts any typed non-negative int.
 */
#include "view/photo/AddGCPDialog.h"

#include "platform/Services.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>
#include <climits>

namespace {
// The arrows step within 0..9999; a typed number is taken as it is, however large.
class NumberSpin : public QSpinBox {
public:
    explicit NumberSpin(QWidget* parent) : QSpinBox(parent)
    {
        setRange(0, INT_MAX);
        // Without group separators the text stays plain digits, which toInt in OnBnClickedOk can
        // parse.
        setGroupSeparatorShown(false);
    }
    void stepBy(int steps) override
    {
        // The sum is taken in long long so that INT_MAX + 1 cannot overflow; the clamp pulls a
        // typed 12000 down to 9999 on the first down arrow.
        long long next = static_cast<long long>(value()) + steps;
        setValue(static_cast<int>(std::min<long long>(std::max<long long>(next, 0), kArrowMax)));
        selectAll();
    }

protected:
    StepEnabled stepEnabled() const override
    {
        StepEnabled e = StepNone;
        if (value() > 0)
            e |= StepDownEnabled;
        if (value() < kArrowMax)
            e |= StepUpEnabled;
        return e;
    }

private:
    static constexpr int kArrowMax = 9999;
};
}  // namespace

GcpNumberMemory& CAddGCPDialog::Remembered()
{
    // A function-local static gives one memory for the whole run, shared by every dialog; with its
    // defaults the first proposal is -1 + 1 = 0.
    static GcpNumberMemory memory;
    return memory;
}

CAddGCPDialog::CAddGCPDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("GCPを追加"));
    spin_ = new NumberSpin(this);
    spin_->setObjectName("number");
    addOne_ = new QCheckBox(QString::fromUtf8("初期値を加算"), this);
    addOne_->setObjectName("addOne");
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QString::fromUtf8("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    buttons->addButton(QString::fromUtf8("キャンセル"), QDialogButtonBox::RejectRole)->setObjectName("cancel");
    // OK goes through our handler so that the remembered values are taken before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &CAddGCPDialog::OnBnClickedOk);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(QString::fromUtf8("ポイント No."), spin_);
    form->addRow(addOne_);
    form->addRow(buttons);
}

int CAddGCPDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CAddGCPDialog::OnInitDialog()
{
    const GcpNumberMemory& m = Remembered();
    number_ = m.addOne == 1 ? m.lastNumber + 1 : m.lastNumber;
    addOne_->setChecked(m.addOne == 1);
    spin_->setValue(number_);
    spin_->selectAll();
    spin_->setFocus();
}

void CAddGCPDialog::OnBnClickedOk()
{
    // The spin box keeps its last valid value while the text is empty: read the text itself.
    bool ok = false;
    // toInt fails on empty, non-numeric or out-of-range text, so the one message covers all three.
    int value = spin_->text().trimmed().toInt(&ok);
    if (!ok) {
        platform::Message("整数を入力してください。", platform::MsgButtons::Ok, platform::MsgIcon::Warning);
        spin_->setFocus();
        spin_->selectAll();
        return;
    }
    number_ = value;
    GcpNumberMemory& m = Remembered();
    m.lastNumber = number_;
    m.addOne = addOne_->isChecked() ? 1 : 0;
    accept();
}
