// CKmlDocument: the base of the three KML document kinds. Constructing one creates or empties
// its file at once; the kind composes lines in memory and Write puts them all on disk, CR LF each.
#pragma once

#include "kml/LineList.h"

#include <cstdio>
#include <string>
#include <string_view>

class CKmlDocument {
public:
    // Creates or empties baseName + ".kml" in the working directory at once; if that fails the
    // document stays not open and every later operation leaves the file system alone.
    explicit CKmlDocument(std::string baseName);
    // What InMemory constructors take: the document composes as usual but has no file, so
    // Flush writes nothing and Text gives the bytes instead.
    struct InMemory {};
    // Composes in memory only; the file system is never touched. Not open only when there is no
    // memory for the line list.
    CKmlDocument(std::string baseName, InMemory);
    // Closes the file; lines added but never flushed are discarded.
    virtual ~CKmlDocument();

    CKmlDocument(const CKmlDocument&) = delete;
    CKmlDocument& operator=(const CKmlDocument&) = delete;

    // Appends the kind's remaining lines and flushes the whole list once; does nothing when
    // the document is not open.
    virtual void Write() = 0;

    // Appends a copy of line to the list (left out when there is no memory for it); touches
    // neither the open flag nor the file.
    void AddLine(std::string_view line);
    // Hands every line, in order and each followed by CR LF, to the stream; the list is kept
    // and the stream is neither flushed nor closed. Does nothing when the document is not open.
    void Flush();

    // Every line added so far, each followed by CR LF: the bytes Flush writes.
    std::string Text() const;

    // Whether the file was opened, so that the document composes and writes.
    bool IsOpen() const { return m_bOpen; }
    // The file's name: the base name followed by ".kml".
    const std::string& FileName() const { return m_strFileName; }

protected:
    // Opens m_strFileName for writing, created or truncated, when m_bOpen is set; on failure
    // clears m_bOpen and leaves m_pFile null.
    void Open();

    // Formats one line into a 128-byte buffer with the "C" number conventions and appends it.
    // A text longer than 127 characters (values far outside what a fix holds) is cut there.
    void AddFormattedLine(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    CLineList* m_pLines;
    std::string m_strFileName;
    std::FILE* m_pFile;
    bool m_bOpen;
};
