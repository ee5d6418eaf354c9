/*
 * Builds real MyForm windows on the offscreen platform, drives them with simulated keys, clicks
 * and clipboard pastes, and compares what the window shows with expected text, geometry and
 * accessibility data. Qt Test runs the private slots and pairs a test with its "_data" function,
 * which supplies rows that QFETCH reads by column name. Tests that need a window build a fresh
 * one, but the application font, icon theme and clipboard are shared by the process, so font and
 * theme changes are put back. Modal reports are answered by a timer set before the click that
 * raises them. main() prepares the application before the tests run, since some of them check its
 * name, icon and translation.
 */
#include "text/icu_symbols.hpp"
#include "ui/application.hpp"
#include "ui/my_form.hpp"

#include "support/reference_cases.hpp"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

namespace Rodtherm {
namespace {

// Built during static initialization, before main() creates the QApplication, so
// symbolsForLocale() runs here without an application object.
const NumberSymbols english = symbolsForLocale("en_US");
const NumberSymbols russian = symbolsForLocale("ru_RU");

// Returns the ready sets for the two common locales. Another name, such as "ar_EG" in
// solve_data(), gets a newly built set.
NumberSymbols symbolsFor(const QString &locale)
{
    if (locale == QLatin1String("ru_RU"))
        return russian;
    if (locale == QLatin1String("en_US"))
        return english;
    return symbolsForLocale(locale.toStdString());
}

// Searches the whole child tree by object name and gives null if nothing matches. Some callers use
// the result directly, so renaming a control in the form means renaming it here too.
QWidget *control(QWidget &form, const char *name)
{
    return form.findChild<QWidget *>(QString::fromLatin1(name));
}

// The type is part of the search: asking for "label1" here gives null, although control() would
// find it.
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
    // The character travels as the event's text, with Key_unknown as the key, so no keyboard
    // layout is involved. One UTF-16 unit is sent at a time; a character outside the basic plane
    // would arrive as two halves.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Tests of focus and keys need an active window. The wait can time out and give false, so callers
// wrap this in QVERIFY to stop the test there.
bool showActive(QWidget &form)
{
    form.show();
    return QTest::qWaitForWindowActive(&form);
}

// Replaces the contents directly, without key events. Tests that are about typing use type()
// instead, which appends through the widget's own input handling.
void fill(QWidget &form, const QString &q, const QString &R, const QString &Ts)
{
    field(form, "textBox1")->setText(q);
    field(form, "textBox2")->setText(R);
    field(form, "textBox3")->setText(Ts);
}

// Runs `answer` on the error report once it is up; the flag tells whether it came.
struct ReportHandler {
    // Stays false, with both texts empty, when no message box was up as the timer fired.
    // pastedTextIsNeverCut() uses that to show that no report appeared.
    bool came = false;
    QString text;
    QString details;

    // Call it before the click that raises the report, because the answer must already be queued
    // when the modal box takes over. The lambda keeps `this` and the bare name pointer, so the
    // handler must live until the timer has fired and the name should be a string literal.
    void arm(const char *buttonName)
    {
        QTimer::singleShot(0, [this, buttonName] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // The texts are copied before the click, since the click closes the box and it may be
            // gone afterwards.
            came = true;
            text = box->text();
            details = box->informativeText();
            box->findChild<QPushButton *>(QString::fromLatin1(buttonName))->click();
        });
    }
};

// The design layout: place and size at a 6 x 13 character cell.
struct Design {
    // The object name used for lookup. The numbers after it are unscaled: with a horizontal scale
    // of 1.5, an x of 276 is expected at pixel 414.
    const char *name;
    int x, y, width, height;
};

// The coordinates refer to a window of 495 x 249, the size by which geometryScalesWithTheFont()
// divides. The right edge of textBox1, for instance, is 276 + 207 = 483. Labels list the largest
// box they may take; the other controls are expected to match their size.
const Design kDesign[]
        = {{"label1", 152, 7, 223, 26},     {"label2", 53, 43, 158, 13},    {"label3", 47, 96, 164, 13},
           {"label4", 12, 143, 246, 26},    {"textBox1", 276, 40, 207, 20}, {"textBox2", 275, 96, 207, 20},
           {"textBox3", 275, 149, 207, 20}, {"button1", 208, 187, 75, 23},  {"label5", 11, 221, 259, 13},
           {"textBox4", 276, 221, 206, 20}};

// The application font for one test; the window takes it when built.
class FontScope
{
public:
    // Declare it before the form in a test. The form then picks up the new font when built and, as
    // locals are destroyed in reverse order, is gone before the old font comes back.
    explicit FontScope(const QFont &font)
        : saved_(QApplication::font())
    {
        QApplication::setFont(font);
    }
    ~FontScope() { QApplication::setFont(saved_); }

    // A copy would restore the font a second time, at the end of its own life.
    FontScope(const FontScope &) = delete;
    FontScope &operator=(const FontScope &) = delete;

private:
    QFont saved_;
};

// The desktop fonts the layout must survive: the default, a monospace and a
// wide one, whose Cyrillic is wider or narrower than its Latin average.
void addFontRows()
{
    // An empty family stands for the application's current font; fontFor() then ignores the
    // points, hence the 0 in that row.
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::newRow("default") << QString() << 0;
    QTest::newRow("monospace14") << QStringLiteral("DejaVu Sans Mono") << 14;
    QTest::newRow("wide14") << QStringLiteral("URW Gothic") << 14;
    QTest::newRow("large24") << QStringLiteral("DejaVu Sans") << 24;
}

QFont fontFor(const QString &family, int points)
{
    if (family.isEmpty())
        return QApplication::font();
    QFont font(family, points);
    return font;
}

} // namespace

