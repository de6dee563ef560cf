#pragma once
// Files that appear whole or not at all: the images and the batch report are saved this way.
#include "support/reason.h"

#include <QByteArray>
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

// A file written piece by piece as it is made (an image encoded band by band), that appears
// whole or not at all exactly as write_whole_file makes it: nothing has its name before
// commit, and a writer dropped without commit leaves nothing behind.
class whole_file_writer {
public:
    whole_file_writer() = default;
    whole_file_writer(const whole_file_writer&) = delete;
    whole_file_writer& operator=(const whole_file_writer&) = delete;
    ~whole_file_writer();
    // False, with the reason, where path holds what may not be replaced or the folder takes no
    // new file.
    bool open(const QString& path, reason* why = nullptr);
    // False once a write failed (commit then says why).
    bool write(const void* data, size_t size);
    // Flushes the file to the disk, checks its size and gives it its name.
    bool commit(reason* why = nullptr);

private:
    void abandon();
    QByteArray folder_, target_, named_;
    int fd_ = -1;
    int error_ = 0;
    size_t total_ = 0;
};

// The reason a write, a sync or a rename failed with error, in the user's words.
reason write_failure(int error);
