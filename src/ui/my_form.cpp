#include "ui/my_form.hpp"

#include "model/center_temperature.hpp"
#include "text/icu_symbols.hpp"
#include "text/read_fields.hpp"
#include "text/report_texts.hpp"
#include "ui/design_scale.hpp"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>

#include <initializer_list>
#include <iterator>
#include <limits>
#include <utility>

namespace Rodtherm {

MyForm::MyForm()
    : MyForm(currentSymbols())
{ }

MyForm::MyForm(NumberSymbols symbols)
    : symbols_(std::move(symbols))
{
    InitializeComponent();
}

namespace {

// The size AutoSize gives a caption: that of its text, where a final line
// break adds no empty line (the design sizes were measured so).
QSize autoSize(QLabel &label)
{
    const QString text = label.text();
    if (!text.endsWith(QLatin1Char('\n')))
        return label.sizeHint();
    QString lines = text;
    lines.chop(lines.endsWith(QLatin1String("\r\n")) ? 2 : 1);
    label.setText(lines);
    const QSize size = label.sizeHint();
    label.setText(text);
    return size;
}

} // namespace

void MyForm::InitializeComponent()
{
    // Properties first, places last: the scale follows the font, and grows
    // where a caption would not fit its design box with it.
    struct Caption {
        QLabel *label;
        QRect design;
    };
    struct Place {
        QWidget *control;
        QRect design;
    };
    auto setLabel = [](QLabel &label, const char *name, const QString &text, Qt::Alignment alignment) {
        label.setObjectName(QString::fromLatin1(name));
        label.setText(text);
        label.setAlignment(alignment);
        label.setFocusPolicy(Qt::NoFocus);
    };
    // The caption names its field for screen readers: setBuddy gives the
    // labelled-by relation, the name is the caption as one line.
    auto setField = [this](QLineEdit &field, const char *name, QLabel &caption) {
        field.setObjectName(QString::fromLatin1(name));
        field.setAlignment(Qt::AlignCenter);
        field.installEventFilter(this);
        caption.setBuddy(&field);
        field.setAccessibleName(caption.text().simplified());
        // Qt keeps 32767 characters of a paste and drops the rest without a
        // word; what was typed is read whole or reported, never cut.
        field.setMaxLength(std::numeric_limits<int>::max());
    };
    constexpr Qt::Alignment topLeft = Qt::AlignLeft | Qt::AlignTop;

    setLabel(label1, "label1",
             QStringLiteral("Расчёт температуры в центре топливного \r\nстержня из диоксида плутония"),
             Qt::AlignCenter);
    setLabel(label2, "label2", QStringLiteral("Мощность источника, Вт/м^3"), topLeft);
    setLabel(label3, "label3", QStringLiteral("Радиус топливного стержня, м"), topLeft);
    setLabel(label4, "label4", QStringLiteral("Заданное значение температуры поверхности \r\nтопливного стержня, С^o"),
             Qt::AlignTop | Qt::AlignHCenter);
    setField(textBox1, "textBox1", label2);
    setField(textBox2, "textBox2", label3);
    setField(textBox3, "textBox3", label4);

    button1.setObjectName(QStringLiteral("button1"));
    button1.setText(QStringLiteral("Решить"));
    // Enter presses the button while it has focus; the window has no
    // default button, so Enter in a field does not solve.
    button1.setAutoDefault(true);
    connect(&button1, &QPushButton::clicked, this, &MyForm::button1_Click);

    setLabel(label5, "label5", QStringLiteral("Температураа в центре топливного стержня, С^o\r\n"), topLeft);
    setField(textBox4, "textBox4", label5);
    textBox4.setReadOnly(true);
    // Qt reports a read-only line edit to AT-SPI as editable; say it.
    textBox4.setAccessibleDescription(QStringLiteral("Только для чтения"));

    const Caption labels[] = {{&label1, {152, 7, 223, 26}},
                              {&label2, {53, 43, 158, 13}},
                              {&label3, {47, 96, 164, 13}},
                              {&label4, {12, 143, 246, 26}},
                              {&label5, {11, 221, 259, 13}}};
    const Place others[] = {{&textBox1, {276, 40, 207, 20}},
                            {&textBox2, {275, 96, 207, 20}},
                            {&textBox3, {275, 149, 207, 20}},
                            {&button1, {208, 187, 75, 23}},
                            {&textBox4, {276, 221, 206, 20}}};
    DesignScale scale = DesignScale::forFont(font());
    QSize labelSizes[std::size(labels)];
    for (std::size_t i = 0; i < std::size(labels); ++i) {
        labelSizes[i] = autoSize(*labels[i].label);
        scale = scale.covering(labelSizes[i], labels[i].design.size());
    }
    // Labels size themselves to their text; only their places scale.
    for (std::size_t i = 0; i < std::size(labels); ++i)
        labels[i].label->setGeometry({scale.point(labels[i].design.x(), labels[i].design.y()), labelSizes[i]});
    for (const Place &place : others)
        place.control->setGeometry(
                scale.rect(place.design.x(), place.design.y(), place.design.width(), place.design.height()));
    resize(scale.size(495, 249));

    for (QWidget *control : std::initializer_list<QWidget *> {&textBox4, &label5, &button1, &textBox3, &textBox2,
                                                              &textBox1, &label4, &label3, &label2, &label1})
        control->setParent(this);
    setTabOrder(&textBox1, &textBox2);
    setTabOrder(&textBox2, &textBox3);
    setTabOrder(&textBox3, &button1);
    setTabOrder(&button1, &textBox4);
    // Screen readers list the children in stacking order, which the adding
    // above leaves bottom to top; restack them in reading order. Nothing
    // overlaps, so nothing on screen changes.
    for (QWidget *control : std::initializer_list<QWidget *> {&label1, &label2, &textBox1, &label3, &textBox2, &label4,
                                                              &textBox3, &button1, &label5, &textBox4})
        control->raise();
    textBox1.setFocus();

    setObjectName(QStringLiteral("MyForm"));
    setWindowTitle(QStringLiteral("Расчёт температуры в центре стержня  "));
}

bool MyForm::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (field == nullptr || event->type() != QEvent::MouseButtonDblClick
        || static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
        return QWidget::eventFilter(watched, event);
    // The field's own handling first, so that a triple click still follows;
    // then the whole number instead of the word under the pointer.
    static_cast<QObject *>(field)->event(event);
    field->selectAll();
    return true;
}

void MyForm::button1_Click()
{
    // Each field with the caption that names it in a report, in reading order.
    const std::pair<QLineEdit *, const QLabel *> inputs[]
            = {{&textBox1, &label2}, {&textBox2, &label3}, {&textBox3, &label4}};
    const std::string texts[]
            = {textBox1.text().toStdString(), textBox2.text().toStdString(), textBox3.text().toStdString()};
    const FieldValues read = readFields({texts[0], texts[1], texts[2]}, symbols_);
    if (read.bad) {
        auto [field, caption] = inputs[*read.bad];
        const FieldReport report = reportOnField(caption->text().simplified().toStdString(), texts[*read.bad],
                                                 read.fault, symbols_.decimal);
        if (!reportBadField(*field, report)) {
            close();
            QCoreApplication::exit(0);
        }
        return;
    }
    const double v = CenterTemperature(read.values[0], read.values[1], read.values[2]);
    textBox4.setText(QString::fromStdString(formatNumber(v, symbols_)));
}

bool MyForm::reportBadField(QLineEdit &field, const FieldReport &report)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Ошибка ввода"), QString::fromStdString(report.heading),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("errorReport"));
    box.setInformativeText(QString::fromStdString(report.details));
    // What was typed is shown as typed, never as markup: Qt guesses rich text
    // from a tag, and the informative label does not follow setTextFormat.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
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
