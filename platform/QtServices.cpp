/*
 * Adapts the platform service interfaces to Qt Widgets: message boxes, file and colour dialogs, a
 * QSettings profile, an xdg-open launcher and the system clipboard. InstallQtServices puts one
 * static instance of each into the service set in force, so they live until the program ends. Each
 * dialog is parented to whichever window is active when it opens. Strings cross through Q and S,
 * which convert between std::string and QString as UTF-8.
 */
#include "platform/QtServices.h"

#include "platform/ProgramWait.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

#include <optional>

namespace platform {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Null when no window of this application is active, so the dialog then opens without a parent.
QWidget* Parent() { return QApplication::activeWindow(); }

// A value outside the switch gives NoButton, which is in no button set and so never becomes the
// default.
QMessageBox::StandardButton ButtonOf(Answer answer)
{
    switch (answer) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

class QtMessages : public IMessages {
public:
    Answer Show(const std::string& text, MsgButtons buttons, MsgIcon icon) override
    {
        return Ask(text, buttons, icon, std::nullopt);
    }
    Answer ShowWithDefault(const std::string& text, MsgButtons buttons, MsgIcon icon, Answer defaultAnswer) override
    {
        return Ask(text, buttons, icon, defaultAnswer);
    }

private:
    // One modal box per call, run with exec, so the call returns only once the box has closed.
    static Answer Ask(const std::string& text, MsgButtons buttons, MsgIcon icon, std::optional<Answer> defaultAnswer)
    {
        QMessageBox box(Parent());
        box.setWindowTitle(kAppTitle);
        box.setText(Q(text));
        switch (icon) {
        case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
        case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
        case MsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
        case MsgIcon::Error: box.setIcon(QMessageBox::Critical); break;
        }
        QMessageBox::StandardButtons standard = QMessageBox::Ok;
        switch (buttons) {
        case MsgButtons::Ok: standard = QMessageBox::Ok; break;
        case MsgButtons::OkCancel: standard = QMessageBox::Ok | QMessageBox::Cancel; break;
        case MsgButtons::YesNo: standard = QMessageBox::Yes | QMessageBox::No; break;
        case MsgButtons::YesNoCancel: standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
        }
        box.setStandardButtons(standard);
        // Esc and the window's close button then give Cancel rather than Yes or No.
        if (buttons == MsgButtons::YesNoCancel)
            box.setEscapeButton(QMessageBox::Cancel);
        // A default outside the shown set is ignored: Yes for an OkCancel box ANDs to zero, so Qt
        // keeps its own default.
        if (defaultAnswer && (standard & ButtonOf(*defaultAnswer)))
            box.setDefaultButton(ButtonOf(*defaultAnswer));
        const int r = box.exec();
        // Any result but the positive button folds into the negative one: for OkCancel an Esc
        // gives Cancel, for YesNo anything but Yes gives No.
        switch (buttons) {
        case MsgButtons::Ok: return Answer::Ok;
        case MsgButtons::OkCancel: return r == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
        case MsgButtons::YesNo: return r == QMessageBox::Yes ? Answer::Yes : Answer::No;
        case MsgButtons::YesNoCancel:
            return r == QMessageBox::Yes ? Answer::Yes : r == QMessageBox::No ? Answer::No : Answer::Cancel;
        }
        return Answer::Cancel;
    }
};

class QtDialogs : public IFileDialogs {
public:
    // path is where the dialog starts; it is overwritten only when a file is picked, so a cancel
    // leaves it as it was.
    bool OpenFile(const std::string& title, const std::string& filter, std::string& path) override
    {
        QString p = QFileDialog::getOpenFileName(Parent(), Q(title), Q(path), Q(filter));
        if (p.isEmpty())
            return false;
        path = S(p);
        return true;
    }
    bool OpenFiles(const std::string& title, const std::string& filter,
                   std::vector<std::string>& paths) override
    {
        QStringList list = QFileDialog::getOpenFileNames(Parent(), Q(title), QString(), Q(filter));
        if (list.isEmpty())
            return false;
        paths.clear();
        for (const QString& p : list)
            paths.push_back(S(p));
        return true;
    }
    bool SaveFile(const std::string& title, const std::string& filter, const std::string& suggested,
                  std::string& path) override
    {
        QString p = QFileDialog::getSaveFileName(Parent(), Q(title), Q(suggested), Q(filter));
        if (p.isEmpty())
            return false;
        path = S(p);
        return true;
    }
    bool ChooseFolder(const std::string& title, std::string& folder) override
    {
        QString p = QFileDialog::getExistingDirectory(Parent(), Q(title), Q(folder));
        if (p.isEmpty())
            return false;
        folder = S(p);
        return true;
    }
    bool ChooseColor(std::uint32_t& rgb) override
    {
        // Only the low 24 bits go in and come back, so 0xFF123456 shows as 0x123456 and any high
        // byte is lost.
        QColor c = QColorDialog::getColor(QColor::fromRgb(rgb & 0xFFFFFFu), Parent());
        if (!c.isValid())
            return false;
        rgb = c.rgb() & 0xFFFFFFu;
        return true;
    }
};

class QtProfile : public IProfile {
public:
    int GetInt(const std::string& s, const std::string& k, int fallback) override
    {
        bool ok = false;
        // A missing key and a text that is no number both leave ok false, so both give fallback.
        int v = Settings().value(Key(s, k)).toInt(&ok);
        return ok ? v : fallback;
    }
    void WriteInt(const std::string& s, const std::string& k, int value) override
    {
        Settings().setValue(Key(s, k), value);
    }
    std::string GetString(const std::string& s, const std::string& k,
                          const std::string& fallback) override
    {
        QVariant v = Settings().value(Key(s, k));
        return v.isValid() ? S(v.toString()) : fallback;
    }
    void WriteString(const std::string& s, const std::string& k, const std::string& value) override
    {
        Settings().setValue(Key(s, k), Q(value));
    }

private:
    // One QSettings for the process, made on first use, so every call reads and writes the same
    // store.
    static QSettings& Settings()
    {
        static QSettings settings(kRegistryKey, kAppTitle);
        return settings;
    }
    // Joined with '/', which QSettings takes as a group: section "View", key "Zoom" gives
    // "View/Zoom".
    static QString Key(const std::string& s, const std::string& k) { return Q(s) + '/' + Q(k); }
};

// xdg-open runs the desktop's program for the path; it ends with a non-zero code when there
// is none or it failed. Some desktops keep it waiting on the program, so only an end within
// kWatchMs is taken as the outcome.
class QtDesktop : public IDesktop {
public:
    bool Open(const std::string& path) override
    {
        const QString opener = QStandardPaths::findExecutable("xdg-open");
        if (opener.isEmpty())
            return false;
        // Not parented: the program it starts must outlive this one, so it is never killed.
        auto* process = new QProcess;
        process->setProgram(opener);
        process->setArguments({Q(path)});
        // No pipes to this program, which the opened program could write into after it ended.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
        // Deleted here because a process that never started sends no finished signal to free it.
        if (!process->waitForStarted(kStartMs)) {
            delete process;
            return false;
        }
        // The lambda keeps its own copy, so hasExpired measures from this start.
        QElapsedTimer clock;
        clock.start();
        QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                         [process, path, clock](int code, QProcess::ExitStatus status) {
                             process->deleteLater();
                             // Only a failure within kWatchMs warns: xdg-open ending with code 4
                             // after 2 s shows CannotOpenText, while the same end after 20 s stays
                             // silent. The path is held by value because Open returned long
                             // before.
                             if ((status != QProcess::NormalExit || code != 0) && !clock.hasExpired(kWatchMs))
                                 Message(CannotOpenText(path), MsgButtons::Ok, MsgIcon::Warning);
                         });
        return true;
    }

private:
    static constexpr int kStartMs = 5000;
    static constexpr int kWatchMs = 15000;
};

class QtClipboard : public IClipboard {
public:
    bool SetText(const std::string& text) override
    {
        QApplication::clipboard()->setText(Q(text));
        return true;
    }
    std::string GetText() override { return S(QApplication::clipboard()->text()); }
};

}  // namespace

IDesktop& QtDesktopService()
{
    static QtDesktop desktop;
    return desktop;
}

bool LoadQtTranslation()
{
    // Static so the installed translator outlives every use; once loaded, isEmpty is false and a
    // second call returns true without installing it twice.
    static QTranslator translator;
    if (!translator.isEmpty())
        return true;
    // When the file is missing nothing is installed, and a later call tries again.
    if (!translator.load("qtbase_ja", QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(&translator);
    return true;
}

void InstallQtServices()
{
    static QtMessages messages;
    static QtDialogs dialogs;
    static QtProfile profile;
    static QtClipboard clipboard;
    static InterfacePrograms programs;
    // All six entries are replaced with statics that live until the program ends; the previous set
    // Install returns is dropped.
    Services s = Get();
    s.messages = &messages;
    s.dialogs = &dialogs;
    s.profile = &profile;
    s.desktop = &QtDesktopService();
    s.clipboard = &clipboard;
    s.programs = &programs;
    Install(s);
}

}  // namespace platform
