/*
 * Serves reads from one stretch of a regular file with pread, so the only cursor is m_position,
 * counted from m_base, and the descriptor's own offset plays no part. The constructor sets base
 * and size once the file passes its checks; any failure leaves m_fd at -1. skip() moves base and
 * size together, so the window's end stays put.
 */
#include "engine/ByteWindow.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zumbo::engine {

ByteWindow::ByteWindow(const std::string &path, std::uint64_t offset, std::uint64_t length)
{
    struct stat st
    {
    };
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    // O_NONBLOCK in case the name was swapped for a FIFO since the stat.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0) {
        return;
    }
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        offset >= static_cast<std::uint64_t>(st.st_size)) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_base = offset;
    const std::uint64_t available = static_cast<std::uint64_t>(st.st_size) - offset;
    // In a 1000-byte file with offset 900, available is 100: length 0 or 500 gives 100, length 40
    // gives 40.
    m_size = static_cast<std::int64_t>(length == 0 ? available : std::min(length, available));
}

ByteWindow::~ByteWindow()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool ByteWindow::seek(std::int64_t target)
{
    if (target < 0) {
        return false;
    }
    m_position = std::min(target, m_size);
    return true;
}

std::int64_t ByteWindow::read(void *out, std::int64_t count)
{
    // Zero at or past the end, so a readAt() reaching beyond the window comes up short instead of
    // reading on into the file.
    const std::int64_t wanted = std::clamp<std::int64_t>(m_size - m_position, 0, count);
    auto *bytes = static_cast<unsigned char *>(out);
    std::int64_t got = 0;
    while (got < wanted) {
        const auto at = static_cast<off_t>(m_base + static_cast<std::uint64_t>(m_position));
        const ssize_t n = ::pread(m_fd, bytes + got, static_cast<size_t>(wanted - got), at);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += n;
        m_position += n;
    }
    return got;
}

bool ByteWindow::readAt(std::int64_t at, unsigned char *out, std::int64_t count)
{
    m_position = at;
    const bool ok = read(out, count) == count;
    m_position = 0;
    return ok;
}

void ByteWindow::skip(std::int64_t bytes)
{
    m_base += static_cast<std::uint64_t>(bytes);
    m_size -= bytes;
}

} // namespace zumbo::engine
