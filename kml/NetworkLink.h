// The loader file that lets a globe viewer follow the live-track file: a KML network link that
// reloads test_track_path.kml every second and flies to its camera on each reload. Opening the
// live file directly makes the viewer ask about reloading at every change.
#pragma once

#include <string>

// The file: URL of an absolute path, percent-encoded ("C:\a b" gives "file:///C:/a%20b").
std::string FileUrlFromPath(const std::string& absolutePath);

// The loader document for a live-track file at an absolute path; CR LF line ends.
std::string NetworkLinkDocument(const std::string& trackFileAbsolutePath);

// The loader document for a live-track document at an http: URL (or any URL); characters that
// XML gives a meaning (& < > " ') are escaped. CR LF line ends.
std::string NetworkLinkDocumentForUrl(const std::string& url);

// Writes the loader document to loaderPath (created or replaced); false when it cannot be
// written completely.
bool WriteNetworkLinkFile(const std::string& loaderPath, const std::string& trackFileAbsolutePath);
