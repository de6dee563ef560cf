#pragma once
// File names as the system holds them: byte strings, usually but not always UTF-8.
#include <QString>

// Makes every conversion between file names (and the command line) and QString exact for
// any bytes: the locale codec becomes UTF-8, except that each byte of an invalid sequence is
// decoded as U+DC80 + byte and encoded back to that byte. QFile::encodeName/decodeName,
// QDir, QFileInfo and QCoreApplication::arguments() then give back the very bytes they were
// given, so a photo whose name is not valid UTF-8 can still be read and written beside.
// Call once at program start, before the command line or any file name is read.
void useByteExactFileNames_ZI();

// True when text may end a file name without leading the name anywhere else: no '/' or '\',
// no "..", no NUL or other control characters.
bool safeNameSuffix_ZI(const QString& text);

// A name for comparing paths: two paths that lead to the same file (through links, "." and
// "..", or relative to the current folder) give the same key, also when the file does not
// exist yet but its folder does. Neither path has to exist.
QString fileKey_ZI(const QString& path);
