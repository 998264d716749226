#pragma once

// What the fuzz targets share: one-time set-up of the process, reading
// choices from the front of an input, and checks that stop the run.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Once per process: a temporary home with the tests' application names, an
// off-screen GUI application, the value types registered, and log lines
// dropped (VELQUOR_FUZZ_LOG=1 keeps them).
void initialize();

// Reads an input from its front: small numbers for the target's choices,
// then the bytes that are left. Reading past the end gives zeros.
class InputReader
{
public:
    InputReader(const uint8_t* data, size_t size)
        : m_data(reinterpret_cast<const char*>(data))
        , m_size(size)
    {
    }

    quint8 byte() { return m_position < m_size ? quint8(m_data[m_position++]) : 0; }
    quint16 word() { return quint16(byte() | (byte() << 8)); }
    // The rest of the input.
    QByteArray rest()
    {
        const QByteArray bytes(m_data + m_position, int(m_size - m_position));
        m_position = m_size;
        return bytes;
    }

private:
    const char* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// Aborts with the condition and its place; the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                           \
    do {                                                                                                \
        if (!(condition)) {                                                                             \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);   \
            std::abort();                                                                               \
        }                                                                                               \
    } while (false)

} // namespace fuzz

// Every target defines these two with C linkage (libFuzzer's entry points);
// the replay program calls them for each stored input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
