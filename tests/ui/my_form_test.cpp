#include "ui/application.hpp"
#include "ui/my_form.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

namespace Rodtherm {
namespace {

const NumberSymbols english = NumberSymbols::forLocale("en_US");
const NumberSymbols russian = NumberSymbols::forLocale("ru_RU");

NumberSymbols symbolsFor(const QString &locale)
{
    return locale == QLatin1String("ru_RU") ? russian : english;
}

QWidget *control(QWidget &form, const char *name)
{
    return form.findChild<QWidget *>(QString::fromLatin1(name));
}

QLineEdit *field(QWidget &form, const char *name)
{
    return form.findChild<QLineEdit *>(QString::fromLatin1(name));
}

QPushButton *button(QWidget &form)
{
    return form.findChild<QPushButton *>(QStringLiteral("button1"));
}

// Types the text key by key, Cyrillic and symbols included.
void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

bool showActive(QWidget &form)
{
    form.show();
    return QTest::qWaitForWindowActive(&form);
}

void fill(QWidget &form, const QString &q, const QString &R, const QString &Ts)
{
    field(form, "textBox1")->setText(q);
    field(form, "textBox2")->setText(R);
    field(form, "textBox3")->setText(Ts);
}

// Runs `answer` on the error report once it is up; the flag tells whether it came.
struct ReportHandler {
    bool came = false;
    QString text;
    QString details;

    void arm(const char *buttonName)
    {
        QTimer::singleShot(0, [this, buttonName] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            came = true;
            text = box->text();
            details = box->informativeText();
            box->findChild<QPushButton *>(QString::fromLatin1(buttonName))->click();
        });
    }
};

// The design layout: place and size at a 6 x 13 character cell.
struct Design {
    const char *name;
    int x, y, width, height;
};

const Design kDesign[]
        = {{"label1", 152, 7, 223, 26},     {"label2", 53, 43, 158, 13},    {"label3", 47, 96, 164, 13},
           {"label4", 12, 143, 246, 26},    {"textBox1", 276, 40, 207, 20}, {"textBox2", 275, 96, 207, 20},
           {"textBox3", 275, 149, 207, 20}, {"button1", 208, 187, 75, 23},  {"label5", 11, 221, 259, 13},
           {"textBox4", 276, 221, 206, 20}};

} // namespace

class MyFormTest : public QObject
{
    Q_OBJECT

private slots:
    void structure_data();
    void structure();
    void geometryScalesWithTheFont();
    void nothingOverlapsAndEveryTextShows();
    void windowAndFocusAtStart();
    void contextMenuIsRussian();
    void tabCycle_data();
    void tabCycle();
    void enterInAFieldDoesNotSolve_data();
    void enterInAFieldDoesNotSolve();
    void keysOnTheButtonSolve_data();
    void keysOnTheButtonSolve();
    void resultFieldIsReadOnlyButCopyable();
    void solve_data();
    void solve();
    void secondSolveReplacesTheResult();
    void badField_data();
    void badField();
    void quitEndsTheEventLoop();
    void executable_data();
    void executable();
};

static void addControlRow(const char *name, const char *kind, const QString &text, int alignment, bool readOnly = false)
{
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << text << alignment << readOnly;
}

void MyFormTest::structure_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<bool>("readOnly");

    const int topLeft = int(Qt::AlignLeft | Qt::AlignTop);
    const int center = int(Qt::AlignCenter);
    addControlRow("label1", "QLabel",
                  QStringLiteral("Расчёт температуры в центре топливного \r\nстержня из диоксида плутония"), center);
    addControlRow("label2", "QLabel", QStringLiteral("Мощность источника, Вт/м^3"), topLeft);
    addControlRow("label3", "QLabel", QStringLiteral("Радиус топливного стержня, м"), topLeft);
    addControlRow("label4", "QLabel",
                  QStringLiteral("Заданное значение температуры поверхности \r\nтопливного стержня, \u0421^o"),
                  int(Qt::AlignTop | Qt::AlignHCenter));
    addControlRow("textBox1", "QLineEdit", QString(), center);
    addControlRow("textBox2", "QLineEdit", QString(), center);
    addControlRow("textBox3", "QLineEdit", QString(), center);
    addControlRow("button1", "QPushButton", QStringLiteral("Решить"), -1);
    addControlRow("label5", "QLabel", QStringLiteral("Температураа в центре топливного стержня, \u0421^o\r\n"),
                  topLeft);
    addControlRow("textBox4", "QLineEdit", QString(), center, true);
}

