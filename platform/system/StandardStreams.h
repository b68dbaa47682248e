// The three standard descriptors (input, output, error) made safe to use before anything else is
// opened. One header, one source per platform.
#pragma once

// Opens each of descriptors 0, 1 and 2 that is closed on the null device (input for reading,
// output and error for writing), so that no file the program opens later gets one of those
// numbers and receives what is meant for the terminal. Call it first thing in main. A descriptor
// that cannot be opened there is left closed.
void OpenClosedStandardStreams();
