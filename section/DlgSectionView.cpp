/*
 * A non-modal window that shows one section of the point cloud beside a column of controls, plus a
 * row for stepping through cross sections at a fixed pitch in series mode. The edit boxes are
 * filled from values_ by WriteControls and read back by ReadControls, which checks every box
 * before changing anything. After a read, RecomputeSection has the section control collect points
 * from those values, and DoHighlight hands the shown line to the highlight callback. The polyline
 * is asked of polylineSource_ through an adapter on every use, so the control always sees the
 * current line. Remembered values are loaded at construction and in Create; in the shown code they
 * are written back only when the window closes, and the CAD export writes the direction.
 */
#include "section/DlgSectionView.h"

#include "platform/Services.h"
#include "project/ProgressDialog.h"
#include "section/SectionValues.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The wait cursor while a section is collected or exported.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Copying is deleted so that each override set here is matched by exactly one restore.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// A number as the edit boxes show it: shortest text that reads back the same in 15 digits.
QString NumberText(double value)
{
    // The 'g' format with 15 significant digits drops trailing zeros: 0.1 prints as "0.1" and 2.50
    // as "2.5".
    return QString::number(value, 'g', 15);
}

// The whole text must be a number; blanks around it are allowed.
bool ParseDouble(const QLineEdit* edit, double& value)
{
    // Trimming first lets "  2.5 " pass, because strtod would otherwise stop at the trailing
    // blank.
    const std::string text = edit->text().trimmed().toStdString();
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Anything left after the number rejects the box, so "1.5m" fails. strtod also reads forms
    // such as "1e3" and "inf".
    if (*end != '\0')
        return false;
    value = v;
    return true;
}

bool ParseInt(const QLineEdit* edit, int& value)
{
    // QString::toInt fails on a fraction such as "3.0" and on values beyond int's range. On
    // failure the output is left unchanged.
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    if (ok)
        value = v;
    return ok;
}

const char kFilter[] = "CSV Files (*.csv);;All Files (*)";

// The chosen name with ".csv" added when it has no extension of its own.
std::string WithCsvExtension(const std::string& path)
{
    // A dot counts only after the last '/'. So "dir.v2/out" becomes "dir.v2/out.csv", while
    // "out.txt" is kept as it is.
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".csv";
    return path;
}

}  // namespace

// The polyline as SectionPolyline reads it: a container that asks the source each time.
class SectionPolylineAdapter {
public:
    // Holds the address of the dialog's polylineSource_, so a source replaced later by
    // SetSectionSource is seen without rebuilding the adapter.
    explicit SectionPolylineAdapter(const CDlgSectionView::PolylineSource* source) : source_(source) {}
    const Polyline3& Line() const
    {
        // The static empty polyline is returned when the source is unset or yields null, so size,
        // begin and end still have a valid object.
        static const Polyline3 empty;
        const Polyline3* line = *source_ ? (*source_)() : nullptr;
        return line ? *line : empty;
    }
    std::size_t size() const { return Line().size(); }
    Polyline3::const_iterator begin() const { return Line().begin(); }
    Polyline3::const_iterator end() const { return Line().end(); }

private:
    const CDlgSectionView::PolylineSource* source_;
};

