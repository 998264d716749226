#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>

// Reads pixels of the root window through the X shared-memory extension:
// the server writes them straight into memory both processes map, so a
// screen's pixels need not travel over the connection. The segment is made
// once, grown when a larger screen needs it, and kept for the next capture.
// It is usable only on a local display whose server passes memory by file
// descriptor; otherwise, or once attaching has failed, read() gives a null
// image and the caller reads over the connection.
struct xcb_connection_t;

class SharedMemoryReader
{
public:
    // The program's own display.
    SharedMemoryReader() = default;
    // Another connection's display, read from its root window.
    SharedMemoryReader(xcb_connection_t* connection, std::uint32_t root);
    ~SharedMemoryReader();
    SharedMemoryReader(const SharedMemoryReader&) = delete;
    SharedMemoryReader& operator=(const SharedMemoryReader&) = delete;

    // Makes a segment ready for a picture of the given size in pixels.
    bool prepare(const QSize& size);

    // The rectangle of the root window in physical pixels, copied out of
    // the segment into the picture (its memory used again where it can
    // be); false, the picture untouched, when shared memory can't be used
    // or the server refuses the rectangle.
    bool read(const QRect& rect, QImage& into);

    // Shared memory can still be tried on this display.
    bool usable();

private:
    bool attach(std::size_t bytes);
    void release();
    void giveUp(const QString& reason);
    xcb_connection_t* connection() const;
    std::uint32_t root() const;

    bool m_checked = false;
    bool m_usable = false;
    void* m_memory = nullptr;
    std::size_t m_bytes = 0;
    std::uint32_t m_segment = 0;
    xcb_connection_t* m_connection = nullptr; // null: the program's own
    std::uint32_t m_root = 0;
};
