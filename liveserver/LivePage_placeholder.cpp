// The page for "/" in a build without the live map page.
#include "liveserver/LivePage.h"

std::string_view LivePageHtml()
{
    return "<!DOCTYPE html>\n"
           "<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Vantrel</title></head>\n"
           "<body><h1>Vantrel</h1>\n"
           "<p>This build has no live map page. The aircraft: <a href=\"/position.json\">/position.json</a>,\n"
           "<a href=\"/events\">/events</a>; for the globe viewer: <a href=\"/earth.kml\">/earth.kml</a>.</p>\n"
           "</body></html>\n";
}
