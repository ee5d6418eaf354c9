// The I/O bound that bench/csv_bench.py measures rodtherm-cli --csv
// against: rows q,R,Ts read from standard input with std::from_chars, one
// number written per row with std::to_chars to 15 digits, on one thread.
//     rodtherm_csv_passthrough < cases.csv > /dev/null

#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// write may take fewer bytes than it is given, so the loop goes on from where it stopped. A
// failure returns false, with the earlier part already written; size 0 succeeds without a call.
bool writeAll(const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main()
{
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<char> in(2 * kBlock), out(4 * kBlock);
    std::size_t begin = 0, end = 0, used = 0;
    unsigned long long rows = 0;
    for (;;) {
        // Moves the unfinished line to the front to make room for the next read behind it. The two
        // ranges can overlap, hence memmove.
        std::memmove(in.data(), in.data() + begin, end - begin);
        end -= begin;
        begin = 0;
        const ssize_t n = ::read(STDIN_FILENO, in.data() + end, in.size() - end);
        if (n < 0)
            return 1;
        if (n == 0)
            break;
        end += static_cast<std::size_t>(n);
        for (;;) {
            const char *line = in.data() + begin;
            const char *lf = static_cast<const char *>(std::memchr(line, '\n', end - begin));
            if (!lf)
                break;
            double values[3] = {0, 0, 0};
            const char *p = line;
            // from_chars returns where the number ended, and p then steps over one delimiter
            // unless it is at the line end. A missing field keeps its 0: "5,2" gives 5, 2, 0 and
            // the result 5 * 2 * 2 + 0 = 20.
            for (double &value : values) {
                p = std::from_chars(p, lf, value).ptr;
                p += p < lf; // the delimiter
            }
            const std::size_t length = static_cast<std::size_t>(lf - line);
            // The 32 spare bytes cover the comma, the line feed and a number of at most 22
            // characters. After a flush any line fits, since the input buffer is half the size of
            // this one.
            if (used + length + 32 > out.size()) {
                if (!writeAll(out.data(), used))
                    return 1;
                used = 0;
            }
            std::memcpy(out.data() + used, line, length);
            used += length;
            out[used++] = ',';
            used = static_cast<std::size_t>(std::to_chars(out.data() + used, out.data() + out.size(),
                                                          values[0] * values[1] * values[1] + values[2],
                                                          std::chars_format::general, 15)
                                                    .ptr
                                            - out.data());
            out[used++] = '\n';
            begin = static_cast<std::size_t>(lf + 1 - in.data());
            ++rows;
        }
    }
    if (!writeAll(out.data(), used))
        return 1;
    // The row count goes to stderr, so stdout carries nothing but rows.
    std::fprintf(stderr, "%llu\n", rows);
    return 0;
}
