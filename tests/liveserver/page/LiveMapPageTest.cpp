// Tests of the page built into the program: the bytes it returns are the assembled document,
// whole, with every slot of the template filled. What the page does is tested in a browser
// (livemap_browser_test.py).
#include "liveserver/page/LiveMapPage.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

TEST(LiveMapPage, HoldsTheAssembledDocumentByteForByte)
{
    const std::string assembled = testfiles::ReadBytes(VANTREL_LIVEMAP_HTML);
    ASSERT_FALSE(assembled.empty());
    const std::string_view page = LiveMapPageHtml();
    EXPECT_EQ(page.size(), assembled.size());
    EXPECT_TRUE(page == assembled);  // not EXPECT_EQ: a mismatch would print 600 KB
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_TRUE(page.ends_with("</html>\n"));
}

TEST(LiveMapPage, FillsEverySlotOfTheTemplate)
{
    const std::string_view page = LiveMapPageHtml();
    EXPECT_EQ(page.find("/*@"), std::string_view::npos);
    for (const char* part : {"Leaflet", "id=\"world-outline\"", "window.vantrelState", ".vantrel-aircraft"})
        EXPECT_NE(page.find(part), std::string_view::npos) << part;
}