// Only the address of polylineSource_ is taken here, so the adapter can be built before that
// member is assigned.
CDlgSectionView::CDlgSectionView(QWidget* parent)
    : QDialog(parent, Qt::Window), adapter_(std::make_unique<SectionPolylineAdapter>(&polylineSource_))
{
    setWindowTitle(QStringLiteral("断面表示"));
    setModal(false);
    setSizeGripEnabled(true);

    // values_ is loaded before any widget is made; Create loads it again before filling the boxes.
    LoadRemembered();

    ctrl_ = new CSectionCtrl(this);
    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    auto button = [this](const char* text, void (CDlgSectionView::*handler)()) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        // With auto-default off, Enter in an edit box does not press the nearest button; only
        // close_ is made the default.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    toleranceLabel_ = label("トレランス幅");
    tolerance_ = new QLineEdit(this);
    samplingLabel_ = label("サンプリング点数");
    sampling_ = new QLineEdit(this);
    separate_ = new QCheckBox(QStringLiteral("領域で分離"), this);
    updateLine_ = button("線を更新", &CDlgSectionView::OnUpdateLine);
    exportPoints_ = button("書出し (点)", &CDlgSectionView::OnExportPoints);
    importPoints_ = button("読込み (点)", &CDlgSectionView::OnImportPoints);
    exportLines_ = button("書出し (線)", &CDlgSectionView::OnExportLines);
    clipboard_ = button("クリップボード", &CDlgSectionView::OnClipboard);
    down_ = new QRadioButton(QStringLiteral("↓（上から下）"), this);
    up_ = new QRadioButton(QStringLiteral("↑（下から上）"), this);
    auto* direction = new QButtonGroup(this);
    direction->addButton(down_, 0);
    direction->addButton(up_, 1);
    cad_ = button("Kestra出力", &CDlgSectionView::ExportSectionCad);
    analysis_ = button("解析ソフト起動", &CDlgSectionView::OnStartAnalysisSoftware);
    close_ = button("閉じる", &CDlgSectionView::OnBnClickedOk);
    close_->setDefault(true);
    pitchLabel_ = label("横断ピッチ");
    pitch_ = new QLineEdit(this);
    leftLabel_ = label("左長さ");
    left_ = new QLineEdit(this);
    rightLabel_ = label("右長さ");
    right_ = new QLineEdit(this);
    listLabel_ = label("表示断面");
    list_ = new QComboBox(this);
    connect(list_, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { OnSelChangeSection(); });
    prev_ = button("<", &CDlgSectionView::OnPrevSection);
    next_ = button(">", &CDlgSectionView::OnNextSection);
    // The filter turns leaving the pitch, left or right box into the matching OnKillFocus handler.
    for (QLineEdit* edit : {pitch_, left_, right_})
        edit->installEventFilter(this);

    // The series row above the section: labels and boxes side by side.
    int x = 10;
    // The widgets are placed left to right from x = 10, 4 pixels apart, each 22 high at y = 4. A
    // label of hint width 50 puts its box at x = 64.
    for (QWidget* w : std::initializer_list<QWidget*>{pitchLabel_, pitch_, leftLabel_, left_,
                                                      rightLabel_, right_, listLabel_, list_,
                                                      prev_, next_}) {
        const int width = w == list_ ? 90
                          : (w == prev_ || w == next_) ? 24
                          : qobject_cast<QLabel*>(w) ? w->sizeHint().width()
                                                     : 64;
        w->setGeometry(x, 4, width, 22);
        x += width + 4;
    }
    // The right-hand column is as wide as its widest text needs, 87 pixels at the least.
    for (QWidget* w : std::initializer_list<QWidget*>{toleranceLabel_, samplingLabel_, separate_,
                                                      updateLine_, importPoints_, exportPoints_,
                                                      exportLines_, clipboard_, down_, up_, cad_,
                                                      analysis_})
        columnWidth_ = std::max(columnWidth_, w->sizeHint().width());
    // A width of 900 fits the 87-pixel column; a wider column widens the window by the difference,
    // so a 120-pixel column gives 933.
    resize(900 + columnWidth_ - 87, 640);
}

CDlgSectionView::~CDlgSectionView() = default;

void CDlgSectionView::SetSectionSource(const SectionCloudView& cloud, std::shared_ptr<const void> owner,
                                       PolylineSource polyline, const SectionOffset& offset)
{
    // The offset is kept for CSV import, and the owner is handed on to the control together with
    // the cloud.
    offset_ = offset;
    polylineSource_ = std::move(polyline);
    ctrl_->SetSource(cloud, SectionPolyline(adapter_.get()), offset, std::move(owner));
}

void CDlgSectionView::SetMultiSectionFlag(int value)
{
    // Writes through the reference that MultiSectionFlag returns.
    MultiSectionFlag() = value;
}

ProjectPaths CDlgSectionView::CurrentPaths() const
{
    // Without a paths source, default-constructed paths are returned.
    return pathsSource_ ? pathsSource_() : ProjectPaths();
}

void CDlgSectionView::LoadRemembered()
{
    values_ = RememberedSectionValues();
}

void CDlgSectionView::Create()
{
    // The order matters: the boxes are filled, then FillSectionList reads them back and sets
    // sectionIndex_, and only then is the section computed and highlighted.
    LoadRemembered();
    WriteControls();
    FillSectionList();
    ctrl_->SetSeparateMode(values_.separate);
    RecomputeSection();
    DoHighlight();
    show();
}

void CDlgSectionView::WriteControls()
{
    tolerance_->setText(NumberText(values_.tolerance));
    sampling_->setText(QString::number(values_.sampling));
    pitch_->setText(NumberText(values_.pitch));
    left_->setText(NumberText(values_.leftArm));
    right_->setText(NumberText(values_.rightArm));
    separate_->setChecked(values_.separate != 0);
    (values_.direction == 1 ? up_ : down_)->setChecked(true);
    // The list may still be empty here (Create fills it afterwards), so an index the list does not
    // hold is skipped.
    if (sectionIndex_ < list_->count())
        list_->setCurrentIndex(sectionIndex_);
}

