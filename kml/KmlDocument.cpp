// CKmlDocument: the line list and the whole-file CR LF writer shared by every document kind.
#include "kml/KmlDocument.h"

#include "platform/system/FileReplace.h"
#include "platform/system/Format.h"

#include <cstdarg>
#include <new>
#include <utility>
#include <vector>

CKmlDocument::CKmlDocument(std::string baseName)
    : m_pLines(new (std::nothrow) CLineList)
    , m_strFileName(std::move(baseName) + ".kml")
    , m_bReady(m_pLines != nullptr)
{
    if (!m_bReady)
        m_strError = "out of memory";
}

CKmlDocument::~CKmlDocument()
{
    delete m_pLines;
    m_pLines = nullptr;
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

bool CKmlDocument::WriteWhole(std::string_view tail)
{
    if (!m_bReady)
        return false;
    // The list holds the lines with their CR LF already, in a few large blocks: each block is
    // one run of the file, so a long path is a handful of large writes. Binary throughout: the
    // live-track file's byte positions count exactly two bytes per line end.
    std::vector<ByteRun> runs;
    runs.reserve(m_pLines->m_lines.size() + 1);
    for (const CLineList::CBlock& block : m_pLines->m_lines)
        runs.push_back({block.bytes.get(), block.used});
    if (!tail.empty())
        runs.push_back({tail.data(), tail.size()});
    m_strError.clear();
    return ReplaceFileWhole(m_strFileName.c_str(), runs.data(), runs.size(), m_strError);
}

bool CKmlDocument::Empty()
{
    if (!m_bReady)
        return false;
    m_strError.clear();
    return ReplaceFileWhole(m_strFileName.c_str(), nullptr, 0, m_strError);
}

std::string CKmlDocument::Text(std::string_view tail) const
{
    std::string text;
    if (m_pLines == nullptr)
        return text;
    std::size_t size = tail.size();
    for (const CLineList::CBlock& block : m_pLines->m_lines)
        size += block.used;
    text.reserve(size);
    for (const CLineList::CBlock& block : m_pLines->m_lines)
        text.append(block.bytes.get(), block.used);
    text.append(tail);
    return text;
}
