// Sector sinks for driving the writer directly: one that keeps every sector
// in memory, one that fails (answers 0) at a chosen sector. Both check the
// writer's announcements (SINK_RUN, SINK_ZEROS) against the sectors that
// follow them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/image_builder.h"

namespace testsupport {

class MemorySink {
public:
    // Stops the image when `failAt` sectors have been accepted (-1: never).
    explicit MemorySink(int64_t failAt = -1) : m_nFailAt(failAt) {}

    void Install(CImageBuilder& image) { image.SetSink(&MemorySink::Callback, this); }
    static BOOL Callback(int kind, void* context, const uint8_t* buffer, uint32_t length);

    uint64_t Sectors() const { return m_image.size() / SECTOR_SIZE; }
    std::string Sector(uint64_t n) const { return m_image.substr(size_t(n * SECTOR_SIZE), SECTOR_SIZE); }
    const std::string& Bytes() const { return m_image; }

    uint64_t m_nCalls = 0;  // SINK_DATA calls
    uint64_t m_nRuns = 0;   // SINK_RUN announcements
    uint64_t m_nZeroRuns = 0;
    uint64_t m_nZeroSectors = 0;  // sectors announced as zeros
    int m_nBadKind = 0;
    int m_nBadLength = 0;
    // Sectors that contradict an announcement (not the announced run's next
    // sector, or not zero), and announcements made before the former one
    // was used up.
    int m_nBadAnnouncement = 0;

private:
    int64_t m_nFailAt;
    std::string m_image;
    const uint8_t* m_pRunNext = nullptr;
    uint64_t m_nRunLeft = 0;
    uint64_t m_nZerosLeft = 0;
};

// Installs message-box and beep hooks that never block, and empties the
// message list, for the life of a test.
class QuietMessages {
public:
    QuietMessages();
    ~QuietMessages();
    std::vector<std::string> m_shown;
};

}  // namespace testsupport
