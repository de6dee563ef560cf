#pragma once
// Files that appear whole or not at all: the images and the batch report are saved this way.
#include "support/reason.h"

#include <QString>
#include <cstddef>
#include <vector>

struct byte_piece {
    const void* data;
    size_t size;
};

// Writes the pieces, one after the other, as the whole content of path. The file is made
// without a name (O_TMPFILE) in the target's folder, every write's count is checked, it is
// flushed to the disk and its size checked, and only then is it given its name (linked in,
// or linked beside and renamed over an older file), and the folder is flushed: a crash, a
// kill or a full disk leaves the older file as it was and nothing else behind. Where the
// file system cannot make unnamed files, a new temporary file of a short unpredictable name
// takes its place. Never replaces anything but a regular file (nor a link to something else).
// False, with the reason in *why when given (a full disk, not a regular file, ...).
bool write_whole_file(const QString& path, const std::vector<byte_piece>& pieces, reason* why = nullptr);

// The reason a write, a sync or a rename failed with error, in the user's words.
reason write_failure(int error);
