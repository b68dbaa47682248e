// The Windows resources of a program file as Windows itself reads them (version.dll, the resource
// loader, the icon decoder), in plain types, for tests that compare them with res/.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ExeIconImage {
    int width = 0, height = 0, colours = 0, bitCount = 0;
    std::vector<std::uint8_t> bytes;  // the RT_ICON resource
    bool bDecodes = false;            // CreateIconFromResourceEx made an icon of it
};

struct ExeResources {
    std::uint16_t fileVersion[4] = {};
    std::uint16_t productVersion[4] = {};
    std::uint32_t fileOs = 0, fileType = 0;
    std::vector<std::uint32_t> translations;  // language << 16 | code page
    std::map<std::string, std::string> strings;  // of the block "040904B0", by the names asked for
    std::string string101;
    std::vector<ExeIconImage> icon128;  // in the group's order
    int smallIconIndex = -1;  // which of icon128 Windows picks for 16 by 16
    std::string manifest;     // RT_MANIFEST 1, the application manifest
    int subsystem = 0;        // of the PE header: 2 the GUI, 3 the console
};

// Reads the resources of the program file at path; the strings named in stringNames are read
// from the US English, Unicode block. False with a reason when a resource is missing.
bool ReadExeResources(const std::string& path, const std::vector<std::string>& stringNames, ExeResources& out,
                      std::string& error);
