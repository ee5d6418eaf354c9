#pragma once

// Blocks of a regular file that the workers of rodtherm-cli --csv read and
// frame themselves, each on its own, where its rows are whole lines without
// quotes. Which rows are whose is decided by bytes alone: a block holds the
// rows that start in it. The first block that is not so stops the blocks,
// and the reader frames the rest in order from where the lines end.

#include "table/framer.hpp"
#include "table/rows.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Rodtherm {

// Reads up to size bytes at a file offset: the count, 0 at the end, or -1
// with errno set.
using ReadAt = std::function<std::ptrdiff_t(char *buffer, std::size_t size, std::uint64_t offset)>;
ReadAt fileReadAt(int fd);

struct Block {
    std::uint64_t from = 0, to = 0; // file offsets: its rows start in [from, to)
    bool startsRow = false; // from is a row's start, after endBefore
    LineEnd endBefore = LineEnd::Lf;
    bool last = false; // to is where the file ended: a row must end by then
};

struct BlockRows {
    std::string bytes; // read from the file, from `at`
    std::uint64_t at = 0;
    RowSpan rows {}; // one Lines span, in bytes; none where size is 0
    std::uint64_t start = 0; // file offsets: of its first row, once found, and the end of its rows
    std::uint64_t end = 0;
    bool found = false; // start is known: a row starts in the block
    std::uint64_t lines = 0;
    LineEnd endBefore = LineEnd::Lf; // of the line before end, where lines > 0
    // From end on, the rows are not whole plain lines (or were not read):
    // the reader frames them.
    bool stop = false;
};

// Rows a block may hold, and bytes a row may run past its end: beyond them
// a block stops, so that its output and its bytes stay within those of a
// batch the reader frames.
inline constexpr std::size_t kBlockRows = 4096;
inline constexpr std::size_t kBlockBytes = 96 * 1024;
inline constexpr std::size_t kBlockOverrun = 16 * 1024;

void readBlock(const ReadAt &read, const Block &block, BlockRows &rows);

} // namespace Rodtherm
