#include "core/source_folders.h"

void CSourceFolders::Open(CFile& source, const CFileEntry& file)
{
    const CFileEntry* folder = file.m_pParent;
    if (folder == nullptr) {
        source.Open(file.GetPath(), CFile::modeRead);
        return;
    }
    if (folder != m_pFolder || !m_folder.IsOpen()) {
        const CFileEntry* parent = folder->m_pParent;
        if (parent != nullptr && parent == m_pFolder && m_folder.IsOpen()) {
            // Down from the folder held: it becomes the one before.
            m_folder.Swap(m_previous);
            m_pPrevious = m_pFolder;
            m_pFolder = m_folder.OpenIn(m_previous, folder->m_strName) ? folder : nullptr;
        } else if (parent != nullptr && parent == m_pPrevious && m_previous.IsOpen()) {
            // A sibling of the folder held.
            m_pFolder = m_folder.OpenIn(m_previous, folder->m_strName) ? folder : nullptr;
        } else {
            // A folder that cannot be opened is tried again for the next
            // file: its error is raised for this one.
            m_folder.Swap(m_previous);
            m_pPrevious = m_pFolder;
            m_pFolder = m_folder.Open(folder->GetPath()) ? folder : nullptr;
        }
    }
    source.OpenIn(m_folder, file.m_strName);
}

void CSourceFolders::Release()
{
    m_folder.Close();
    m_previous.Close();
    m_pFolder = nullptr;
    m_pPrevious = nullptr;
}
