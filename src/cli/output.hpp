#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace Rodtherm {

// Reads up to size bytes into the buffer: the count, 0 at the end, or -1
// with errno set.
using ByteSource = std::function<std::ptrdiff_t(char *buffer, std::size_t size)>;
// Writes all the bytes: false, with errno set, when they could not be.
using ByteSink = std::function<bool(std::string_view bytes)>;

// A file descriptor as a source or a sink; interrupted calls are retried,
// and one left non-blocking is waited for. A read interrupted once
// `interrupted` is set fails with EINTR instead.
ByteSource fileSource(int fd, const std::atomic<int> *interrupted = nullptr);
ByteSink fileSink(int fd);

// Gathers bytes for a sink and writes them 64 KiB at a time. The first
// failure is kept with its errno; every later write is refused, so a
// producer can stop at once.
class Output
{
public:
    explicit Output(ByteSink sink);

    bool put(std::string_view bytes);
    bool flush();
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

private:
    bool send(std::string_view bytes);

    ByteSink sink_;
    std::string pending_;
    int error_ = 0;
};

} // namespace Rodtherm
