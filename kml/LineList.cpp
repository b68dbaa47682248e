// CLineList: the in-memory line store behind every KML document.
#include "kml/LineList.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A new block holds half as much as the blocks before it, within these bounds: the room held
// empty stays under half of what is stored (under 1 MiB for a long path), and writing a long path
// takes a few large writes.
constexpr std::size_t kSmallestBlockBytes = 1024;
constexpr std::size_t kLargestBlockBytes = 1024 * 1024;
constexpr char kLineEnd[2] = {'\r', '\n'};

}  // namespace

CLineList::CLineList()
    : m_cursor(0)
{
}

CLineList::~CLineList() = default;

bool CLineList::Append(std::string_view line)
{
    const std::size_t need = line.size() + sizeof kLineEnd;
    const std::size_t room = m_lines.empty() ? 0 : m_lines.back().capacity - m_lines.back().used;
    // The first block with room: the last one, or the one added now.
    std::size_t at = m_lines.empty() || room == 0 ? m_lines.size() : m_lines.size() - 1;
    // What the line needs beyond the last block's room goes into one new block, taken before
    // anything is copied, so that a line is stored whole or not at all.
    if (need > room) {
        const std::size_t nextBytes = std::clamp(m_nBytes / 2, kSmallestBlockBytes, kLargestBlockBytes);
        CBlock block;
        block.capacity = std::max(nextBytes, need - room);
        block.bytes.reset(new (std::nothrow) char[block.capacity]);
        if (!block.bytes)
            return false;
        m_lines.push_back(std::move(block));
    }

    auto copy = [this, &at](const char* data, std::size_t n) {
        while (n > 0) {
            CBlock& block = m_lines[at];
            const std::size_t take = std::min(n, block.capacity - block.used);
            std::memcpy(block.bytes.get() + block.used, data, take);
            block.used += take;
            data += take;
            n -= take;
            if (block.used == block.capacity)
                ++at;
        }
    };
    copy(line.data(), line.size());
    copy(kLineEnd, sizeof kLineEnd);
    ++m_nLines;
    m_nBytes += need;
    return true;
}
