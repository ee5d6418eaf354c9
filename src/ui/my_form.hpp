#pragma once

#include "text/number_text.hpp"
#include "text/report_texts.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace Rodtherm {

// The calculator's window: three input fields (q, R, Ts), the solve button
// and the read-only result field, with Russian captions. Controls are found
// by their object names, "label1" ... "textBox4", "button1".
class MyForm : public QWidget
{
    Q_OBJECT

public:
    // Numbers are read and written in the user's culture, looked up once.
    MyForm();
    explicit MyForm(NumberSymbols symbols);

    // The solve action: reads q, R and Ts, writes the centre temperature. A
    // field that does not read stops it there and is reported.
    void button1_Click();

protected:
    // A double click in a field selects the whole number, not one "word".
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void InitializeComponent();
    // Shows what is wrong with a field; false when the user chose to quit.
    bool reportBadField(QLineEdit &field, const FieldReport &report);

    const NumberSymbols symbols_;

    QLabel label1;
    QLabel label2;
    QLabel label3;
    QLabel label4;
    QLineEdit textBox1;
    QLineEdit textBox2;
    QLineEdit textBox3;
    QPushButton button1;
    QLabel label5;
    QLineEdit textBox4;
};

} // namespace Rodtherm
