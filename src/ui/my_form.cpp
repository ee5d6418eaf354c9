#include "ui/my_form.hpp"

#include "model/center_temperature.hpp"
#include "ui/design_scale.hpp"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace Rodtherm {

MyForm::MyForm()
    : MyForm(NumberSymbols::current())
{ }

MyForm::MyForm(NumberSymbols symbols)
    : symbols_(std::move(symbols))
{
    InitializeComponent();
}

void MyForm::InitializeComponent()
{
    const DesignScale scale = DesignScale::forFont(font());

    // Labels size themselves to their text; the design sizes are the design
    // font's and only the places scale.
    auto setLabel = [&](QLabel &label, int x, int y, const char *name, const QString &text, Qt::Alignment alignment) {
        label.move(scale.point(x, y));
        label.setObjectName(QString::fromLatin1(name));
        label.setText(text);
        label.setAlignment(alignment);
        label.setFocusPolicy(Qt::NoFocus);
        label.adjustSize();
    };
    auto setField = [&](QLineEdit &field, int x, int y, const char *name, int width, int height) {
        field.setGeometry(scale.rect(x, y, width, height));
        field.setObjectName(QString::fromLatin1(name));
        field.setAlignment(Qt::AlignCenter);
    };
    constexpr Qt::Alignment topLeft = Qt::AlignLeft | Qt::AlignTop;

    setLabel(label1, 152, 7, "label1",
             QStringLiteral("Расчёт температуры в центре топливного \r\nстержня из диоксида плутония"),
             Qt::AlignCenter);
    setLabel(label2, 53, 43, "label2", QStringLiteral("Мощность источника, Вт/м^3"), topLeft);
    setLabel(label3, 47, 96, "label3", QStringLiteral("Радиус топливного стержня, м"), topLeft);
    setLabel(label4, 12, 143, "label4",
             QStringLiteral("Заданное значение температуры поверхности \r\nтопливного стержня, С^o"),
             Qt::AlignTop | Qt::AlignHCenter);
    setField(textBox1, 276, 40, "textBox1", 207, 20);
    setField(textBox2, 275, 96, "textBox2", 207, 20);
    setField(textBox3, 275, 149, "textBox3", 207, 20);

    button1.setGeometry(scale.rect(208, 187, 75, 23));
    button1.setObjectName(QStringLiteral("button1"));
    button1.setText(QStringLiteral("Решить"));
    // Enter presses the button while it has focus; the window has no
    // default button, so Enter in a field does not solve.
    button1.setAutoDefault(true);
    connect(&button1, &QPushButton::clicked, this, &MyForm::button1_Click);

    setLabel(label5, 11, 221, "label5", QStringLiteral("Температураа в центре топливного стержня, С^o\r\n"), topLeft);
    setField(textBox4, 276, 221, "textBox4", 206, 20);
    textBox4.setReadOnly(true);

    resize(scale.size(495, 249));

    for (QWidget *control : std::initializer_list<QWidget *> {&textBox4, &label5, &button1, &textBox3, &textBox2,
                                                              &textBox1, &label4, &label3, &label2, &label1})
        control->setParent(this);
    setTabOrder(&textBox1, &textBox2);
    setTabOrder(&textBox2, &textBox3);
    setTabOrder(&textBox3, &button1);
    setTabOrder(&button1, &textBox4);
    textBox1.setFocus();

    setObjectName(QStringLiteral("MyForm"));
    setWindowTitle(QStringLiteral("Расчёт температуры в центре стержня  "));
}

void MyForm::button1_Click()
{
    // Each field with the caption that names it in a report, in reading order.
    const std::pair<QLineEdit *, const QLabel *> inputs[]
            = {{&textBox1, &label2}, {&textBox2, &label3}, {&textBox3, &label4}};
    double values[3] = {};
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        auto [field, caption] = inputs[i];
        bool carryOn = true;
        try {
            values[i] = parseNumber(field->text().toStdString(), symbols_);
            continue;
        } catch (const NumberFormatError &error) {
            carryOn = reportBadField(*field, *caption, error.what(), !error.isEmptyText());
        } catch (const NumberOverflowError &error) {
            carryOn = reportBadField(*field, *caption, error.what(), true);
        }
        if (!carryOn) {
            close();
            QCoreApplication::exit(0);
        }
        return;
    }
    const double v = CenterTemperature(values[0], values[1], values[2]);
    textBox4.setText(QString::fromStdString(formatNumber(v, symbols_)));
}

bool MyForm::reportBadField(QLineEdit &field, const QLabel &caption, const char *problem, bool quoteText)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ошибка ввода"),
                    QStringLiteral("Не удалось прочитать поле «%1».").arg(caption.text().simplified()),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("errorReport"));
    // An empty field is said to be empty; quoting «» would tell nothing.
    const QString details = QString::fromUtf8(problem);
    box.setInformativeText(quoteText ? QStringLiteral("Введено: «%1»\n%2").arg(field.text(), details) : details);
    QPushButton *resume = box.addButton(QStringLiteral("Продолжить"), QMessageBox::AcceptRole);
    resume->setObjectName(QStringLiteral("continueButton"));
    QPushButton *quit = box.addButton(QStringLiteral("Выйти"), QMessageBox::DestructiveRole);
    quit->setObjectName(QStringLiteral("quitButton"));
    box.setDefaultButton(resume);
    box.setEscapeButton(resume);
    box.exec();
    if (box.clickedButton() == quit)
        return false;
    activateWindow();
    field.setFocus();
    field.selectAll();
    return true;
}

} // namespace Rodtherm