void MyFormTest::structure()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(bool, readOnly);

    MyForm form(english);
    QWidget *w = control(form, name.toLatin1().constData());
    QVERIFY(w);
    QCOMPARE(w->parentWidget(), &form);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    QCOMPARE(w->property("text").toString(), text);
    if (alignment >= 0)
        QCOMPARE(w->property("alignment").toInt(), alignment);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        QCOMPARE(edit->isReadOnly(), readOnly);
    if (qobject_cast<QLabel *>(w))
        QCOMPARE(w->focusPolicy(), Qt::NoFocus);
}

void MyFormTest::geometryScalesWithTheFont()
{
    MyForm form(english);
    QVERIFY(showActive(form));
    const QFontMetricsF metrics(form.font());
    const double fx = metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"))
            / 52.0 / 6.0;
    const double fy = metrics.height() / 13.0;
    auto scaled = [](int v, double f) { return qRound(v * f); };

    QCOMPARE(form.size(), QSize(scaled(495, fx), scaled(249, fy)));
    const auto check = [&] {
        for (const Design &d : kDesign) {
            QWidget *w = control(form, d.name);
            QCOMPARE(w->pos(), QPoint(scaled(d.x, fx), scaled(d.y, fy)));
            // Labels take the size of their text, the rest their design size.
            const QSize expected
                    = qobject_cast<QLabel *>(w) ? w->sizeHint() : QSize(scaled(d.width, fx), scaled(d.height, fy));
            QCOMPARE(w->size(), expected);
        }
    };
    check();
    // Anchored top left: a resize moves nothing.
    form.resize(form.width() + 200, form.height() + 100);
    QTest::qWait(10);
    check();
}

void MyFormTest::nothingOverlapsAndEveryTextShows()
{
    MyForm form(english);
    QVERIFY(showActive(form));
    for (std::size_t i = 0; i < std::size(kDesign); ++i) {
        QWidget *a = control(form, kDesign[i].name);
        QVERIFY2(form.rect().contains(a->geometry()), kDesign[i].name);
        for (std::size_t j = i + 1; j < std::size(kDesign); ++j) {
            QWidget *b = control(form, kDesign[j].name);
            QVERIFY2(!a->geometry().intersects(b->geometry()),
                     qPrintable(QStringLiteral("%1 overlaps %2").arg(a->objectName(), b->objectName())));
        }
        if (auto *label = qobject_cast<QLabel *>(a)) {
            // Every line's glyphs fit; trailing blanks and a final line break draw nothing.
            int lines = 0;
            for (const QString &line : label->text().split(QStringLiteral("\r\n"))) {
                if (line.trimmed().isEmpty())
                    continue;
                ++lines;
                QVERIFY2(label->fontMetrics().horizontalAdvance(line.trimmed()) <= label->width(),
                         qPrintable(label->objectName() + QStringLiteral(": ") + line));
            }
            QVERIFY2(label->height() >= lines * label->fontMetrics().height(), qPrintable(label->objectName()));
        }
        if (auto *push = qobject_cast<QPushButton *>(a))
            QVERIFY(push->width() >= push->fontMetrics().horizontalAdvance(push->text()));
    }
}

void MyFormTest::windowAndFocusAtStart()
{
    MyForm form(english);
    QVERIFY(showActive(form));
    QCOMPARE(form.objectName(), QStringLiteral("MyForm"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Расчёт температуры в центре стержня  "));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    QVERIFY(form.minimumSize() != form.maximumSize());
    QCOMPARE(QApplication::focusWidget(), field(form, "textBox1"));
}

void MyFormTest::contextMenuIsRussian()
{
    MyForm form(english);
    const std::unique_ptr<QMenu> menu(field(form, "textBox1")->createStandardContextMenu());
    int entries = 0;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        ++entries;
        const QString text = action->text();
        QVERIFY2(std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; }),
                 qPrintable(text));
    }
    QVERIFY(entries >= 5);
}