// The slots run in the order they are declared. A slot ending in "_data" is not a test itself but
// fills the table for the slot of the same name, so the two must be renamed together and agree on
// column names and types.
class MyFormTest : public QObject
{
    Q_OBJECT

private slots:
    void structure_data();
    void structure();
    void geometryScalesWithTheFont_data();
    void geometryScalesWithTheFont();
    void nothingOverlapsAndEveryTextShows_data();
    void nothingOverlapsAndEveryTextShows();
    void fieldsAreNamedByTheirCaptions_data();
    void fieldsAreNamedByTheirCaptions();
    void childrenComeInReadingOrder();
    void iconFromTheThemeElseBuiltIn();
    void desktopEntryMatchesTheWindowClass();
    void doubleClickSelectsTheWholeNumber_data();
    void doubleClickSelectsTheWholeNumber();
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
    void pastedTextIsNeverCut_data();
    void pastedTextIsNeverCut();
    void reportQuotesOneHarmlessLine_data();
    void reportQuotesOneHarmlessLine();
    void quitEndsTheEventLoop();
    void executable_data();
    void executable();
};

// The control's name doubles as the row's tag in the test output. A negative alignment means that
// it is not checked, and readOnly matters only for line edits.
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

    // Alignments are kept as plain integers because structure() reads them back through the
    // property system with toInt().
    const int topLeft = int(Qt::AlignLeft | Qt::AlignTop);
    const int center = int(Qt::AlignCenter);
    // Captions are compared character for character, so the blank before "\r\n" here and the final
    // line break of label5 are part of the expectation.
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
    // A push button has no alignment property, so -1 turns that comparison off.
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
    // The controls must be direct children: the layout tests read their geometry as coordinates of
    // the form itself.
    QCOMPARE(w->parentWidget(), &form);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    // Reading "text" as a property lets one line serve labels, line edits and the button.
    QCOMPARE(w->property("text").toString(), text);
    if (alignment >= 0)
        QCOMPARE(w->property("alignment").toInt(), alignment);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        QCOMPARE(edit->isReadOnly(), readOnly);
    if (qobject_cast<QLabel *>(w))
        QCOMPARE(w->focusPolicy(), Qt::NoFocus);
}

void MyFormTest::geometryScalesWithTheFont_data()
{
    addFontRows();
}

void MyFormTest::geometryScalesWithTheFont()
{
    QFETCH(QString, family);
    QFETCH(int, points);
    const FontScope scope(fontFor(family, points));
    // QFontInfo reports the font really chosen. If the family is not installed, Qt substitutes
    // another, and the row would then measure the wrong font; this check fails it instead.
    if (!family.isEmpty())
        QVERIFY2(QFontInfo(QApplication::font()).family().startsWith(family), qPrintable(family));
    MyForm form(english);
    QVERIFY(showActive(form));
    const QFontMetricsF metrics(form.font());
    // The average width of the 52 letters, relative to the 6-pixel design cell. If they take 468
    // pixels together, the average is 9 and the scale 1.5.
    const double cellX
            = metrics.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) / 52.0
            / 6.0;
    // The vertical scale works the same way: a line height of 26 pixels gives 2.
    const double cellY = metrics.height() / 13.0;
    // One scale for the whole window, read back from its size (hence the
    // tolerance of rounding): at least the font's, larger only as far as the
    // widest or tallest caption needs to fit its design box.
    const double fx = form.width() / 495.0;
    const double fy = form.height() / 249.0;
    // The window size is a whole number of pixels, so the scale read back from it may lie below
    // the font's by up to one pixel spread over the window.
    QVERIFY2(fx >= cellX - 1.0 / 495 && fy >= cellY - 1.0 / 249, qPrintable(QStringLiteral("%1 %2").arg(fx).arg(fy)));
    // True from the start if the window is no wider than the font asks for. Otherwise some label
    // must turn it true in check() by filling its design box, which shows that the extra width was
    // needed.
    bool fillsX = fx <= cellX + 1.0 / 495;
    bool fillsY = fy <= cellY + 1.0 / 249;
    // Allows for rounding of position and scale: for an expected 414, the pixels 413, 414 and 415
    // pass and 412 does not.
    const auto near = [](int actual, double expected) { return std::abs(actual - expected) <= 1.5; };

    // A failing QVERIFY2 in a lambda returns from the lambda only. The failure is recorded for the
    // test, and the lines after the call still run.
    const auto check = [&] {
        for (const Design &d : kDesign) {
            QWidget *w = control(form, d.name);
            QVERIFY2(near(w->x(), d.x * fx) && near(w->y(), d.y * fy), d.name);
            if (auto *label = qobject_cast<QLabel *>(w)) {
                // Labels take the size of their text, within their design box.
                QCOMPARE(w->width(), label->sizeHint().width());
                QVERIFY2(w->width() <= d.width * fx + 1 && w->height() <= d.height * fy + 1, d.name);
                // Once one label comes within a pixel of its scaled box the flag stays true.
                // Height is tracked apart from width, as a different label may be the limiting
                // one.
                fillsX = fillsX || w->width() >= d.width * fx - 1;
                fillsY = fillsY || w->height() >= d.height * fy - 1;
            } else {
                QVERIFY2(near(w->width(), d.width * fx) && near(w->height(), d.height * fy), d.name);
            }
        }
    };
    check();
    QVERIFY(fillsX);
    QVERIFY(fillsY);
    // Anchored top left: a resize moves nothing.
    const QList<QRect> before = [&] {
        // Filled in the order of kDesign, so the index in the comparison below refers to the same
        // control in both lists.
        QList<QRect> rects;
        for (const Design &d : kDesign)
            rects << control(form, d.name)->geometry();
        return rects;
    }();
    form.resize(form.width() + 200, form.height() + 100);
    // Gives the event loop time to deliver the resize, so that a layout reacting to it would have
    // moved things by now.
    QTest::qWait(10);
    for (std::size_t i = 0; i < std::size(kDesign); ++i)
        QCOMPARE(control(form, kDesign[i].name)->geometry(), before[qsizetype(i)]);
}

