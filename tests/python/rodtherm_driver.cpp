// The C++ functions the module wraps, over raw doubles: reads rows of three
// native doubles (four for radial) from standard input and writes one double
// a row to standard output.

#include "model/center_temperature.hpp"
#include "model/inverse.hpp"
#include "model/sensitivities.hpp"
#include "model/temperature_rise.hpp"

#include <cstdio>
#include <cstring>

namespace {

double heatSensitivity(double q, double R, double Ts)
{
    return Rodtherm::CenterSensitivities(q, R, Ts).heat;
}

double radiusSensitivity(double q, double R, double Ts)
{
    return Rodtherm::CenterSensitivities(q, R, Ts).radius;
}

double surfaceSensitivity(double q, double R, double Ts)
{
    return Rodtherm::CenterSensitivities(q, R, Ts).surface;
}

struct Mode {
    const char *name;
    double (*three)(double, double, double);
    double (*four)(double, double, double, double);
};

const Mode modes[] = {
        {"center", Rodtherm::CenterTemperature, nullptr},
        {"radial", nullptr, Rodtherm::RadialTemperature},
        {"heat_density", Rodtherm::HeatDensity, nullptr},
        {"radius", Rodtherm::Radius, nullptr},
        {"surface_temperature", Rodtherm::SurfaceTemperature, nullptr},
        {"temperature_rise", Rodtherm::TemperatureRise, nullptr},
        {"radial_temperature_rise", nullptr, Rodtherm::RadialTemperatureRise},
        {"dT0_dq", heatSensitivity, nullptr},
        {"dT0_dR", radiusSensitivity, nullptr},
        {"dT0_dTs", surfaceSensitivity, nullptr},
};

} // namespace

int main(int argc, char **argv)
{
    const Mode *mode = nullptr;
    for (const Mode &m : modes) {
        if (argc == 2 && std::strcmp(argv[1], m.name) == 0)
            mode = &m;
    }
    if (!mode) {
        std::fputs("usage: rodtherm_driver center|radial|heat_density|radius|surface_temperature|temperature_rise|\n"
                   "       radial_temperature_rise|dT0_dq|dT0_dR|dT0_dTs < rows > results\n",
                   stderr);
        return 2;
    }
    const std::size_t width = mode->four ? 4 : 3;
    double row[4];
    while (std::fread(row, sizeof(double), width, stdin) == width) {
        const double T = mode->four ? mode->four(row[0], row[1], row[2], row[3]) : mode->three(row[0], row[1], row[2]);
        std::fwrite(&T, sizeof T, 1, stdout);
    }
    return std::ferror(stdin) || std::fflush(stdout) != 0 ? 1 : 0;
}
