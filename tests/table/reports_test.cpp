// The reports of a table in the page's Russian: the same rows and lines as
// the English ones, said in Russian, refusals too.

#include "table/stream.hpp"
#include "text/icu_symbols.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Said {
    const char *name;
    std::string input;
    std::string reports; // or the refusal
};

void PrintTo(const Said &s, std::ostream *os)
{
    *os << s.name;
}

class RussianReports : public ::testing::TestWithParam<Said>
{
};

TEST_P(RussianReports, SayWhatTheEnglishOnesSay)
{
    const Said &s = GetParam();
    Rodtherm::CsvFormat format;
    format.symbols = Rodtherm::symbolsForLocale("ru_RU");
    format.delimiter = ';';
    format.sniffDelimiter = true;
    format.language = Rodtherm::ReportLanguage::Russian;
    Rodtherm::CsvStream stream(format);
    std::string out, reports;
    stream.feed(s.input, out, reports);
    const Rodtherm::StreamEnd end = stream.finish(out, reports);
    EXPECT_EQ(end.refusal.empty() ? reports : end.refusal, s.reports);
}

INSTANTIATE_TEST_SUITE_P(
        Table, RussianReports,
        ::testing::ValuesIn(std::vector<Said> {
                {"NotANumber", "q;R;Ts\n1E+08;0.005;500\n",
                 "строка 2: R «0.005»: Текст не является числом: символ 2 («.») здесь не цифра. Десятичный "
                 "разделитель здесь — «,».\n"},
                {"Empty", "q;R;Ts\n1E+08;;500\n", "строка 2: R: Поле пустое.\n"},
                {"NotThreeColumns", "1E+08;0,005\n", "строка 1: ожидалось 3 столбца q;R;Ts, а их 2\n"},
                {"WiderThanTheHeader", "q;R;Ts\n1;2;3;4\n",
                 "строка 2: ожидалось не больше 3 столбцов, как в заголовке, а их 4\n"},
                {"TooShort", "id;q;R;Ts\nA;1E+08;0,005\n",
                 "строка 2: ожидалось не меньше 4 столбцов (Ts — столбец 4), а их 3\n"},
                {"CellKept", "q;R;Ts;T0\n1E+08;0,005;500;600\n", "строка 2: T0 «600» оставлено: ячейка не пуста\n"},
                {"Comment", "id;q;R;Ts\n#A;1E+08;0,005;500\n",
                 "строка 2: комментарий, который читается как строка таблицы, не считается: «#A;1E+08;0,005;500»\n"},
                {"TooFewNames", "q;R;r\n1;2;3\n",
                 "строка 1: в заголовке есть q и R, но нет Ts и T0: нужны три из q, R, Ts, T0"},
                {"TwoNameQ", "Q [W/m3];q;R;Ts\n", "строка 1: столбцы 1 и 2 оба называют q («Q [W/m3]», «q»)"},
                {"UnknownUnit", "q;R;Ts [F]\n",
                 "строка 1: столбец 3 «Ts [F]»: единица «F» не из единиц Ts: °C (C, degC, C^o), K"},
                {"NamesNothing", "a;b;c\n",
                 "строка 1: заголовок не называет ни q, ни R, ни Ts, ни T0: назовите столбцы"},
                {"Zip", std::string("PK\x03\x04", 4),
                 "это архив zip, как файлы таблиц .xlsx и .ods, а не текст CSV: сохраните таблицу как CSV (Файл, "
                 "Сохранить как, CSV) и дайте этот файл"},
        }),
        [](const ::testing::TestParamInfo<Said> &info) { return info.param.name; });

} // namespace