void MyFormTest::nothingOverlapsAndEveryTextShows_data()
{
    addFontRows();
}

void MyFormTest::nothingOverlapsAndEveryTextShows()
{
    QFETCH(QString, family);
    QFETCH(int, points);
    const FontScope scope(fontFor(family, points));
    MyForm form(russian);
    QVERIFY(showActive(form));
    for (std::size_t i = 0; i < std::size(kDesign); ++i) {
        QWidget *a = control(form, kDesign[i].name);
        // A control that sticks out of the window would be clipped even if it overlaps nothing.
        QVERIFY2(form.rect().contains(a->geometry()), kDesign[i].name);
        // Starting at i + 1 visits each pair once and never compares a control with itself: ten
        // controls make 45 pairs.
        for (std::size_t j = i + 1; j < std::size(kDesign); ++j) {
            QWidget *b = control(form, kDesign[j].name);
            QVERIFY2(!a->geometry().intersects(b->geometry()),
                     qPrintable(QStringLiteral("%1 overlaps %2").arg(a->objectName(), b->objectName())));
        }
        if (auto *label = qobject_cast<QLabel *>(a)) {
            // Every line's glyphs fit; trailing blanks and a final line break draw nothing.
            int lines = 0;
            for (const QString &line : label->text().split(QStringLiteral("\r\n"))) {
                // The text of label5 ends in a line break, so its last piece is empty; skipping it
                // leaves a count of 1.
                if (line.trimmed().isEmpty())
                    continue;
                ++lines;
                QVERIFY2(label->fontMetrics().horizontalAdvance(line.trimmed()) <= label->width(),
                         qPrintable(label->objectName() + QStringLiteral(": ") + line));
            }
            // ... and no empty line stretches the label.
            QVERIFY2(label->height() >= lines * label->fontMetrics().height()
                             && label->height() < (lines + 1) * label->fontMetrics().height(),
                     qPrintable(label->objectName()));
        }
        if (auto *push = qobject_cast<QPushButton *>(a))
            QVERIFY(push->width() >= push->fontMetrics().horizontalAdvance(push->text()));
        // The longest result the window writes fits any field.
        if (auto *edit = qobject_cast<QLineEdit *>(a)) {
            // A sign, fifteen significant digits and a three-digit exponent. It is held against
            // the input fields as well as the result field.
            const QString longest = QStringLiteral("-1,79769313486232E-308");
            QVERIFY2(edit->fontMetrics().horizontalAdvance(longest) < edit->width() - 8, kDesign[i].name);
            QVERIFY2(edit->fontMetrics().height() <= edit->height(), kDesign[i].name);
        }
    }
}

void MyFormTest::fieldsAreNamedByTheirCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // The accessible name is the caption on one line: the blank and "\r\n" inside label4 become a
    // single space, and the final break of label5 disappears.
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("power") << "textBox1"
                           << "label2" << QStringLiteral("Мощность источника, Вт/м^3") << false;
    QTest::newRow("radius") << "textBox2"
                            << "label3" << QStringLiteral("Радиус топливного стержня, м") << false;
    QTest::newRow("surface") << "textBox3"
                             << "label4"
                             << QStringLiteral("Заданное значение температуры поверхности топливного стержня, \u0421^o")
                             << false;
    QTest::newRow("result") << "textBox4"
                            << "label5" << QStringLiteral("Температураа в центре топливного стержня, \u0421^o") << true;
}

void MyFormTest::fieldsAreNamedByTheirCaptions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, spoken);
    QFETCH(bool, readOnly);
    MyForm form(english);
    QWidget *edit = control(form, name.toLatin1().constData());
    auto *label = qobject_cast<QLabel *>(control(form, caption.toLatin1().constData()));
    // The buddy link on the label ties caption and field together; the accessibility relations
    // below are checked in both directions.
    QCOMPARE(label->buddy(), edit);

    // From here on this local name hides the field() helper, so the function looks its controls up
    // with control().
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(field);
    QCOMPARE(field->role(), QAccessible::EditableText);
    QCOMPARE(field->text(QAccessible::Name), spoken);
    // Each entry pairs an interface with its relation. Exactly one is expected, as a second
    // caption would make the field's name ambiguous.
    const auto labelledBy = field->relations(QAccessible::Label);
    QCOMPARE(labelledBy.size(), 1);
    QCOMPARE(labelledBy.first().first->object(), label);
    const auto labels = QAccessible::queryAccessibleInterface(label)->relations(QAccessible::Labelled);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->object(), edit);

    QCOMPARE(bool(field->state().readOnly), readOnly);
    // What a screen reader says of the result field, as Qt leaves it editable.
    QCOMPARE(field->text(QAccessible::Description).contains(QStringLiteral("только для чтения"), Qt::CaseInsensitive),
             readOnly);
}

