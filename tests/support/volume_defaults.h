// Puts the stored volume settings back to their defaults (texts empty, set
// size and sequence number 1, all four dates unset), for tests that share
// the one settings record.
#pragma once

#include "core/volume_settings.h"

inline void ResetVolumeSettings(CVolumeSettings& s)
{
    s.m_strLabel.clear();
    s.m_strSystemId.clear();
    s.m_strVolumeSet.clear();
    s.m_nVolumeSetSize = 1;
    s.m_nVolumeSequence = 1;
    s.m_strPublisher.clear();
    s.m_strPreparer.clear();
    s.m_strApplication.clear();
    s.m_strCopyrightFile.clear();
    s.m_strAbstractFile.clear();
    s.m_strBibliographicFile.clear();
    s.m_creationTime = SYSTEMTIME();
    s.m_modificationTime = SYSTEMTIME();
    s.m_expirationTime = SYSTEMTIME();
    s.m_effectiveTime = SYSTEMTIME();
    s.m_strUdfImplId.clear();
}
