// CLineList: the in-memory line store behind every KML document.
#include "kml/LineList.h"

CLineList::CLineList()
    : m_cursor(0)
{
}

CLineList::~CLineList() = default;