void MyFormTest::childrenComeInReadingOrder()
{
    MyForm form(english);
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&form);
    QVERIFY(window);
    // The title ends in two spaces, and the comparison includes them.
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Расчёт температуры в центре стержня  "));
    QStringList order;
    // Follows the order in which assistive tools walk the children. Each caption must come just
    // before its field, which is not the order of kDesign.
    for (int i = 0; i < window->childCount(); ++i)
        order << window->child(i)->object()->objectName();
    QCOMPARE(order,
             (QStringList {"label1", "label2", "textBox1", "label3", "textBox2", "label4", "textBox3", "button1",
                           "label5", "textBox4"}));
    // The reverse lookup must agree with the forward one.
    for (int i = 0; i < window->childCount(); ++i)
        QCOMPARE(window->indexOfChild(window->child(i)), i);
}

void MyFormTest::iconFromTheThemeElseBuiltIn()
{
    // Theme path and name belong to the whole process. The guard puts them back even when a failed
    // check returns early, so later tests see the original settings.
    const QStringList savedPaths = QIcon::themeSearchPaths();
    const QString savedTheme = QIcon::themeName();
    const auto restore = qScopeGuard([&] {
        QIcon::setThemeSearchPaths(savedPaths);
        QIcon::setThemeName(savedTheme);
    });

    // No theme has it: the built-in picture, drawn by the SVG icon engine.
    QIcon::setThemeSearchPaths({});
    // With no search path left, a theme cannot supply the icon, so what comes back is the
    // fallback.
    const QIcon builtIn = applicationIcon();
    QVERIFY(!builtIn.isNull());
    const QImage drawn = builtIn.pixmap(64).toImage();
    QVERIFY(!drawn.isNull());
    QCOMPARE(drawn.size(), QSize(64, 64));
    // Two sample points, the centre and a quarter of the way in, because a picture may be
    // transparent at one of them. Either one being painted is enough to show that something was
    // drawn.
    QVERIFY(drawn.pixelColor(32, 32).alpha() > 0 || drawn.pixelColor(16, 16).alpha() > 0);

    // A theme that has it wins.
    QTemporaryDir themes;
    QVERIFY(themes.isValid());
    QDir root(themes.path());
    // The directory must match the Directories entry of the index below, and the folder name the
    // theme name set later, or the lookup would not find the file.
    QVERIFY(root.mkpath(QStringLiteral("rodtest/48x48/apps")));
    QFile index(root.filePath(QStringLiteral("rodtest/index.theme")));
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=rodtest\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    // Closing writes out the buffered text before the icon loader reads the index.
    index.close();
    QImage themed(48, 48, QImage::Format_ARGB32);
    // One solid colour makes a single pixel enough to tell the themed picture from the built-in
    // one.
    themed.fill(Qt::red);
    QVERIFY(themed.save(root.filePath(QStringLiteral("rodtest/48x48/apps/org.rodtherm.Rodtherm.png"))));
    QIcon::setThemeSearchPaths({themes.path()});
    QIcon::setThemeName(QStringLiteral("rodtest"));
    const QIcon fromTheme = applicationIcon();
    QCOMPARE(fromTheme.name(), QStringLiteral("org.rodtherm.Rodtherm"));
    QCOMPARE(fromTheme.pixmap(48).toImage().pixelColor(24, 24), QColor(Qt::red));

    // Every window shows the program's icon, the error report included.
    MyForm form(english);
    QVERIFY(!form.windowIcon().isNull());
    // Equal cache keys mean that the form shares the application's icon, not merely one that looks
    // alike.
    QCOMPARE(form.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
}

void MyFormTest::desktopEntryMatchesTheWindowClass()
{
    // On X11 the WM_CLASS class is the application name.
    QFile entry(QStringLiteral(RODTHERM_DESKTOP_ENTRY));
    QVERIFY(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    // Collected in a list so that a missing entry and a repeated one both fail the comparison
    // below.
    QStringList classes;
    while (!entry.atEnd()) {
        const QString line = QString::fromUtf8(entry.readLine()).trimmed();
        if (line.startsWith(QLatin1String("StartupWMClass=")))
            classes << line.section(QLatin1Char('='), 1);
    }
    QCOMPARE(classes, QStringList {QCoreApplication::applicationName()});
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.rodtherm.Rodtherm"));
}

void MyFormTest::doubleClickSelectsTheWholeNumber_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("clicks");
    // The rows contain blanks, decimal commas, signs and exponents, characters at which selection
    // by word could stop halfway through the number.
    QTest::newRow("powerGrouped") << "textBox1" << QStringLiteral("100 000 000") << 2;
    QTest::newRow("radiusComma") << "textBox2" << QStringLiteral("0,005") << 2;
    QTest::newRow("surfaceExponent") << "textBox3" << QStringLiteral("-1,5e-3") << 2;
    QTest::newRow("resultFixed") << "textBox4" << QStringLiteral("500,000005") << 2;
    QTest::newRow("resultScientific") << "textBox4" << QStringLiteral("-1,23461596239505E-05") << 2;
    QTest::newRow("resultTripleClick") << "textBox4" << QStringLiteral("-1,23461596239505E-05") << 3;
    QTest::newRow("inputTripleClick") << "textBox2" << QStringLiteral("0,005") << 3;
}

void MyFormTest::doubleClickSelectsTheWholeNumber()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, clicks);
    MyForm form(russian);
    QVERIFY(showActive(form));
    QLineEdit *edit = field(form, name.toLatin1().constData());
    edit->setText(text);
    // Starts from no selection, so that what is found later comes from the clicks.
    edit->deselect();
    // Right of the centre: inside the digits after the decimal mark.
    const QPoint at = edit->rect().center() + QPoint(edit->fontMetrics().horizontalAdvance(text) / 4, 0);
    QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, at);
    // A click at the same spot right after the double click counts as the third of a triple click,
    // which must give the same selection.
    if (clicks == 3)
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(edit->selectedText(), text);
    QCOMPARE(edit->text(), text);
}

