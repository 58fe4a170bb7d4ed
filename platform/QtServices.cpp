#include "platform/QtServices.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QUrl>

namespace platform {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QWidget* Parent() { return QApplication::activeWindow(); }

class QtMessages : public IMessages {
public:
    Answer Show(const std::string& text, MsgButtons buttons, MsgIcon icon) override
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
        switch (buttons) {
        case MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            box.exec();
            return Answer::Ok;
        case MsgButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            return box.exec() == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
        case MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
        }
        return Answer::Cancel;
    }
};

class QtDialogs : public IFileDialogs {
public:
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
    static QSettings& Settings()
    {
        static QSettings settings(kRegistryKey, kAppTitle);
        return settings;
    }
    static QString Key(const std::string& s, const std::string& k) { return Q(s) + '/' + Q(k); }
};

class QtDesktop : public IDesktop {
public:
    bool Open(const std::string& path) override
    {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
    }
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

void InstallQtServices()
{
    static QtMessages messages;
    static QtDialogs dialogs;
    static QtProfile profile;
    static QtDesktop desktop;
    static QtClipboard clipboard;
    Services s = Get();  // keeps the POSIX program runner
    s.messages = &messages;
    s.dialogs = &dialogs;
    s.profile = &profile;
    s.desktop = &desktop;
    s.clipboard = &clipboard;
    Install(s);
}

}  // namespace platform
