#include "cli/csv_blocks.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace Rodtherm {

ReadAt fileReadAt(int fd)
{
    return [fd](char *buffer, std::size_t size, std::uint64_t offset) -> std::ptrdiff_t {
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
            if (n >= 0 || errno != EINTR)
                return n;
        }
    };
}

namespace {

// Fills bytes from `at` up to `to` where the file reaches; false on a failed read.
bool readUpTo(const ReadAt &read, BlockRows &rows, std::uint64_t to)
{
    std::size_t have = rows.bytes.size();
    const auto want = static_cast<std::size_t>(to - rows.at);
    rows.bytes.resize(want);
    while (have < want) {
        const std::ptrdiff_t n = read(rows.bytes.data() + have, want - have, rows.at + have);
        if (n <= 0) {
            rows.bytes.resize(have);
            return n == 0;
        }
        have += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void readBlock(const ReadAt &read, const Block &block, BlockRows &rows)
{
    rows.bytes.clear();
    rows.at = block.startsRow ? block.from : block.from - std::min<std::uint64_t>(block.from, 2);
    rows.rows = {};
    rows.found = false;
    rows.lines = 0;
    rows.stop = true;
    const std::uint64_t limit = block.last ? block.to : block.to + kBlockOverrun;
    if (!readUpTo(read, rows, std::min(limit, block.to + 4096)))
        return;
    const char *data = rows.bytes.data();
    auto offsetOf = [&](const char *p) { return rows.at + static_cast<std::uint64_t>(p - data); };
    auto pointer = [&](std::uint64_t offset) { return data + (offset - rows.at); };
    // The first row: at from, or after the first line break in the block.
    std::uint64_t start = block.from;
    LineEnd endBefore = block.endBefore;
    if (!block.startsRow) {
        const std::uint64_t look = block.from - std::min<std::uint64_t>(block.from, 1);
        const std::uint64_t reach = std::min<std::uint64_t>(block.to, rows.at + rows.bytes.size());
        const void *lf = look < reach ? std::memchr(pointer(look), '\n', reach - look) : nullptr;
        if (!lf) {
            // No row starts here: the block is whole, and holds none.
            rows.stop = block.to > rows.at + rows.bytes.size();
            rows.found = false;
            return;
        }
        start = offsetOf(static_cast<const char *>(lf)) + 1;
        if (start >= block.to) {
            rows.stop = false;
            return;
        }
        endBefore = start >= 2 && start - 2 >= rows.at && *pointer(start - 2) == '\r' ? LineEnd::CrLf : LineEnd::Lf;
    }
    rows.found = true;
    rows.start = rows.end = start;
    rows.endBefore = endBefore;
    // The rows' end: after the first line break at or after to - 1,
    // looked for in what was read, then in more up to the limit.
    const void *last = nullptr;
    for (std::uint64_t from = std::max(start, block.to - 1);;) {
        data = rows.bytes.data();
        const std::uint64_t reach = rows.at + rows.bytes.size();
        if (from < reach)
            last = std::memchr(pointer(from), '\n', reach - from);
        from = std::max(from, reach);
        const std::uint64_t more = std::min(limit, reach + 8192);
        if (last || more <= reach || !readUpTo(read, rows, more) || rows.at + rows.bytes.size() == reach)
            break;
    }
    data = rows.bytes.data();
    const std::uint64_t reach = rows.at + rows.bytes.size();
    std::uint64_t end = last ? offsetOf(static_cast<const char *>(last)) + 1 : 0;
    if (!last) {
        // The last row does not end in time: the rows before it are the block's.
        const char *const from = pointer(start);
        const void *lf = ::memrchr(from, '\n', static_cast<std::size_t>(pointer(std::min(reach, block.to)) - from));
        end = lf ? offsetOf(static_cast<const char *>(lf)) + 1 : start;
    }
    const bool whole = last != nullptr;
    // Up to the first quote, whole lines only, and at most kBlockRows of them.
    const char *const begin = pointer(start), *const finish = pointer(end);
    const void *quote = std::memchr(begin, '"', static_cast<std::size_t>(finish - begin));
    const char *const plainEnd = quote ? static_cast<const char *>(quote) : finish;
    const char *rowEnd = begin;
    std::uint64_t lines = 0;
    for (const char *p = begin; lines < kBlockRows;) {
        const void *lf = std::memchr(p, '\n', static_cast<std::size_t>(plainEnd - p));
        if (!lf)
            break;
        p = rowEnd = static_cast<const char *>(lf) + 1;
        ++lines;
    }
    rows.stop = !whole || rowEnd != finish;
    rows.end = offsetOf(rowEnd);
    rows.lines = lines;
    if (lines == 0)
        return;
    rows.endBefore = rowEnd - begin >= 2 && rowEnd[-2] == '\r' ? LineEnd::CrLf : LineEnd::Lf;
    rows.rows = {static_cast<std::uint32_t>(begin - data), static_cast<std::uint32_t>(rowEnd - begin), 0,
                 rows.endBefore, RowKind::Lines};
}

} // namespace Rodtherm
