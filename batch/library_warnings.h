#pragma once
// The warnings the image libraries print of their own accord (libpng's, OpenCV's log), which
// --quiet silences with the program's own lines.

// On: none of them reaches standard error; off: they are printed as the libraries would.
void quiet_library_warnings(bool quiet);
