// make_manual: turns the manual's Markdown source into the PDF of the program folder at build
// time, with Qt's own Markdown reader and PDF writer and the Japanese IPA font (Debian's
// fonts-ipafont-gothic), which the PDF embeds. Runs with QT_QPA_PLATFORM=offscreen.
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_manual MANUAL.md MANUAL.pdf\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_manual: cannot read %s\n", argv[1]);
        return 1;
    }
    // Without it every Japanese character would come out as an empty box.
    const QString family = QStringLiteral("IPAPGothic");
    if (!QFontDatabase().families().contains(family)) {
        std::fprintf(stderr, "make_manual: the font %s is missing (fonts-ipafont-gothic)\n", qPrintable(family));
        return 1;
    }
    QTextDocument document;
    document.setDefaultFont(QFont(family, 10));
    document.setMarkdown(QString::fromUtf8(source.readAll()));

    // Written whole or not at all, so that a failed build leaves no cut manual behind.
    QSaveFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "make_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    {
        QPdfWriter pdf(&out);
        pdf.setTitle(QStringLiteral("Tovak 取り扱い説明書"));
        pdf.setCreator(QStringLiteral("Tovak"));
        pdf.setResolution(300);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
        document.print(&pdf);
    }
    if (!out.commit()) {
        std::fprintf(stderr, "make_manual: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
