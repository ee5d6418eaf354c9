#pragma once

// What a table's reports say, in the language asked for: English for the
// command line and the Dask job, Russian for the page under ru-RU.
// Standard library only.

#include "table/format.hpp"
#include "text/number_text.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Rodtherm {

// "line N: ", «строка N: ».
std::string linePrefix(ReportLanguage language, std::uint64_t line);

// A field that is not a number, naming its column.
std::string notANumber(ReportLanguage language, std::string_view name, std::string_view text, const NumberFault &fault,
                       std::string_view decimal);

// A row of the wrong width: without a header (exactly the three named),
// wider than the header, or too short for the column named.
std::string notThreeColumns(ReportLanguage language, std::string_view names, std::size_t found);
std::string widerThanHeader(ReportLanguage language, std::size_t most, std::size_t found);
std::string tooShort(ReportLanguage language, std::size_t needed, std::string_view name, std::size_t column,
                     std::size_t found);

std::string cellKept(ReportLanguage language, std::string_view name, std::string_view cell);
std::string commentReadsAsRow(ReportLanguage language, std::string_view body);
std::string lineTooLong(ReportLanguage language, std::size_t cap, std::string_view body);

// Why a header makes the table unreadable.
std::string bothName(ReportLanguage language, std::size_t first, std::size_t second, std::string_view name,
                     std::string_view firstCell, std::string_view secondCell);
std::string unknownUnit(ReportLanguage language, std::size_t column, std::string_view cell, std::string_view unit,
                        std::string_view name, std::string_view units);
std::string tooFewNames(ReportLanguage language, std::string_view named, std::string_view missing);
std::string namesNothing(ReportLanguage language);
std::string radialNeedsThree(ReportLanguage language, std::string_view named);
std::string firstRowTooLong(ReportLanguage language, std::size_t cap);
std::string zipArchive(ReportLanguage language);

} // namespace Rodtherm
