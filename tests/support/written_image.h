// The check every writer test starts from: a folder planned in one kind,
// written into a memory sink, and compared with the reference assembly of
// the same plan.
#pragma once

#include <functional>
#include <string>

#include "writer/image_builder.h"
#include "support/sector_sinks.h"

namespace testsupport {

// What a test checks further on the written image (the plan and the sink
// that took it); it may write the image again.
using WrittenImageCheck = std::function<void(CImageBuilder& image, const MemorySink& sink)>;

// Plans `source` in `kind` (its names must need no change), writes it whole
// into a MemorySink and expects every planned sector, announcements that the
// sectors keep, no message, and the bytes of AssembleReferenceImage; then
// runs `more`. Failures are reported under the kind's name.
void WriteAndCompare(const std::string& source, int kind, const WrittenImageCheck& more = nullptr);
// The same for Joliet, UDF Bridge, UDF and UDF 2.50 in turn.
void WriteAndCompareEveryKind(const std::string& source, const WrittenImageCheck& more = nullptr);

// "" when `part` is the start of `full`, the time-dependent bytes aside.
std::string CheckPrefix(const CImageBuilder& image, const std::string& full, const std::string& part);

}  // namespace testsupport