bool CDlgSectionView::ReadControls()
{
    double tolerance = 0, pitch = 0, left = 0, right = 0;
    int sampling = 0;
    QLineEdit* bad = nullptr;
    // The boxes are checked in the order tolerance, sampling, pitch, left, right. The first bad
    // one stops the read, and values_ stays untouched, so no partial update happens.
    if (!ParseDouble(tolerance_, tolerance))
        bad = tolerance_;
    else if (!ParseInt(sampling_, sampling))
        bad = sampling_;
    else if (!ParseDouble(pitch_, pitch))
        bad = pitch_;
    else if (!ParseDouble(left_, left))
        bad = left_;
    else if (!ParseDouble(right_, right))
        bad = right_;
    if (bad) {
        // Only the sampling box asks for an integer; every other box asks for a number.
        platform::Message(bad == sampling_ ? "整数を入力してください。" : "数値を入力してください。");
        bad->setFocus();
        bad->selectAll();
        return false;
    }
    values_.tolerance = tolerance;
    values_.sampling = sampling;
    values_.pitch = pitch;
    values_.leftArm = left;
    values_.rightArm = right;
    values_.separate = separate_->isChecked() ? 1 : 0;
    values_.direction = up_->isChecked() ? 1 : 0;
    // An empty list selects nothing; the section shown is then the first.
    sectionIndex_ = std::max(list_->currentIndex(), 0);
    return true;
}

SectionExportSettings CDlgSectionView::Settings() const
{
    SectionExportSettings s;
    // Copies the SectionValues part of the settings; series is set separately.
    static_cast<SectionValues&>(s) = values_;
    s.series = IsSeries();
    return s;
}

void CDlgSectionView::FillSectionList()
{
    if (!IsSeries())
        return;
    // The station shown before the list is refilled; none before the first cross section.
    const bool shown = !ctrl_->crossLine.empty();
    // The station is captured before ReadControls and the refill, because both can change what the
    // control reports.
    const double station = ctrl_->crossStation;
    const int kept = std::max(list_->currentIndex(), 0);
    // When a box is bad, the list is left as it was.
    if (!ReadControls())
        return;
    const int n = ctrl_->CountCrossSections(values_.pitch);
    list_->clear();
    for (int i = 0; i < n; ++i)
        list_->addItem(QString::fromStdString(ctrl_->FormatStationLabel(values_.pitch, i)));
    // Something stays selected: the station nearest the one shown, else the kept entry or
    // the last, so the section shown is always one the list names.
    int index = -1;
    if (n > 0)
        index = shown ? ctrl_->NearestCrossSection(values_.pitch, station) : std::min(kept, n - 1);
    list_->setCurrentIndex(index);
    sectionIndex_ = std::max(index, 0);
}

void CDlgSectionView::RecomputeSection()
{
    {
        // The block ends the wait cursor before the repaint is requested.
        WaitCursor wait;
        if (IsSeries())
            ctrl_->MakeCrossSection(values_.tolerance, values_.sampling, values_.pitch, values_.leftArm,
                                    values_.rightArm, sectionIndex_);
        else
            ctrl_->CollectSectionPoints(values_.tolerance, values_.sampling, nullptr, 0.0);
    }
    ctrl_->update();
}

void CDlgSectionView::RefreshSection()
{
    // The ground lines and separate mode belong to the old section, so they are dropped;
    // OnUpdateLine rebuilds them.
    ctrl_->groundLines.clear();
    ctrl_->SetSeparateMode(0);
    RecomputeSection();
    DoHighlight();
}

Polyline3 CDlgSectionView::ShownLine() const
{
    Polyline3 line;
    if (IsSeries()) {
        // In series mode the shown line is the control's current cross line, converted point by
        // point.
        for (const SectionXYZ& p : ctrl_->crossLine)
            line.push_back(LinePoint3{p.x, p.y, p.z});
    } else {
        line = adapter_->Line();
    }
    return line;
}

void CDlgSectionView::DoHighlight()
{
    // Without a highlight callback, nothing is sent.
    if (highlight_)
        highlight_(ShownLine(), values_.tolerance);
}

