#pragma once
// File names as the system holds them: byte strings, usually but not always UTF-8.
#include <QString>

// Makes every conversion between file names (and the command line) and QString exact for
// any bytes: the locale codec becomes UTF-8, except that each byte of an invalid sequence is
// decoded as U+DC80 + byte and encoded back to that byte. QFile::encodeName/decodeName,
// QDir, QFileInfo and QCoreApplication::arguments() then give back the very bytes they were
// given, so a photo whose name is not valid UTF-8 can still be read and written beside.
// Call once at program start, before the command line or any file name is read.
void use_byte_exact_file_names();

// True when text may end a file name without leading the name anywhere else: no '/' or '\',
// no "..", no NUL or other control characters.
bool safe_name_suffix(const QString& text);

// A name for comparing paths: two paths that lead to the same file (through links, "." and
// "..", or relative to the current folder) give the same key, also when the file does not
// exist yet but its folder does. Neither path has to exist.
QString file_key(const QString& path);

// A name for comparing files that also tells hard links apart from other files: the device
// and inode of an existing file; of a file yet to be made, those of its folder with its name
// (so one folder reached by two paths, through a link or a bind mount, is one folder); else
// its file_key.
QString file_identity(const QString& path);

// True when the two names lead to the same existing file.
bool same_file(const QString& a, const QString& b);

// True for a regular file (or a link to one): not a folder, a named pipe or a device, which
// could block or never end when read.
bool is_regular_file(const QString& path);
