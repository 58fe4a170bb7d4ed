// gcp_edit: the GCP coordinate editor, started by Tovak with the exchange file's name.
#include "gcp_edit/GcpEditDialog.h"

#include "platform/QtServices.h"
#include "platform/Services.h"

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    platform::InstallQtServices();
    // Qt's own buttons in Japanese, as in Tovak's questions.
    if (!platform::LoadQtTranslation())
        std::fprintf(stderr, "gcp_edit: Qt's Japanese translation is not installed (qttranslations5-l10n)\n");
    if (argc != 2) {
        platform::Message("使い方: gcp_edit GCP座標ファイル", platform::MsgButtons::Ok, platform::MsgIcon::Error);
        return 2;
    }
    const char* mainWindow = std::getenv(gcpedit::kMainWindowVariable);
    return gcpedit::RunGcpEdit(argv[1], mainWindow ? std::strtoull(mainWindow, nullptr, 0) : 0);
}
