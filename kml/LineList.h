// CLineList: the ordered text lines of one KML document, held in memory until the document
// writes them. The lines are kept as the bytes they become on disk, each followed by its CR LF,
// packed end to end into a few large blocks: a recorded path of many points then costs about the
// bytes it will write, and writing it is a handful of large writes.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class CLineList {
public:
    // Starts empty.
    CLineList();
    // Releases every line.
    virtual ~CLineList();

    CLineList(const CLineList&) = delete;
    CLineList& operator=(const CLineList&) = delete;

    // Appends a copy of line (which holds no line terminator and may be empty) and its CR LF.
    // False, with the list unchanged, when there is no memory for it.
    bool Append(std::string_view line);
    // How many lines were appended.
    std::size_t LineCount() const { return m_nLines; }

    // A run of the list's bytes: whole lines and pieces of lines, in order.
    struct CBlock {
        std::unique_ptr<char[]> bytes;
        std::size_t used = 0;
        std::size_t capacity = 0;
    };

    // The lines in the order they were added, each followed by CR LF, packed into blocks; a line
    // may continue from one block into the next. Every block but the last is full; a new one
    // holds half of what the list holds already, from 1 KiB to 1 MiB.
    std::vector<CBlock> m_lines;
    // Index in m_lines of the next block to write; meaningful only while a flush walks the list.
    std::size_t m_cursor;

private:
    std::size_t m_nLines = 0;
    std::size_t m_nBytes = 0;
};