void MyFormTest::windowAndFocusAtStart()
{
    MyForm form(english);
    QVERIFY(showActive(form));
    QCOMPARE(form.objectName(), QStringLiteral("MyForm"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Расчёт температуры в центре стержня  "));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes would mean that the window cannot be resized.
    QVERIFY(form.minimumSize() != form.maximumSize());
    // tabCycle() and keysOnTheButtonSolve() count their Tab presses from this starting point.
    QCOMPARE(QApplication::focusWidget(), field(form, "textBox1"));
}

void MyFormTest::contextMenuIsRussian()
{
    // The form gets English number symbols on purpose: the menu's language comes from the
    // translation installed in main(), not from the symbols.
    MyForm form(english);
    // The caller owns the menu that Qt returns here, hence the smart pointer.
    const std::unique_ptr<QMenu> menu(field(form, "textBox1")->createStandardContextMenu());
    int entries = 0;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        ++entries;
        const QString text = action->text();
        // One Cyrillic letter per entry is enough, because an entry's text may also carry a
        // shortcut in Latin letters.
        QVERIFY2(std::any_of(text.begin(), text.end(), [](QChar c) { return c.script() == QChar::Script_Cyrillic; }),
                 qPrintable(text));
    }
    // Without a lower bound, an empty menu would pass the loop unnoticed.
    QVERIFY(entries >= 5);
}

void MyFormTest::tabCycle_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("order");
    // The list begins with the stop after textBox1 and ends by coming back to it, so five presses
    // cover the full cycle.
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
        // The focus widget is looked up anew for each press, since the key must go to the control
        // reached by the previous one.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
}

void MyFormTest::enterInAFieldDoesNotSolve_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("key");
    // Three fields with two keys each give six rows, tagged for example "textBox1-return".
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
    // The inputs are valid, so a solve set off by the key would leave a number in textBox4 and be
    // noticed.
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
    // From textBox1 the three steps lead over textBox2 and textBox3 to the button, reaching it as
    // a keyboard user does.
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
    // Solving first gives the field real content, which the typing and deleting below must leave
    // alone.
    QTest::mouseClick(button(form), Qt::LeftButton);
    QLineEdit *result = field(form, "textBox4");
    QCOMPARE(result->text(), QStringLiteral("500.000005"));

    result->setFocus();
    QTest::keyClicks(result, "123");
    QTest::keyClick(result, Qt::Key_Backspace);
    QTest::keyClick(result, Qt::Key_Delete);
    QCOMPARE(result->text(), QStringLiteral("500.000005"));

    // Emptied first, so that text left from an earlier copy cannot make the comparison pass.
    QApplication::clipboard()->clear();
    QTest::keyClick(result, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(result, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("500.000005"));
}

// The numbers and the expected result go through UTF-8, as they may hold Arabic digits or special
// signs; the locale name is plain ASCII.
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

    // The shared cases are written with a decimal point, so they run under en_US.
    for (const RodthermTest::ReferenceCase &c : RodthermTest::kReferenceCases)
        addSolveRow(c.name, "en_US", c.q, c.R, c.Ts, c.shown);
    addSolveRow("reference500Russian", "ru_RU", "100000000", "0,005", "500", "500,000005");
    addSolveRow("reference600", "ru_RU", "1000000000", "0,004", "600", "600,000018518517");
    addSolveRow("noHeatMilli", "ru_RU", "0", "0", "0,001", "0,001");
    addSolveRow("tinyHeatRussian", "ru_RU", "1e-12", "1", "0", "3,80228136882129E-14");
    addSolveRow("noHeatBelowMinimumRussian", "ru_RU", "0", "0", "-10", "-10");
    // The expected text joins its two words with a no-break space. The row nanSymbolRussian below
    // types the same symbol with an ordinary space and must get this form back.
    addSolveRow("heatSinkRussian", "ru_RU", "-100000000", "0,001", "0", "не\u00A0число");
    addSolveRow("exponent", "en_US", "1e8", "0.005", "500", "500.000005");
    addSolveRow("spaces", "en_US", " 100000000 ", "0.005", "500", "500.000005");
    addSolveRow("plus", "ru_RU", "+100000000", "0,005", "500", "500,000005");
    // The same 1e8 as in the rows around it, here with blanks between the groups of digits.
    addSolveRow("groupedRussian", "ru_RU", "100 000 000", "0,005", "500", "500,000005");
    addSolveRow("nanSymbol", "en_US", "100000000", "NaN", "500", "NaN");
    addSolveRow("nanSymbolRussian", "ru_RU", "100000000", "0,005", "не число", "не\u00A0число");
    addSolveRow("infinity", "en_US", "∞", "0.005", "500", "NaN");
    // The culture's own digits are read; the result keeps 0-9.
    addSolveRow("arabicDigits", "ar_EG", "١٠٠٠٠٠٠٠٠", "٠٫٠٠٥", "٥٠٠", "500\u066B000005");
    // The power is grouped with the Arabic separator, while the radius mixes the digits 0-9 with
    // the Arabic decimal separator U+066B. Both spellings must be read.
    addSolveRow("arabicGrouped", "ar_EG", "١٠٠٬٠٠٠٬٠٠٠", "0\u066B005", "500", "500\u066B000005");
    addSolveRow("persianDigits", "fa_IR", "۱۰۰۰۰۰۰۰۰", "۰٫۰۰۵", "۵۰۰", "500\u066B000005");
    // The sign U+2212 is accepted as input, but the result is written with the ordinary hyphen.
    addSolveRow("minusSignRussian", "ru_RU", "0", "0", "\u22120,5", "-0,5");
    addSolveRow("minusSignEnglish", "en_US", "\u2212100000000", "0.001", "0", "NaN");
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
    // Typed key by key, unlike in the tests that use fill(), so a field that filtered or altered
    // characters would show up here.
    type(field(form, "textBox1"), q);
    type(field(form, "textBox2"), R);
    type(field(form, "textBox3"), Ts);
    QTest::mouseClick(button(form), Qt::LeftButton);
    QCOMPARE(field(form, "textBox4")->text(), shown);
    // Solving must not rewrite the input in another notation.
    QCOMPARE(field(form, "textBox1")->text(), q);
}

