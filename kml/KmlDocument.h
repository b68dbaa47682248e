// CKmlDocument: the base of the three KML document kinds. The kind composes its lines in memory
// and Write puts the whole document on disk, CR LF each, replacing the old file only once every
// byte is written: a write that fails part-way leaves the old file as it was.
#pragma once

#include "kml/LineList.h"

#include <string>
#include <string_view>

class CKmlDocument {
public:
    // Names the file baseName + ".kml" in the working directory; touches no file. Without memory
    // for the line list the document is not ready, and every later operation leaves the file
    // system alone.
    explicit CKmlDocument(std::string baseName);
    // Releases the lines; the file is left as the last Write or Empty left it.
    virtual ~CKmlDocument();

    CKmlDocument(const CKmlDocument&) = delete;
    CKmlDocument& operator=(const CKmlDocument&) = delete;

    // Composes the kind's remaining lines and writes the whole document in place of the file.
    // False, with the file as it was and the reason in LastError, when it could not be written
    // in full (or the document is not ready).
    virtual bool Write() = 0;

    // Appends a copy of line to the list (left out when there is no memory for it); touches no
    // file.
    void AddLine(std::string_view line);

    // The bytes WriteWhole(tail) would write: every line so far, each followed by CR LF, then
    // tail. Touches no file.
    std::string Text(std::string_view tail = {}) const;

    // Whether the document has its line list, so that it composes and writes.
    bool IsReady() const { return m_bReady; }
    // The file's name: the base name followed by ".kml".
    const std::string& FileName() const { return m_strFileName; }
    // Why the last Write or Empty failed; empty after a success.
    const std::string& LastError() const { return m_strError; }

protected:
    // Replaces the file with every line of the list, each followed by CR LF, then tail; the list
    // is kept. False, with the file as it was and the reason in m_strError, when that failed.
    bool WriteWhole(std::string_view tail = {});
    // Replaces the file with an empty one; false with the reason in m_strError when that failed.
    bool Empty();

    // Formats one line into a 128-byte buffer with the "C" number conventions and appends it.
    // A text longer than 127 characters (values far outside what a fix holds) is cut there.
    void AddFormattedLine(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    CLineList* m_pLines;
    std::string m_strFileName;
    std::string m_strError;
    bool m_bReady;
};