void MyFormTest::tabCycle_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("tab") << int(Qt::Key_Tab) << QStringList {"textBox2", "textBox3", "button1", "textBox4", "textBox1"};
    QTest::newRow("shiftTab") << int(Qt::Key_Backtab)
                              << QStringList {"textBox4", "button1", "textBox3", "textBox2", "textBox1"};
}

void MyFormTest::tabCycle()
{
    QFETCH(int, key);
    QFETCH(QStringList, order);
    MyForm form(english);
    QVERIFY(showActive(form));
    for (const QString &next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
}

void MyFormTest::enterInAFieldDoesNotSolve_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    for (const char *name : {"textBox1", "textBox2", "textBox3"}) {
        QTest::addRow("%s-return", name) << QString::fromLatin1(name) << int(Qt::Key_Return);
        QTest::addRow("%s-enter", name) << QString::fromLatin1(name) << int(Qt::Key_Enter);
    }
}

void MyFormTest::enterInAFieldDoesNotSolve()
{
    QFETCH(QString, name);
    QFETCH(int, key);
    MyForm form(english);
    QVERIFY(showActive(form));
    fill(form, "100000000", "0.005", "500");
    QLineEdit *edit = field(form, name.toLatin1().constData());
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(field(form, "textBox4")->text(), QString());
}

void MyFormTest::keysOnTheButtonSolve_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
}

void MyFormTest::keysOnTheButtonSolve()
{
    QFETCH(int, key);
    MyForm form(english);
    QVERIFY(showActive(form));
    fill(form, "100000000", "0.005", "500");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button(form));
    QTest::keyClick(button(form), Qt::Key(key));
    QCOMPARE(field(form, "textBox4")->text(), QStringLiteral("500.000005"));
}

void MyFormTest::resultFieldIsReadOnlyButCopyable()
{
    MyForm form(english);
    QVERIFY(showActive(form));
    fill(form, "100000000", "0.005", "500");
    QTest::mouseClick(button(form), Qt::LeftButton);
    QLineEdit *result = field(form, "textBox4");
    QCOMPARE(result->text(), QStringLiteral("500.000005"));

    result->setFocus();
    QTest::keyClicks(result, "123");
    QTest::keyClick(result, Qt::Key_Backspace);
    QTest::keyClick(result, Qt::Key_Delete);
    QCOMPARE(result->text(), QStringLiteral("500.000005"));

    QApplication::clipboard()->clear();
    QTest::keyClick(result, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(result, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("500.000005"));
}

static void addSolveRow(const char *name, const char *locale, const char *q, const char *R, const char *Ts,
                        const char *shown)
{
    QTest::newRow(name) << QString::fromLatin1(locale) << QString::fromUtf8(q) << QString::fromUtf8(R)
                        << QString::fromUtf8(Ts) << QString::fromUtf8(shown);
}

void MyFormTest::solve_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("q");
    QTest::addColumn<QString>("R");
    QTest::addColumn<QString>("Ts");
    QTest::addColumn<QString>("shown");

    addSolveRow("allZero", "en_US", "0", "0", "0", "0");
    addSolveRow("reference500", "en_US", "100000000", "0.005", "500", "500.000005");
    addSolveRow("reference500Russian", "ru_RU", "100000000", "0,005", "500", "500,000005");
    addSolveRow("reference0", "en_US", "100000000", "0.005", "0", "6.93878330809219");
    addSolveRow("reference600", "ru_RU", "1000000000", "0,004", "600", "600,000018518517");
    addSolveRow("noHeatOne", "en_US", "0", "0", "1", "1");
    addSolveRow("noHeatMilli", "ru_RU", "0", "0", "0,001", "0,001");
    addSolveRow("heat30", "en_US", "30", "1", "0", "1.08796896790493");
    addSolveRow("heat31", "en_US", "31", "1", "0", "1.11956194848156");
    addSolveRow("belowSlotJump", "en_US", "0.0547", "1", "0", "0.00207984994756204");
    addSolveRow("aboveSlotJump", "en_US", "0.0548", "1", "0", "0.0020836522363896");
    addSolveRow("tinyHeat", "en_US", "1e-12", "1", "0", "3.80228136882129E-14");
    addSolveRow("tinyHeatRussian", "ru_RU", "1e-12", "1", "0", "3,80228136882129E-14");
    addSolveRow("noHeatMinusOne", "en_US", "0", "0", "-1", "-1");
    addSolveRow("negativeSurface", "en_US", "100000000", "0.005", "-500", "499.999950949994");
    addSolveRow("heatSink", "en_US", "-100000000", "0.001", "0", "NaN");
    addSolveRow("heatSinkRussian", "ru_RU", "-100000000", "0,001", "0", "не\u00A0число");
    addSolveRow("exponent", "en_US", "1e8", "0.005", "500", "500.000005");
    addSolveRow("spaces", "en_US", " 100000000 ", "0.005", "500", "500.000005");
    addSolveRow("plus", "ru_RU", "+100000000", "0,005", "500", "500,000005");
    addSolveRow("groupedRussian", "ru_RU", "100 000 000", "0,005", "500", "500,000005");
    addSolveRow("nanSymbol", "en_US", "100000000", "NaN", "500", "NaN");
    addSolveRow("nanSymbolRussian", "ru_RU", "100000000", "0,005", "не число", "не\u00A0число");
    addSolveRow("infinity", "en_US", "∞", "0.005", "500", "NaN");
}