void CDlgSectionView::LayoutControls()
{
    const QRect client = rect();
    // r and b are one past the right and bottom pixels.
    const int l = client.left(), t = client.top(), r = client.right() + 1, b = client.bottom() + 1;
    const bool series = IsSeries();
    for (QWidget* w : std::initializer_list<QWidget*>{pitchLabel_, leftLabel_, rightLabel_, listLabel_,
                                                      pitch_, left_, right_, list_, prev_, next_,
                                                      down_, up_})
        w->setVisible(series);
    const int column = r - 8 - columnWidth_;  // the column's left edge
    // In series mode the control starts at y = 30, below the series row (y = 4, 22 high).
    if (series)
        ctrl_->setGeometry(QRect(QPoint(l + 10, 30), QPoint(column - 5 - 1, b - 10 - 1)));
    else
        ctrl_->setGeometry(QRect(QPoint(l + 10, t + 10), QPoint(column - 5 - 1, b - 10 - 1)));
    struct Place {
        QWidget* widget;
        int top, height;
    };
    // The reading-back button sits in the column's gap between updating and writing.
    for (const Place& p : {Place{toleranceLabel_, 10, 20}, Place{tolerance_, 30, 20},
                           Place{samplingLabel_, 70, 20}, Place{sampling_, 90, 20},
                           Place{separate_, 120, 20}, Place{updateLine_, 150, 30},
                           Place{importPoints_, 190, 30}, Place{exportPoints_, 230, 30},
                           Place{exportLines_, 270, 30}, Place{clipboard_, 330, 30},
                           Place{down_, 390, 20}, Place{up_, 410, 20}, Place{cad_, 440, 30},
                           Place{analysis_, 480, 30}})
        p.widget->setGeometry(column, p.top, columnWidth_, p.height);
    // The close button is 60 high and ends 10 pixels above the bottom.
    close_->setGeometry(column, b - 70, columnWidth_, 60);
    ctrl_->update();
}

void CDlgSectionView::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayoutControls();
}

void CDlgSectionView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    LayoutControls();
}

bool CDlgSectionView::eventFilter(QObject* watched, QEvent* event)
{
    // Only focus loss is acted on, and every event is passed on afterwards.
    if (event->type() == QEvent::FocusOut) {
        if (watched == pitch_)
            OnKillFocusPitch();
        else if (watched == left_)
            OnKillFocusLeft();
        else if (watched == right_)
            OnKillFocusRight();
    }
    return QDialog::eventFilter(watched, event);
}

void CDlgSectionView::OnSelChangeSection()
{
    if (!ReadControls())
        return;
    RefreshSection();
}

void CDlgSectionView::OnNextSection()
{
    const int s = list_->currentIndex(), n = list_->count();
    // Nothing happens at the last entry, or on an empty list, where -1 >= -1 holds.
    if (s >= n - 1)
        return;
    sectionIndex_ = s + 1;
    list_->setCurrentIndex(sectionIndex_);
    OnSelChangeSection();
}

void CDlgSectionView::OnPrevSection()
{
    const int s = list_->currentIndex();
    // Nothing happens at the first entry, or when nothing is selected.
    if (s < 1)
        return;
    sectionIndex_ = s - 1;
    list_->setCurrentIndex(sectionIndex_);
    OnSelChangeSection();
}

bool CDlgSectionView::ReadChanged(const double& value)
{
    // value refers into values_, so it is copied before ReadControls overwrites it. The result is
    // true only when every box reads and this value changed, so pitch 10 read again as 10
    // refreshes nothing.
    const double before = value;
    return ReadControls() && value != before;
}

void CDlgSectionView::OnKillFocusPitch()
{
    if (!ReadChanged(values_.pitch))
        return;
    // A new pitch changes the number and stations of cross sections, so the list is refilled
    // before the section is refreshed.
    FillSectionList();
    RefreshSection();
}

void CDlgSectionView::OnKillFocusLeft()
{
    if (ReadChanged(values_.leftArm))
        RefreshSection();
}

void CDlgSectionView::OnKillFocusRight()
{
    if (ReadChanged(values_.rightArm))
        RefreshSection();
}

void CDlgSectionView::OnUpdateLine()
{
    if (!ReadControls())
        return;
    ctrl_->SetSeparateMode(values_.separate);
    RecomputeSection();
    {
        WaitCursor wait;
        // The ground lines are rebuilt only after the section has been recomputed, under a wait
        // cursor of their own.
        ctrl_->UpdateGroundLines();
    }
    ctrl_->update();
}

