// Renders the window after a solve into a PNG, for the README:
//   rodtherm-screenshot docs/screenshot.png
// Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "text/icu_symbols.hpp"
#include "ui/application.hpp"
#include "ui/my_form.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

// Drives the real form as a user would: it fills three fields found by object name, clicks the
// button, then grabs the widget into an image file. The exit code is 1 if saving fails, otherwise
// 0.
int main(int argc, char *argv[])
{
    // Must come before QApplication, whose constructor picks the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Rodtherm::installRussianTranslation(app);
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshot.png");

    Rodtherm::MyForm window(Rodtherm::symbolsForLocale("ru_RU"));
    window.show();
    // findChild returns null unless both name and type match a child of the form.
    window.findChild<QLineEdit *>(QStringLiteral("textBox1"))->setText(QStringLiteral("100000000"));
    // The comma is the ru_RU decimal mark, so this reads as 0.005.
    window.findChild<QLineEdit *>(QStringLiteral("textBox2"))->setText(QStringLiteral("0,005"));
    window.findChild<QLineEdit *>(QStringLiteral("textBox3"))->setText(QStringLiteral("500"));
    window.findChild<QPushButton *>(QStringLiteral("button1"))->click();
    // Handles events still queued after the click before the grab.
    QApplication::processEvents();

    // save takes the image format from the path's suffix, so a path without a known one fails here
    // too.
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "rodtherm-screenshot: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
