#include "cli/output.hpp"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace Rodtherm {

ByteSource fileSource(int fd)
{
    return [fd](char *buffer, std::size_t size) -> std::ptrdiff_t {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    };
}

ByteSink fileSink(int fd)
{
    return [fd](std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = EIO;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };
}

namespace {

constexpr std::size_t kChunk = 64 * 1024;

} // namespace

Output::Output(ByteSink sink)
    : sink_(std::move(sink))
{
    pending_.reserve(kChunk);
}

bool Output::put(std::string_view bytes)
{
    if (failed())
        return false;
    // Large pieces go straight through rather than through a copy.
    if (bytes.size() >= kChunk)
        return flush() && send(bytes);
    pending_.append(bytes);
    return pending_.size() < kChunk || flush();
}

bool Output::flush()
{
    if (failed())
        return false;
    if (!pending_.empty() && !send(pending_))
        return false;
    pending_.clear();
    return true;
}

bool Output::send(std::string_view bytes)
{
    if (sink_(bytes))
        return true;
    error_ = errno != 0 ? errno : EIO;
    return false;
}

} // namespace Rodtherm
