#include "photo_files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace {

bool fail(reason* why, const reason& text)
{
    if (why) *why = text;
    return false;
}

// A short unpredictable name in the folder: short, so that a long target name fits the limit.
QByteArray passing_name(const QByteArray& folder)
{
    return folder + "/.epilune-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".part";
}

// Creates a new file of a passing name in the folder, never an existing one (nor what a link
// there points to): for file systems that cannot make unnamed files.
int create_named(const QByteArray& folder, QByteArray* name)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = passing_name(folder);
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Gives the unnamed file its first name; 0 or the error. Linking by the descriptor itself
// needs a privilege, its /proc entry does not.
int link_unnamed(int fd, const QByteArray& name)
{
    if (::linkat(fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != EPERM && errno != ENOENT && errno != EINVAL) return errno;
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// False when the name holds something a save must not replace: a folder, a device, a named
// pipe, or a link to one of these.
bool replaceable(const QByteArray& target)
{
    struct stat st;
    if (::lstat(target.constData(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    return S_ISLNK(st.st_mode) && ::stat(target.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

int write_piece(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0)
            done += size_t(n);
        else if (n < 0 && errno != EINTR)
            return errno;
        else if (n == 0)
            return EIO;
    }
    return 0;
}

}  // namespace

reason write_failure(int error)
{
    if (error == ENOSPC || error == EDQUOT) return reason_id::disk_full;
    if (error == EFBIG) return reason_id::file_too_large;
    if (error == ENAMETOOLONG) return reason_id::name_too_long;
    return reason(reason_id::write_failed, {QString::fromLocal8Bit(std::strerror(error))});
}

whole_file_writer::~whole_file_writer()
{
    abandon();
}

void whole_file_writer::abandon()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!named_.isEmpty()) ::unlink(named_.constData());
    named_.clear();
}

bool whole_file_writer::open(const QString& path, reason* why)
{
    abandon();
    error_ = 0;
    total_ = 0;
    const QFileInfo info(path);
    folder_ = QFile::encodeName(info.absolutePath());
    target_ = QFile::encodeName(info.absoluteFilePath());
    if (!replaceable(target_)) return fail(why, reason_id::not_a_file);
    fd_ = ::open(folder_.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(why, write_failure(errno));
        fd_ = create_named(folder_, &named_);
        if (fd_ < 0) {
            named_.clear();
            return fail(why, write_failure(errno));
        }
    }
    return true;
}

bool whole_file_writer::write(const void* data, size_t size)
{
    if (fd_ < 0 && !error_) error_ = EBADF;
    if (error_) return false;
    error_ = write_piece(fd_, data, size);
    if (!error_) total_ += size;
    return !error_;
}

bool whole_file_writer::commit(reason* why)
{
    if (fd_ < 0 && !error_) error_ = EBADF;
    int error = error_;
    struct stat st;
    if (!error && ::fsync(fd_) != 0) error = errno;
    if (!error && (::fstat(fd_, &st) != 0 || st.st_size != off_t(total_))) error = EIO;
    if (!named_.isEmpty()) {
        if (::close(fd_) != 0 && !error) error = errno;
        fd_ = -1;
        if (!error && ::rename(named_.constData(), target_.constData()) != 0) error = errno;
        if (!error) named_.clear();
    } else if (fd_ >= 0) {
        if (!error) error = link_unnamed(fd_, target_);
        if (error == EEXIST) {
            // An older file: the new one is linked beside it and renamed over it, so that the
            // name always holds one whole file; the passing name lives only between the two.
            for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
                const QByteArray beside = passing_name(folder_);
                error = link_unnamed(fd_, beside);
                if (!error) named_ = beside;
            }
            if (!error && ::rename(named_.constData(), target_.constData()) != 0) error = errno;
            if (!error) named_.clear();
        }
        ::close(fd_);  // written and synced: nothing of the content is left to fail here
        fd_ = -1;
    }
    if (error) {
        abandon();
        return fail(why, write_failure(error));
    }
    const int dir = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool write_whole_file(const QString& path, const std::vector<byte_piece>& pieces, reason* why)
{
    whole_file_writer file;
    if (!file.open(path, why)) return false;
    for (const byte_piece& piece : pieces)
        if (!file.write(piece.data, piece.size)) break;
    return file.commit(why);
}