void MyFormTest::secondSolveReplacesTheResult()
{
    MyForm form(english);
    QVERIFY(showActive(form));
    fill(form, "100000000", "0.005", "500");
    button(form)->click();
    QCOMPARE(field(form, "textBox4")->text(), QStringLiteral("500.000005"));
    // Only the surface temperature changes. A result appended to the old one, or left as it was,
    // would fail the last comparison.
    field(form, "textBox3")->setText("0");
    button(form)->click();
    QCOMPARE(field(form, "textBox4")->text(), QStringLiteral("6.93878330809219"));
}

// `bad` names the field expected to be at fault, `caption` is looked for in the report's headline,
// and `problem` must be the end of its details.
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
    const QString notNumber = QStringLiteral("Текст не является числом: ");
    const QString empty = QStringLiteral("Поле пустое.");
    const QString tooLarge = QStringLiteral("Число выходит за пределы диапазона чисел двойной точности.");
    // Positions count from 1: in "0.0.5" the first point is accepted as the decimal mark, and the
    // second, character 4, is reported.
    auto notADigit = [&](int position, const QString &character) {
        return notNumber + QStringLiteral("символ %1 («%2») здесь не цифра.").arg(position).arg(character);
    };
    // The arguments fill %1, %2 and %3 in turn, so the group sign comes before the position here
    // although the parameters are the other way round. For "0,005" in English that means «,», 2
    // and «.».
    auto misplacedGroup = [&](int position, const QString &group, const QString &decimal) {
        return notNumber
                + QStringLiteral("разделитель групп разрядов «%1» (символ %2) стоит не на своём месте. Десятичный "
                                 "разделитель здесь — «%3».")
                          .arg(group)
                          .arg(position)
                          .arg(decimal);
    };
    // Expected in addition when a point is typed where the locale has a comma; the English rows
    // with a misplaced point end without it.
    const QString pointNotComma = QStringLiteral(" Десятичный разделитель здесь — «,».");

    addBadRow("powerBad", "en_US", "abc", "0.005", "500", "textBox1", power, notADigit(1, "a"));
    addBadRow("radiusBad", "en_US", "100000000", "0.0.5", "500", "textBox2", radius, notADigit(4, "."));
    addBadRow("surfaceBad", "en_US", "100000000", "0.005", "5-", "textBox3", surface, notADigit(2, "-"));
    // Radius and surface are both wrong, but only the first in field order is reported. In the
    // next row all three are empty and the power is named.
    addBadRow("twoBadNamesFirst", "en_US", "1e8", "x", "y", "textBox2", radius, notADigit(1, "x"));
    addBadRow("allEmpty", "en_US", "", "", "", "textBox1", power, empty);
    addBadRow("onlySpaces", "ru_RU", "100000000", "   ", "500", "textBox2", radius, empty);
    addBadRow("overflow", "en_US", "1e400", "0.005", "500", "textBox1", power, tooLarge);
    addBadRow("pointUnderRussian", "ru_RU", "100000000", "0.005", "500", "textBox2", radius,
              notADigit(2, ".") + pointNotComma);
    addBadRow("commaUnderEnglish", "en_US", "100000000", "0,005", "500", "textBox2", radius,
              misplacedGroup(2, ",", "."));
    addBadRow("misgroupedUnderEnglish", "en_US", "1,5e8", "0.005", "500", "textBox1", power,
              misplacedGroup(2, ",", "."));
    // A full-width digit looks much like an ordinary one, so the message is expected to add its
    // code point.
    addBadRow("fullWidthUnderRussian", "ru_RU", "\uFF11\uFF10\uFF10", "0,005", "500", "textBox1", power,
              notNumber + QStringLiteral("символ 1 («\uFF11», U+FF11) здесь не цифра."));
    // These digits are read under fa_IR in solve_data() but refused under ar_EG, because the two
    // scripts use different code points for similar shapes.
    addBadRow("persianDigitsUnderArabic", "ar_EG", "۱۰۰", "٠٫٠٠٥", "٥٠٠", "textBox1", power,
              notNumber + QStringLiteral("символ 1 («۱», U+06F1) здесь не цифра."));
    addBadRow("pointUnderArabic", "ar_EG", "١٠٠٠٠٠٠٠٠", "٠.٠٠٥", "٥٠٠", "textBox2", radius,
              notADigit(2, ".") + QStringLiteral(" Десятичный разделитель здесь — «\u066B»."));
    addBadRow("trailingMinusSign", "ru_RU", "100000000", "0,005", "500\u2212", "textBox3", surface,
              notNumber + QStringLiteral("символ 4 («\u2212», U+2212) здесь не цифра."));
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
    // A marker that no solve would write, to prove that a failed one leaves the result field
    // untouched.
    field(form, "textBox4")->setText("previous");
    fill(form, q, R, Ts);

    ReportHandler report;
    report.arm("continueButton");
    QTest::mouseClick(button(form), Qt::LeftButton);
    QVERIFY(report.came);
    QVERIFY2(report.text.contains(QStringLiteral("«%1»").arg(caption)), qPrintable(report.text));
    // Picks the text of the field at fault; a name other than the first two stands for textBox3.
    const QString typed = bad == "textBox1" ? q : bad == "textBox2" ? R : Ts;
    // What was typed is quoted, unless there is nothing to quote.
    const QString quoted = QStringLiteral("«%1»").arg(typed);
    // Between two truth values != means exactly one of them: the quotation must be there for real
    // text and absent for empty or blank text.
    QVERIFY2(report.details.contains(quoted) != typed.trimmed().isEmpty(), qPrintable(report.details));
    QVERIFY2(report.details.endsWith(problem), qPrintable(report.details));

    QCOMPARE(field(form, "textBox4")->text(), QStringLiteral("previous"));
    QCOMPARE(field(form, "textBox1")->text(), q);
    QCOMPARE(field(form, "textBox2")->text(), R);
    QCOMPARE(field(form, "textBox3")->text(), Ts);
    QLineEdit *badEdit = field(form, bad.toLatin1().constData());
    // The focus may return only after the box has closed and the window is active again, so this
    // polls instead of comparing once.
    QTRY_COMPARE(QApplication::focusWidget(), badEdit);
    // With the whole text selected, the next key replaces the faulty number. For an empty field
    // both sides are empty and equal.
    QCOMPARE(badEdit->selectedText(), badEdit->text());
    QVERIFY(form.isVisible());
}

