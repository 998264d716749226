/*
 * Copies a rectangle of the X root window into a QImage through a memory file that is mapped here
 * and attached by the server. read() goes through prepare(), which relies on the remembered answer
 * of usable() and calls attach() when the present segment is too small; the server fills the
 * segment and the pixels are copied out. giveUp() ends the attempts for good: it releases the
 * segment and makes usable() answer false from then on. At most one segment is held at a time.
 */
#include "sharedmemoryreader.h"

#include "capturegeometry.h"
#include "xcbreply.h"

#include <QDebug>
#include <QX11Info>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// File descriptors pass only over a local socket: a display reached over
// the network can't map our memory.
bool isLocalSocket(xcb_connection_t* connection)
{
    // sockaddr_storage has room for an address of any family; only the family is looked at.
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    return address.ss_family == AF_UNIX;
}

const std::uint8_t kBadMatch = 8;

} // namespace

SharedMemoryReader::SharedMemoryReader(xcb_connection_t* connection, std::uint32_t root)
    : m_connection(connection), m_root(root)
{
}

// With no connection given, the program's own is looked up on each call; null when Qt does not run
// on X11.
xcb_connection_t* SharedMemoryReader::connection() const
{
    if (m_connection)
        return m_connection;
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

std::uint32_t SharedMemoryReader::root() const
{
    return m_connection ? m_root : std::uint32_t(QX11Info::appRootWindow());
}

SharedMemoryReader::~SharedMemoryReader()
{
    release();
}

bool SharedMemoryReader::usable()
{
    // The display is examined once; later calls repeat the answer, which giveUp() can still turn
    // to false.
    if (m_checked)
        return m_usable;
    m_checked = true;
    xcb_connection_t* connection = this->connection();
    if (!connection) {
        giveUp(QStringLiteral("no X display"));
        return false;
    }
    if (!isLocalSocket(connection)) {
        giveUp(QStringLiteral("the display is not local"));
        return false;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!extension || !extension->present) {
        giveUp(QStringLiteral("the server has no MIT-SHM"));
        return false;
    }
    auto version = wrap(xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
    // Passing file descriptors came with MIT-SHM 1.2, so 1.1 is refused while 1.2 passes.
    if (!version || (version->major_version == 1 && version->minor_version < 2)) {
        giveUp(QStringLiteral("the server's MIT-SHM can't take a file descriptor"));
        return false;
    }
    m_usable = true;
    return true;
}

bool SharedMemoryReader::prepare(const QSize& size)
{
    if (!usable() || size.isEmpty())
        return false;
    // Four bytes per pixel: 1920x1080 needs 8294400. The factors are widened first, so the product
    // can't overflow an int. A larger segment is used as it is.
    const std::size_t bytes = std::size_t(size.width()) * std::size_t(size.height()) * 4;
    return bytes <= m_bytes || attach(bytes);
}

bool SharedMemoryReader::read(const QRect& rect, QImage& into)
{
    if (rect.isEmpty() || !prepare(rect.size()))
        return false;
    xcb_connection_t* connection = this->connection();
    xcb_generic_error_t* error = nullptr;
    // Waits for the server's answer, so the segment is filled when this returns. ~0u asks for all
    // planes, and 0 puts the picture at the segment's start.
    auto reply = wrap(xcb_shm_get_image_reply(
        connection,
        xcb_shm_get_image(connection, root(), rect.x(), rect.y(), rect.width(),
                          rect.height(), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment, 0),
        &error));
    if (error) {
        const std::uint8_t code = error->error_code;
        free(error);
        // A rectangle off the root window is refused as it is over the
        // connection; any other error is the segment's.
        if (code != kBadMatch)
            giveUp(QStringLiteral("reading into the segment failed with X error %1").arg(code));
        return false;
    }
    const std::size_t bytes = std::size_t(rect.width()) * std::size_t(rect.height()) * 4;
    if (!reply || reply->depth < 24 || reply->size != bytes)
        return false;
    captureGeometry::reuse(into, rect.size());
    if (std::size_t(into.sizeInBytes()) != bytes)
        return false;
    // One copy is enough because rows of 32-bit pixels have no padding; the equal sizes above
    // confirm it.
    std::memcpy(into.bits(), m_memory, bytes);
    return true;
}

bool SharedMemoryReader::attach(std::size_t bytes)
{
    // The old segment goes first, so a failure below leaves none.
    release();
    xcb_connection_t* connection = this->connection();
    const int fd = memfd_create("velquor-capture", MFD_CLOEXEC);
    if (fd < 0) {
        giveUp(QStringLiteral("no memory file: %1").arg(qt_error_string(errno)));
        return false;
    }
    if (ftruncate(fd, off_t(bytes)) != 0) {
        // The reason is built before close(), which may change errno.
        giveUp(
            QStringLiteral("the memory file can't hold %1 bytes: %2").arg(bytes).arg(qt_error_string(errno)));
        close(fd);
        return false;
    }
    // Populated at once, so the first capture does not wait on page faults.
    void* memory = mmap(nullptr, bytes, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (memory == MAP_FAILED) {
        giveUp(QStringLiteral("the memory file can't be mapped: %1").arg(qt_error_string(errno)));
        close(fd);
        return false;
    }
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    // The connection takes the descriptor and closes it once sent.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, segment, fd, 0));
    // The server's verdict is already in. Only the mapping is undone here, as the descriptor is no
    // longer ours to close.
    if (error) {
        const int code = error->error_code;
        free(error);
        munmap(memory, bytes);
        giveUp(QStringLiteral("the server can't attach the segment: X error %1").arg(code));
        return false;
    }
    // Stored only after everything worked: a set m_memory is what tells release() there is a
    // segment to detach.
    m_memory = memory;
    m_bytes = bytes;
    m_segment = segment;
    return true;
}

void SharedMemoryReader::release()
{
    if (!m_memory)
        return;
    if (xcb_connection_t* connection = this->connection())
        xcb_shm_detach(connection, m_segment);
    munmap(m_memory, m_bytes);
    m_memory = nullptr;
    m_bytes = 0;
    m_segment = 0;
}

void SharedMemoryReader::giveUp(const QString& reason)
{
    release();
    m_checked = true;
    m_usable = false;
    qInfo().noquote() << "[ScreenGrabber] Shared memory can't be used:" << reason
                      << "- reading over the connection";
}
