#pragma once

// The I/O window a decoder reads: [base, base + size) of one regular file,
// opened so that nothing can block. Sniffing narrows the window past a tag;
// libsndfile reads it through virtual I/O.

#include <cstdint>
#include <string>

namespace zumbo::engine {

class ByteWindow
{
public:
    // `length` bytes (0: to the end) of the regular file at `path` from
    // `offset`. Anything but a regular file (FIFO, device node, directory,
    // or a link to one) is refused before it is opened: opening a FIFO
    // blocks, opening some devices has side effects. isOpen() tells.
    ByteWindow(const std::string &path, std::uint64_t offset, std::uint64_t length);
    ~ByteWindow();
    ByteWindow(const ByteWindow &) = delete;
    ByteWindow &operator=(const ByteWindow &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The window's length in bytes; 0 while hideLength() is set.
    std::int64_t size() const { return m_hideLength ? 0 : m_size; }
    std::int64_t position() const { return m_position; }
    // Moves to `target`, clamped to the end; false (and no move) when
    // negative.
    bool seek(std::int64_t target);
    // Up to `count` bytes from the position on, which moves past them.
    std::int64_t read(void *out, std::int64_t count);
    // Exactly `count` bytes at `at`, or false; the position goes back to 0.
    bool readAt(std::int64_t at, unsigned char *out, std::int64_t count);
    // Drops the first `bytes` of the window (a tag in front of the audio).
    void skip(std::int64_t bytes);
    // Makes size() report 0 while set; see openDecoder().
    void hideLength(bool hide) { m_hideLength = hide; }

private:
    int m_fd = -1;
    std::uint64_t m_base = 0;
    std::int64_t m_size = 0;
    std::int64_t m_position = 0;
    bool m_hideLength = false;
};

} // namespace zumbo::engine
