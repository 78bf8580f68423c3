// The parts of the image context that belong to no half: the time zone that
// every date field reads and the sink that receives the emitted sectors.
// The planning half lives in layout/, the writing half in writer/.
#include "core/image_builder.h"

#include "platform/clock.h"

int32_t g_nTimeZoneMinutes = 0;

CImageBuilder::CImageBuilder()
{
    bool valid = false;
    int minutes = GetStandardTimeZoneMinutes(&valid);
    g_nTimeZoneMinutes = valid ? minutes : 0;
}

CImageBuilder::~CImageBuilder() = default;

void CImageBuilder::SetSink(SectorSink sink, void* context)
{
    m_pfnSink = sink;
    m_pSinkContext = context;
}
