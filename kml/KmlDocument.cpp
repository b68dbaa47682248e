// CKmlDocument: file creation, the line list and the CR LF writer shared by every document kind.
#include "kml/KmlDocument.h"

#include "platform/system/Format.h"

#include <cstdarg>
#include <new>
#include <utility>

CKmlDocument::CKmlDocument(std::string baseName)
    : m_pLines(new (std::nothrow) CLineList)
    , m_strFileName(std::move(baseName) + ".kml")
    , m_pFile(nullptr)
    , m_bOpen(true)
{
    // Without a line list nothing could be composed; the file is then left as it was.
    if (m_pLines == nullptr)
        m_bOpen = false;
    Open();
}

CKmlDocument::CKmlDocument(std::string baseName, InMemory)
    : m_pLines(new (std::nothrow) CLineList)
    , m_strFileName(std::move(baseName) + ".kml")
    , m_pFile(nullptr)
    , m_bOpen(m_pLines != nullptr)
{
}

CKmlDocument::~CKmlDocument()
{
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    delete m_pLines;
    m_pLines = nullptr;
    m_strFileName.clear();
}

void CKmlDocument::Open()
{
    if (!m_bOpen)
        return;
    // Binary mode, and Flush writes CR LF itself: a text-mode stream would write LF alone on
    // Linux and turn "\r\n" into CR CR LF on Windows, and the live-track file's byte positions
    // count exactly two bytes per line end.
    m_pFile = std::fopen(m_strFileName.c_str(), "wb");
    if (m_pFile == nullptr)
        m_bOpen = false;
}

void CKmlDocument::AddLine(std::string_view line)
{
    if (m_pLines != nullptr)
        m_pLines->Append(line);
}

void CKmlDocument::AddFormattedLine(const char* format, ...)
{
    char buffer[128];
    va_list args;
    va_start(args, format);
    int n = FormatCV(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf always terminates inside the buffer and cuts what does not fit; only an
    // encoding error (n < 0) leaves the contents undefined.
    if (n < 0)
        buffer[0] = '\0';
    AddLine(buffer);
}

void CKmlDocument::Flush()
{
    if (!m_bOpen || m_pFile == nullptr || m_pLines == nullptr)
        return;
    // The list holds the lines with their CR LF already, in a few large blocks: a block at a time
    // goes to the stream, and blocks larger than its buffer go straight to the file.
    std::vector<CLineList::CBlock>& blocks = m_pLines->m_lines;
    for (m_pLines->m_cursor = 0; m_pLines->m_cursor < blocks.size(); ++m_pLines->m_cursor) {
        const CLineList::CBlock& block = blocks[m_pLines->m_cursor];
        std::fwrite(block.bytes.get(), 1, block.used, m_pFile);
    }
}

std::string CKmlDocument::Text() const
{
    std::string text;
    if (m_pLines == nullptr)
        return text;
    std::size_t size = 0;
    for (const CLineList::CBlock& block : m_pLines->m_lines)
        size += block.used;
    text.reserve(size);
    for (const CLineList::CBlock& block : m_pLines->m_lines)
        text.append(block.bytes.get(), block.used);
    return text;
}
