// The image context: the planner (layout/) that fills the plain data of the
// plan, and the emission (writer/) that hands the image sector by sector
// to a sink by walking its map. The structure builders are those of
// iso9660/ and udf/, over the plan's data.
#pragma once

#include <cstdint>

#include "layout/planner.h"
#include "platform/framework.h"

// Kind of buffer handed to a sector sink. SINK_DATA calls carry the image,
// one sector each. The other kinds only announce what the next SINK_DATA
// calls will hand, so that a sink may write a run in one piece; a sink is
// free to ignore them (their answer is not looked at):
//   SINK_RUN    `length` bytes (whole sectors) at `buffer`, which the next
//               length / 2048 SINK_DATA calls hand in order, one sector
//               each; the bytes stay valid and unchanged until the last of
//               those calls returns or the image stops.
//   SINK_ZEROS  the next length / 2048 SINK_DATA calls hand zero sectors
//               (`buffer` is null).
enum { SINK_DATA = 1, SINK_RUN = 2, SINK_ZEROS = 3 };

// Receives each emitted sector; nonzero continues, 0 stops the image.
typedef BOOL (*SectorSink)(int kind, void* context, const uint8_t* buffer, uint32_t length);

// What a read-back of sectors the sink has taken gives (ImageReadBack):
//   READ_BACK_DONE     every byte asked for is in the buffer
//   READ_BACK_NONE     the bytes are not at hand (the output cannot be read
//                      back, or they would have to come from the disk);
//                      nothing was reported, the writer builds them again
//   READ_BACK_STOPPED  the image stops as when the sink answers 0 (a stop,
//                      or a write failure the sink has reported)
//   READ_BACK_FAILED   the image fails; the failure was reported
enum { READ_BACK_DONE = 0, READ_BACK_NONE = 1, READ_BACK_STOPPED = 2, READ_BACK_FAILED = 3 };

// Reads `length` bytes of the image from byte `offset` into `buffer`, all
// of them within what the sink has already taken. A length of 0 asks
// whether the output can be read back at all (DONE or NONE).
typedef int (*ImageReadBack)(void* context, uint64_t offset, uint8_t* buffer, uint32_t length);

class CImageBuilder : public CLayoutPlanner {
public:
    CImageBuilder() = default;

    void SetSink(SectorSink sink, void* context);
    // Lets the writer read back what the sink has written, where a part of
    // the image repeats an earlier one (UDF 2.50: the metadata file holds
    // the bytes of its mirror). Without it the repeated part is built again.
    void SetReadBack(ImageReadBack readBack, void* context);

    // Emits the planned image to the sink (writer/image_writer.cpp). Done
    // when every planned sector was emitted; Stopped when the sink answered
    // 0 or a stop asked for interrupted a source file, with nothing
    // reported; Failed with the message added.
    CStepOutcome Write();

    SectorSink m_pfnSink = nullptr;
    void* m_pSinkContext = nullptr;
    ImageReadBack m_pfnReadBack = nullptr;
    void* m_pReadBackContext = nullptr;

private:
    // Writer steps (the emission pass of writer/image_writer.h).
    friend class CImageWriter;
    BOOL EmitSector(const uint8_t* buffer);
};