void MyFormTest::solve()
{
    QFETCH(QString, locale);
    QFETCH(QString, q);
    QFETCH(QString, R);
    QFETCH(QString, Ts);
    QFETCH(QString, shown);

    MyForm form(symbolsFor(locale));
    QVERIFY(showActive(form));
    type(field(form, "textBox1"), q);
    type(field(form, "textBox2"), R);
    type(field(form, "textBox3"), Ts);
    QTest::mouseClick(button(form), Qt::LeftButton);
    QCOMPARE(field(form, "textBox4")->text(), shown);
    QCOMPARE(field(form, "textBox1")->text(), q);
}

void MyFormTest::secondSolveReplacesTheResult()
{
    MyForm form(english);
    QVERIFY(showActive(form));
    fill(form, "100000000", "0.005", "500");
    button(form)->click();
    QCOMPARE(field(form, "textBox4")->text(), QStringLiteral("500.000005"));
    field(form, "textBox3")->setText("0");
    button(form)->click();
    QCOMPARE(field(form, "textBox4")->text(), QStringLiteral("6.93878330809219"));
}

static void addBadRow(const char *name, const char *locale, const char *q, const char *R, const char *Ts,
                      const char *bad, const QString &caption, const QString &problem)
{
    QTest::newRow(name) << QString::fromLatin1(locale) << QString::fromUtf8(q) << QString::fromUtf8(R)
                        << QString::fromUtf8(Ts) << QString::fromLatin1(bad) << caption << problem;
}

