#include "table/reports.hpp"

#include "text/escape.hpp"
#include "text/read_number.hpp"
#include "text/report_texts.hpp"

namespace Rodtherm {

namespace {

bool russian(ReportLanguage language)
{
    return language == ReportLanguage::Russian;
}

std::string quoted(ReportLanguage language, std::string_view text)
{
    return russian(language) ? quotedField(text) : quotedExcerpt(text, text.size());
}

std::string n(std::size_t value)
{
    return std::to_string(value);
}

} // namespace

std::string linePrefix(ReportLanguage language, std::uint64_t line)
{
    return (russian(language) ? "строка " : "line ") + std::to_string(line) + ": ";
}

std::string notANumber(ReportLanguage language, std::string_view name, std::string_view text, const NumberFault &fault,
                       std::string_view decimal)
{
    if (!russian(language))
        return whatIsWrong(name, text, fault, decimal);
    return std::string(name) + (text.empty() ? std::string() : " " + quotedField(text)) + ": "
            + russianReason(fault, text, decimal);
}

std::string notThreeColumns(ReportLanguage language, std::string_view names, std::size_t found)
{
    if (russian(language))
        return "ожидалось 3 столбца " + std::string(names) + ", а их " + n(found);
    return "expected 3 columns " + std::string(names) + ", found " + n(found);
}

std::string widerThanHeader(ReportLanguage language, std::size_t most, std::size_t found)
{
    if (russian(language))
        return "ожидалось не больше " + n(most) + " столбцов, как в заголовке, а их " + n(found);
    return "expected at most " + n(most) + " columns, as in the header, found " + n(found);
}

std::string tooShort(ReportLanguage language, std::size_t needed, std::string_view name, std::size_t column,
                     std::size_t found)
{
    if (russian(language))
        return "ожидалось не меньше " + n(needed) + " столбцов (" + std::string(name) + " — столбец " + n(column)
                + "), а их " + n(found);
    return "expected at least " + n(needed) + " columns (" + std::string(name) + " is column " + n(column) + "), found "
            + n(found);
}

std::string cellKept(ReportLanguage language, std::string_view name, std::string_view cell)
{
    if (russian(language))
        return std::string(name) + " " + quotedField(cell) + " оставлено: ячейка не пуста";
    return std::string(name) + " " + quotedExcerpt(cell, cell.size()) + " is kept: its cell is not empty";
}

std::string commentReadsAsRow(ReportLanguage language, std::string_view body)
{
    if (russian(language))
        return "комментарий, который читается как строка таблицы, не считается: " + quotedField(body);
    return "a comment that reads as a row is not solved: " + quotedExcerpt(body, body.size());
}

std::string lineTooLong(ReportLanguage language, std::size_t cap, std::string_view body)
{
    if (russian(language))
        return "длиннее " + n(cap) + " байт: " + quotedField(body);
    return "longer than " + n(cap) + " bytes: " + quotedExcerpt(body, body.size());
}

std::string bothName(ReportLanguage language, std::size_t first, std::size_t second, std::string_view name,
                     std::string_view firstCell, std::string_view secondCell)
{
    if (russian(language))
        return "столбцы " + n(first) + " и " + n(second) + " оба называют " + std::string(name) + " ("
                + quoted(language, firstCell) + ", " + quoted(language, secondCell) + ")";
    return "columns " + n(first) + " and " + n(second) + " both name " + std::string(name) + " ("
            + quoted(language, firstCell) + ", " + quoted(language, secondCell) + ")";
}

std::string unknownUnit(ReportLanguage language, std::size_t column, std::string_view cell, std::string_view unit,
                        std::string_view name, std::string_view units)
{
    if (russian(language))
        return "столбец " + n(column) + " " + quoted(language, cell) + ": единица " + quoted(language, unit)
                + " не из единиц " + std::string(name) + ": " + std::string(units);
    return "column " + n(column) + " " + quoted(language, cell) + ": the unit " + quoted(language, unit)
            + " is not one of " + std::string(name) + "'s, " + std::string(units);
}

std::string tooFewNames(ReportLanguage language, std::string_view named, std::string_view missing)
{
    if (russian(language))
        return "в заголовке есть " + std::string(named) + ", но нет " + std::string(missing)
                + ": нужны три из q, R, Ts, T0";
    return "the header names " + std::string(named) + " but not " + std::string(missing)
            + ": three of q, R, Ts, T0 are needed";
}

std::string namesNothing(ReportLanguage language)
{
    if (russian(language))
        return "заголовок не называет ни q, ни R, ни Ts, ни T0: назовите столбцы";
    return "the header names none of q, R, Ts, T0: name the columns (or give --columns q=NAME,R=NAME,Ts=NAME)";
}

std::string radialNeedsThree(ReportLanguage language, std::string_view named)
{
    if (russian(language))
        return "для температуры в точке r нужны q, R и Ts, а в заголовке " + std::string(named) + " и r";
    return "the temperature at r needs q, R and Ts: the header names " + std::string(named) + " and r";
}

std::string firstRowTooLong(ReportLanguage language, std::size_t cap)
{
    if (russian(language))
        return "первая строка таблицы длиннее " + n(cap)
                + " байт: её заголовок не прочесть, и строки после неё не считаются по порядку столбцов";
    return "longer than " + n(cap)
            + " bytes where the table's first row should be: its header cannot be read, and no row is solved by "
              "position after it";
}

std::string zipArchive(ReportLanguage language)
{
    if (russian(language))
        return "это архив zip, как файлы таблиц .xlsx и .ods, а не текст CSV: сохраните таблицу как CSV (Файл, "
               "Сохранить как, CSV) и дайте этот файл";
    return "it is a zip archive, as .xlsx and .ods spreadsheet files are, not CSV text: save it as CSV from the "
           "spreadsheet (File, Save As, CSV) and give that file";
}

} // namespace Rodtherm
