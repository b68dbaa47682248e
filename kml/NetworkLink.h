// The loader file that lets a globe viewer follow the live-track file: a KML network link that
// reloads test_track_path.kml every second and flies to its camera on each reload. Opening the
// live file directly makes the viewer ask about reloading at every change.
#pragma once

#include <string>
#include <string_view>

// The file: URL of an absolute path given in UTF-8, percent-encoded byte by byte ("C:\a b" gives
// "file:///C:/a%20b"; the two UTF-8 bytes of an e with an acute accent give "%C3%A9").
std::string FileUrlFromPath(const std::string& absolutePath);

// The loader document for a live-track file at an absolute path (UTF-8): a Document holding the
// network link; CR LF line ends.
std::string NetworkLinkDocument(const std::string& trackFileAbsolutePath);

// The same loader document for a live-track document at an http: URL (or any URL); the
// characters XML gives a meaning (& < > " ') are escaped. A second URL, when not empty, gets a
// link of its own that refreshes every second without moving the view (the traffic).
std::string NetworkLinkDocumentForUrl(const std::string& url, const std::string& secondUrl = std::string());

// text with the characters XML gives a meaning (& < > " ') written as entities; nothing else is
// changed, so text must already be valid UTF-8 without control characters.
std::string XmlEscaped(std::string_view text);

// Writes the loader document to loaderPath (created or replaced whole); false, with any old file
// there as it was and the system's reason in error, when it cannot be written completely.
bool WriteNetworkLinkFile(const std::string& loaderPath, const std::string& trackFileAbsolutePath, std::string& error);