void MyFormTest::badField_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("q");
    QTest::addColumn<QString>("R");
    QTest::addColumn<QString>("Ts");
    QTest::addColumn<QString>("bad");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("problem");

    const QString power = QStringLiteral("Мощность источника, Вт/м^3");
    const QString radius = QStringLiteral("Радиус топливного стержня, м");
    const QString surface = QStringLiteral("Заданное значение температуры поверхности топливного стержня, \u0421^o");
    const QString pointIsDecimal = QStringLiteral("Текст не является числом. Десятичный разделитель здесь — «.».");
    const QString commaIsDecimal = QStringLiteral("Текст не является числом. Десятичный разделитель здесь — «,».");
    const QString empty = QStringLiteral("Поле пустое.");
    const QString tooLarge = QStringLiteral("Число выходит за пределы диапазона чисел двойной точности.");

    addBadRow("powerBad", "en_US", "abc", "0.005", "500", "textBox1", power, pointIsDecimal);
    addBadRow("radiusBad", "en_US", "100000000", "0.0.5", "500", "textBox2", radius, pointIsDecimal);
    addBadRow("surfaceBad", "en_US", "100000000", "0.005", "5-", "textBox3", surface, pointIsDecimal);
    addBadRow("twoBadNamesFirst", "en_US", "1e8", "x", "y", "textBox2", radius, pointIsDecimal);
    addBadRow("allEmpty", "en_US", "", "", "", "textBox1", power, empty);
    addBadRow("onlySpaces", "ru_RU", "100000000", "   ", "500", "textBox2", radius, empty);
    addBadRow("overflow", "en_US", "1e400", "0.005", "500", "textBox1", power, tooLarge);
    addBadRow("pointUnderRussian", "ru_RU", "100000000", "0.005", "500", "textBox2", radius, commaIsDecimal);
    addBadRow("commaUnderEnglish", "en_US", "100000000", "0,005", "500", "textBox2", radius, pointIsDecimal);
    addBadRow("misgroupedUnderEnglish", "en_US", "1,5e8", "0.005", "500", "textBox1", power, pointIsDecimal);
}

void MyFormTest::badField()
{
    QFETCH(QString, locale);
    QFETCH(QString, q);
    QFETCH(QString, R);
    QFETCH(QString, Ts);
    QFETCH(QString, bad);
    QFETCH(QString, caption);
    QFETCH(QString, problem);

    MyForm form(symbolsFor(locale));
    QVERIFY(showActive(form));
    field(form, "textBox4")->setText("previous");
    fill(form, q, R, Ts);

    ReportHandler report;
    report.arm("continueButton");
    QTest::mouseClick(button(form), Qt::LeftButton);
    QVERIFY(report.came);
    QVERIFY2(report.text.contains(QStringLiteral("«%1»").arg(caption)), qPrintable(report.text));
    const QString typed = bad == "textBox1" ? q : bad == "textBox2" ? R : Ts;
    // What was typed is quoted, unless there is nothing to quote.
    const QString quoted = QStringLiteral("«%1»").arg(typed);
    QVERIFY2(report.details.contains(quoted) != typed.trimmed().isEmpty(), qPrintable(report.details));
    QVERIFY2(report.details.endsWith(problem), qPrintable(report.details));

    QCOMPARE(field(form, "textBox4")->text(), QStringLiteral("previous"));
    QCOMPARE(field(form, "textBox1")->text(), q);
    QCOMPARE(field(form, "textBox2")->text(), R);
    QCOMPARE(field(form, "textBox3")->text(), Ts);
    QLineEdit *badEdit = field(form, bad.toLatin1().constData());
    QTRY_COMPARE(QApplication::focusWidget(), badEdit);
    QCOMPARE(badEdit->selectedText(), badEdit->text());
    QVERIFY(form.isVisible());
}

void MyFormTest::quitEndsTheEventLoop()
{
    MyForm form(english);
    QVERIFY(showActive(form));
    fill(form, "100000000", "oops", "500");

    ReportHandler report;
    QTimer::singleShot(0, &form, [&] {
        report.arm("quitButton");
        button(form)->click();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);

    const int code = QApplication::exec();
    QVERIFY(report.came);
    QCOMPARE(code, 0);
    QVERIFY(!form.isVisible());
}

void MyFormTest::executable_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("sigterm") << SIGTERM;
    QTest::newRow("sigint") << SIGINT;
}

void MyFormTest::executable()
{
    QFETCH(int, signal);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(RODTHERM_EXECUTABLE), {"--foo", "bar", "-x"});
    QVERIFY(process.waitForStarted(5000));
    QVERIFY(!process.waitForFinished(1500)); // stays up: arguments are ignored
    QCOMPARE(process.state(), QProcess::Running);

    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

} // namespace Rodtherm

int main(int argc, char *argv[])
{
    // No display in CI: the tests bring their own platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Rodtherm::installRussianTranslation(app);
    Rodtherm::MyFormTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "my_form_test.moc"