void CDlgSectionView::OnStartAnalysisSoftware()
{
    QMenu menu(this);
    QMenu* apps = menu.addMenu(QStringLiteral("アプリ選択"));
    apps->addAction(QStringLiteral("Velmar"), this, &CDlgSectionView::OnVelmar);
    // Only the submenu is shown, at the mouse pointer; the outer menu is never opened.
    apps->exec(QCursor::pos());
}

void CDlgSectionView::OnBnClickedOk()
{
    if (!ReadControls())
        return;
    // The direction is remembered by the CAD export alone.
    SectionValues& v = RememberedSectionValues();
    // The remembered direction survives closing: with remembered 1 and dialog 0, it stays 1.
    const int direction = v.direction;
    v = values_;
    v.direction = direction;
    accept();
}

void CDlgSectionView::reject()
{
    // Hiding keeps the window and its state, so a later Create shows it again.
    hide();
    setResult(QDialog::Rejected);
}

void CDlgSectionView::OnVelmar()
{
    const ProjectPaths paths = CurrentPaths();
    const std::string path = WriteSectionXml(*ctrl_, paths.workspaceDir);
    // An empty path means no XML was written, so nothing is launched.
    if (!path.empty())
        LaunchVelmar(paths.velmarPath, path);
}

void CDlgSectionView::ExportSectionCad()
{
    WaitCursor wait;
    if (!ReadControls())
        return;
    // The direction is remembered as soon as the boxes read, whatever the export then does.
    RememberedSectionValues().direction = values_.direction;
    auto makeProgress = [this]() -> std::unique_ptr<platform::IProgress> {
        // The progress dialog is made only when the export asks for one, parented to the top
        // window of this dialog's parent, or to this dialog when there is none.
        auto dialog = std::make_unique<CProgressDialog>(parentWidget() ? parentWidget()->window() : this);
        dialog->setWindowTitle(QStringLiteral("断面CAD出力"));
        dialog->show();
        return dialog;
    };
    const ProjectPaths paths = CurrentPaths();
    ::ExportSectionCad(*ctrl_, Settings(), paths.workspaceDir, paths.kestraPath, makeProgress);
    ctrl_->update();
}

void CDlgSectionView::OnExportPoints()
{
    // Checked before the save dialog, so an empty section asks for no file.
    if (ctrl_->sectionPoints.empty()) {
        platform::Message("断面に点がありません。");
        return;
    }
    std::string path;
    if (!platform::Dialogs().SaveFile("書出し (点)", kFilter, "", path))
        return;
    path = WithCsvExtension(path);
    // The writer reports success as 1; any other result shows the cannot-write text for the path.
    if (WriteSectionPointsCsv(path, *ctrl_) == 1)
        platform::Message("ファイル出力しました");
    else
        platform::Message(CannotWriteText(path));
}

void CDlgSectionView::OnExportLines()
{
    // Asked before a file is chosen, so that no file is touched for nothing.
    if (ctrl_->groundLines.empty()) {
        platform::Message(kUpdateLineFirst);
        return;
    }
    std::string path;
    if (!platform::Dialogs().SaveFile("書出し (線)", kFilter, "", path))
        return;
    path = WithCsvExtension(path);
    if (WriteSectionLinesCsv(path, *ctrl_, separate_->isChecked()) == 1)
        platform::Message("ファイル出力しました");
    else
        platform::Message(CannotWriteText(path));
}

void CDlgSectionView::OnImportPoints()
{
    std::string path;
    if (!platform::Dialogs().OpenFile("読込み (点)", kFilter, path))
        return;
    int skipped = 0;
    // When the reader fails, the method returns without updating bounds or repainting.
    if (!ReadSectionPointsCsv(path, offset_, ctrl_->sectionPoints, &skipped))
        return;
    ctrl_->UpdateBounds();
    ctrl_->update();
    // Lines the reader skipped are counted and reported once, after the repaint.
    if (skipped > 0)
        platform::Message("項目が9個に満たない " + std::to_string(skipped) + " 行を読み飛ばしました。");
}

void CDlgSectionView::OnClipboard()
{
    // At least two working vertices are needed, or the user is told to update the line first.
    if (ctrl_->workingVertices.size() < 2) {
        platform::Message(kUpdateLineFirst);
        return;
    }
    std::string text;
    // The lines are written with tab separators and CRLF line ends, and split by region when the
    // box is checked.
    if (!WriteSectionLines(text, ctrl_->groundLines, separate_->isChecked(), '\t', "\r\n", false))
        return;
    if (!platform::Clipboard().SetText(text)) {
        platform::Message("Cannot open the Clipboard");
        return;
    }
    platform::Message("クリップボードに座標をコピーしました。");
}