void MyFormTest::pastedTextIsNeverCut_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("typedAfter");
    QTest::addColumn<QString>("shown"); // empty: a report naming the character
    QTest::addColumn<QString>("problem");

    // In longMantissa the digit 1 stands at decimal place 39991, so "0,", these zeros and
    // "1e39999" make 10^(39999 - 39991) = 1e8. The value is an ordinary power only if not one
    // character is lost.
    const QString zeros(39990, QLatin1Char('0'));
    const QString spaces(40000, QLatin1Char(' '));
    const QString reference = QStringLiteral("500,000005");
    QTest::newRow("longMantissa") << QStringLiteral("0,") + zeros + QStringLiteral("1e39999") << QString() << reference
                                  << QString();
    QTest::newRow("spacesThenNumber") << spaces + QStringLiteral("1e8") << QString() << reference << QString();
    // The field is already beyond the default length limit of a QLineEdit, 32767 characters,
    // before the number is typed, so typing past it is covered as well as pasting.
    QTest::newRow("typedAfterLongPaste") << spaces << QStringLiteral("1e8") << reference << QString();
    QTest::newRow("numberThenSpaces") << QStringLiteral("1e8") + spaces << QString() << reference << QString();
    // The 40000 digits before it put the letter at position 40001. A shortened text would be
    // reported for a different reason.
    QTest::newRow("faultPastTheOldLimit")
            << QString(40000, QLatin1Char('1')) + QStringLiteral("x") << QString() << QString()
            << QStringLiteral("Текст не является числом: символ 40001 («x») здесь не цифра.");
    QTest::newRow("digitsPastTheOldLimit")
            << QString(40000, QLatin1Char('9')) << QString() << QString()
            << QStringLiteral("Число выходит за пределы диапазона чисел двойной точности.");
}

// Pasted through the clipboard, as a user would, into q with R 0,005 and
// Ts 500 under ru_RU.
void MyFormTest::pastedTextIsNeverCut()
{
    QFETCH(QString, pasted);
    QFETCH(QString, typedAfter);
    QFETCH(QString, shown);
    QFETCH(QString, problem);

    MyForm form(russian);
    QVERIFY(showActive(form));
    fill(form, QString(), QStringLiteral("0,005"), QStringLiteral("500"));
    QLineEdit *q = field(form, "textBox1");
    q->setFocus();
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(q, Qt::Key_V, Qt::ControlModifier);
    type(q, typedAfter);
    // The sizes are compared first, so that a cut shows up as two numbers rather than as a pair of
    // huge strings.
    QCOMPARE(q->text().size(), pasted.size() + typedAfter.size());
    QCOMPARE(q->text(), pasted + typedAfter);

    ReportHandler report;
    report.arm("continueButton");
    QTest::mouseClick(button(form), Qt::LeftButton);
    // The handler is armed for both kinds of row; a report must come exactly when no result is
    // expected.
    QCOMPARE(report.came, shown.isEmpty());
    if (shown.isEmpty()) {
        QVERIFY2(report.details.endsWith(problem), qPrintable(report.details.right(200)));
        // A long text is quoted in part, with its length; the field keeps it all.
        QVERIFY2(report.details.contains(QStringLiteral("…» (всего символов: %1)").arg(pasted.size())),
                 qPrintable(report.details.left(200)));
        // The report has to stay readable although the text it refers to has 40000 characters or
        // more.
        QVERIFY(report.details.size() < 400);
        QCOMPARE(q->text(), pasted);
    } else {
        QCOMPARE(field(form, "textBox4")->text(), shown);
    }
}

