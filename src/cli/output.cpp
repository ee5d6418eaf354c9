/*
 * Wraps descriptor reads and writes in closures that hide retries, while Output batches bytes in
 * pending_ and hands them to its sink in order. put() and flush() check failed() first, so the
 * first error_ set by send() stays and stops later writes. Destruction writes nothing, so a
 * producer must end with flush() to get the last bytes out.
 */
#include "cli/output.hpp"

#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace Rodtherm {

namespace {

// A descriptor that a parent left non-blocking is not an error when it is
// merely not ready: wait until it is. False, with errno set, if waiting fails.
bool waitUntilReady(int fd, short events)
{
    pollfd ready {fd, events, 0};
    for (;;) {
        // The wait has no time limit. A hang-up or error on the descriptor also ends it, and the
        // retried read or write then reports it.
        if (::poll(&ready, 1, -1) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool notReady()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

} // namespace

ByteSource fileSource(int fd, const std::atomic<int> *interrupted)
{
    return [fd, interrupted](char *buffer, std::size_t size) -> std::ptrdiff_t {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n >= 0)
                return n;
            // The flag is looked at only after EINTR, so a read that delivered bytes still returns
            // them.
            if (errno == EINTR && interrupted && interrupted->load() != 0)
                return n;
            if (errno == EINTR || (notReady() && waitUntilReady(fd, POLLIN)))
                continue;
            return n;
        }
    };
}

ByteSink fileSink(int fd)
{
    return [fd](std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && (errno == EINTR || (notReady() && waitUntilReady(fd, POLLOUT))))
                continue;
            // A write of zero bytes makes no progress and need not set errno, so it ends the loop
            // as EIO.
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
    // With 65530 bytes pending, adding 10 gives 65540, past 65536, so all of them are flushed at
    // once.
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
    // error_ must not be 0 here, since failed() tests just that.
    error_ = errno != 0 ? errno : EIO;
    return false;
}

} // namespace Rodtherm
