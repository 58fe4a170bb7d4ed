// The one QApplication of a widget test executable, made on first use.
#pragma once

#include <QApplication>
#include <clocale>

namespace testing_support {

inline QApplication& TestApp()
{
    static int argc = 1;
    static char name[] = "tovak-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        return a;
    }();
    return *app;
}

// As a fixture's first member: widgets among the later members find the application made.
struct UsesTestApp {
    UsesTestApp() { TestApp(); }
};

}  // namespace testing_support
