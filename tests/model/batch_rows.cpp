// Writes the batch families' rows for a kernel built elsewhere (the page's)
// to be checked against the native scalar function:
//   rodtherm_batch_rows DIR
// gives DIR/<family>.f64 for every family, each row four little-endian
// doubles: q, R, Ts and CenterTemperature(q, R, Ts); and DIR/counts.txt,
// a line "<family> <quick> <double-double> <large-rise>" for each, the rows
// the native kernel certifies by each of its tests under SSE4, which has the page's
// two float64 lanes and no FMA (empty where this machine has no SSE4).

#include "model/batch_families.hpp"
#include "model/batch_trace.hpp"
#include "model/center_temperature.hpp"

#include <hwy/targets.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool written(const std::string &path, const void *data, std::size_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::perror(path.c_str());
        return false;
    }
    const bool all = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !all) {
        std::fprintf(stderr, "%s: could not write\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    static_assert(std::endian::native == std::endian::little, "the files are little-endian");
    if (argc != 2) {
        std::fprintf(stderr, "usage: rodtherm_batch_rows DIR\n");
        return 2;
    }
    const bool sse4 = (hwy::SupportedTargets() & HWY_SSE4) != 0 && (HWY_TARGETS & HWY_SSE4) != 0;
    std::string counts;
    for (const Rodtherm::Testing::Family &family : Rodtherm::Testing::batchFamilies()) {
        const Rodtherm::Testing::Rows rows = Rodtherm::Testing::drawn(family, 20261218);
        std::vector<double> data;
        for (std::size_t i = 0; i < rows.size(); ++i)
            data.insert(
                    data.end(),
                    {rows.q[i], rows.R[i], rows.Ts[i], Rodtherm::CenterTemperature(rows.q[i], rows.R[i], rows.Ts[i])});
        if (!written(std::string(argv[1]) + "/" + family.name + ".f64", data.data(), data.size() * sizeof(double)))
            return 1;
        if (sse4) {
            hwy::SetSupportedTargetsForTest(HWY_SSE4);
            const Rodtherm::CertifiedCounts certified
                    = Rodtherm::CertifiedRows(rows.q.data(), rows.R.data(), rows.Ts.data(), nullptr, rows.size());
            hwy::SetSupportedTargetsForTest(0);
            counts += std::string(family.name) + " " + std::to_string(certified.quickTest) + " "
                    + std::to_string(certified.doubleDoubleTest) + " " + std::to_string(certified.largeRiseTest) + "\n";
        }
    }
    return written(std::string(argv[1]) + "/counts.txt", counts.data(), counts.size()) ? 0 : 1;
}