void MyFormTest::reportQuotesOneHarmlessLine_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("quoted");

    QTest::newRow("lineFeed") << QStringLiteral("1\nline 7: all rows read")
                              << QStringLiteral("«1\\x0Aline 7: all rows read»");
    QTest::newRow("carriageReturn") << QStringLiteral("1\r2") << QStringLiteral("«1\\x0D2»");
    QTest::newRow("clearScreen") << QStringLiteral("5\x1B[2J") << QStringLiteral("«5\\x1B[2J»");
    QTest::newRow("nul") << QString(QStringLiteral("5")) + QChar(0) << QStringLiteral("«5\\x00»");
    QTest::newRow("rightToLeftOverride") << QStringLiteral("5\u202E00") << QStringLiteral("«5\\u202E00»");
    QTest::newRow("c1Control") << QStringLiteral("5\u009B2J") << QStringLiteral("«5\\u009B2J»");
    QTest::newRow("markup") << QStringLiteral("<b>5</b>") << QStringLiteral("«<b>5</b>»");
    // The report is put together from text with placeholders. A typed "%1" must come out as it is
    // and not be filled with another argument.
    QTest::newRow("placeholders") << QStringLiteral("%1%2x") << QStringLiteral("«%1%2x»");
    // 102 characters were typed. The quotation keeps the first 80, "%2" and 78 letters, then an
    // ellipsis and the full length.
    QTest::newRow("longPlaceholders") << QStringLiteral("%2") + QString(100, QLatin1Char('x'))
                                      << QStringLiteral("«%2") + QString(78, QLatin1Char('x'))
                    + QStringLiteral("…» (всего символов: 102)");
}

// What was typed is quoted on one line, escaped, and shown as plain text.
void MyFormTest::reportQuotesOneHarmlessLine()
{
    QFETCH(QString, typed);
    QFETCH(QString, quoted);

    MyForm form(english);
    QVERIFY(showActive(form));
    fill(form, typed, QStringLiteral("0.005"), QStringLiteral("500"));
    // Confirms that the field itself keeps the raw character, so the escaping seen below belongs
    // to the report alone.
    QCOMPARE(field(form, "textBox1")->text(), typed);

    QString format;
    // Queued before report.arm(), so it inspects the labels while the box is still open; the
    // handler's click then closes it.
    QTimer::singleShot(0, [&format] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            for (auto *label : box->findChildren<QLabel *>()) {
                // Text with automatic format detection counts as a miss too, since markup such as
                // "<b>5</b>" would be rendered. Empty labels show nothing and are skipped.
                if (!label->text().isEmpty() && label->textFormat() != Qt::PlainText)
                    format += label->objectName() + QLatin1Char(' ');
            }
        }
    });
    ReportHandler report;
    report.arm("continueButton");
    QTest::mouseClick(button(form), Qt::LeftButton);
    QVERIFY(report.came);
    const QStringList lines = report.details.split(QLatin1Char('\n'));
    // A line feed passed through unescaped would make a third line.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("Введено: ") + quoted);
    QVERIFY2(lines[1].startsWith(QStringLiteral("Текст не является числом: ")), qPrintable(lines[1]));
    QCOMPARE(format, QString());
    QCOMPARE(field(form, "textBox1")->text(), typed);
}

void MyFormTest::quitEndsTheEventLoop()
{
    MyForm form(english);
    QVERIFY(showActive(form));
    fill(form, "100000000", "oops", "500");

    ReportHandler report;
    // The click has to happen inside exec(), so that quitting ends a loop that is really running.
    // The handler is armed within the same callback, just before the report opens.
    QTimer::singleShot(0, &form, [&] {
        report.arm("quitButton");
        button(form)->click();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If quitting does not end the loop, this does after ten seconds, with a code that the check
    // for 0 below tells apart from a normal end.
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
    // Set on the child's own environment, so that the program starts without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(RODTHERM_EXECUTABLE), {"--foo", "bar", "-x"});
    QVERIFY(process.waitForStarted(5000));
    // Here the timeout is the wanted outcome: false means that the process was still running after
    // a second and a half.
    QVERIFY(!process.waitForFinished(1500)); // stays up: arguments are ignored
    QCOMPARE(process.state(), QProcess::Running);

    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(5000));
    // A process killed by the signal's default action would be reported as crashed. NormalExit
    // with code 0 means that the program turned the signal into an orderly end.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

} // namespace Rodtherm

// The order matters: the platform is chosen when QApplication is constructed, so the variable is
// set before that. The identity and translation come before the tests, which compare the
// application name and icon and expect Russian menu entries.
int main(int argc, char *argv[])
{
    // No display in CI: the tests bring their own platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Rodtherm::setApplicationIdentity(app);
    Rodtherm::installRussianTranslation(app);
    Rodtherm::MyFormTest test;
    // The return value is the number of failed tests, so the process ends with 0 only when none
    // failed.
    return QTest::qExec(&test, argc, argv);
}

#include "my_form_test.moc"
