#include "cli/csv.hpp"
#include "model/center_temperature.hpp"
#include "text/number_text.hpp"

#include <CLI/CLI.hpp>

#include <cmath>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *kDescription = R"(rodtherm-cli: the centre temperature of a plutonium-dioxide fuel rod.

T solves F(T) = F(Ts) + q*R^2 with F(T) = T^4 + 2.9e-06*T^3 - 0.0124*T^2 + 26.3*T;
NaN where no real solution exists. Numbers use "." and no grouping.

Examples:
  rodtherm-cli 100000000 0.005 500             centre temperature, degrees C
  rodtherm-cli --csv cases.csv > results.csv   rows q,R,Ts get a column T0
  rodtherm-cli --profile 10 1e8 0.005 500      rows r,T from centre to surface
)";

constexpr const char *kColumns[] = {"Q", "R", "TS"};

// Reads Q, R, TS; names the argument that does not read.
std::optional<std::vector<double>> readInputs(const std::vector<std::string> &texts,
                                              const Rodtherm::NumberSymbols &symbols)
{
    std::vector<double> values(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (const Rodtherm::Read read = Rodtherm::readNumber(texts[i], symbols, values[i]);
            read != Rodtherm::Read::Number) {
            std::cerr << "rodtherm-cli: " << Rodtherm::whatIsWrong(kColumns[i], texts[i], read) << '\n';
            return std::nullopt;
        }
    }
    return values;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app(kDescription, "rodtherm-cli");
    app.set_version_flag("--version", std::string("rodtherm-cli ") + RODTHERM_VERSION);

    std::vector<std::string> inputs;
    std::string csvFile;
    int profile = 0;
    int precision = 15;
    app.add_option("Q R TS", inputs, "power density (W/m^3), rod radius (m), surface temperature (degrees C)")
            ->expected(3);
    CLI::Option *csv = app.add_option("--csv", csvFile, "read rows q,R,Ts from FILE (or standard input)")
                               ->type_name("[FILE]")
                               ->expected(0, 1);
    CLI::Option *profileOption
            = app.add_option("--profile", profile, "print N+1 rows r,T from the centre to the surface")
                      ->type_name("N")
                      ->check(CLI::Range(1, 100000000));
    app.add_option("--precision", precision, "significant digits, 1-17 (17 round-trips)")->check(CLI::Range(1, 17));
    csv->excludes(profileOption);

    try {
        app.parse(argc, argv);
        if (csv->count() == 0 && inputs.size() != 3)
            throw CLI::ValidationError("Q R TS", "three values are needed, or --csv");
        if (csv->count() != 0 && !inputs.empty())
            throw CLI::ValidationError("--csv", "takes its rows from a file, not from Q R TS");
    } catch (const CLI::ParseError &e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    std::ios::sync_with_stdio(false);
    const Rodtherm::NumberSymbols symbols = Rodtherm::invariantSymbols();

    if (csv->count() != 0) {
        if (csvFile.empty() || csvFile == "-")
            return Rodtherm::solveCsv(std::cin, std::cout, std::cerr, precision) ? 0 : 1;
        std::ifstream file(csvFile, std::ios::binary);
        if (!file) {
            std::cerr << "rodtherm-cli: cannot open '" << csvFile << "'\n";
            return 1;
        }
        return Rodtherm::solveCsv(file, std::cout, std::cerr, precision) ? 0 : 1;
    }

    const std::optional<std::vector<double>> values = readInputs(inputs, symbols);
    if (!values)
        return 1;
    const double q = (*values)[0], R = (*values)[1], Ts = (*values)[2];

    if (profileOption->count() == 0) {
        std::cout << Rodtherm::formatNumber(Rodtherm::CenterTemperature(q, R, Ts), symbols, precision) << '\n';
        return 0;
    }
    const double radius = std::fabs(R);
    for (int i = 0; i <= profile; ++i) {
        // The last row sits exactly on the surface.
        const double r = i == profile ? radius : radius * i / profile;
        std::cout << Rodtherm::formatNumber(r, symbols, precision) << ','
                  << Rodtherm::formatNumber(Rodtherm::RadialTemperature(q, R, Ts, r), symbols, precision) << '\n';
    }
    return 0;
}
