// CLineList: the ordered text lines of one KML document, held in memory until the document
// writes them. A line holds no line terminator; the document adds CR LF when it writes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CLineList {
public:
    // Starts empty.
    CLineList();
    // Releases every line.
    virtual ~CLineList();

    CLineList(const CLineList&) = delete;
    CLineList& operator=(const CLineList&) = delete;

    // The lines in the order they were added; a line may be empty.
    std::vector<std::string> m_lines;
    // Index in m_lines of the next line to write; meaningful only while a flush walks the list.
    std::size_t m_cursor;
};
