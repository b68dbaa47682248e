// What the program printed, put in the words of a message box: the box is for someone who started
// Vantrel from the desktop, who reads no program name before each line and cannot change a port.
#pragma once

#include <string>

// The printed text with the program's name ("vantrel: ") taken off the start of each line, and a
// port-in-use line of --serve explained with what to do. Text without such lines comes back as it
// was.
std::string BoxWordsOf(const std::string& printed);
