// The page for "/": the live map page, embedded at build time.
#include "liveserver/LivePage.h"

#include "liveserver/page/LiveMapPage.h"

std::string_view LivePageHtml()
{
    return LiveMapPageHtml();
}
