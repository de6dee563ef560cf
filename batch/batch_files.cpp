/*
 * Reads the text files of a batch run and checks the names it would write against what is on the
 * disk. read_lines feeds both readers, which go through the lines in order and stop at the first
 * bad one. read_settings_file fills the list of indices that check_stored_name_suffixes needs, so
 * it has to run first. check_run_outputs comes last: it takes the pairs of read_pairs and the
 * final settings, has plan_pair name the files, and compares them by file_identity. Nothing is
 * kept between calls; results pass through the arguments alone.
 */
#include "batch/batch_files.h"

#include "support/file_names.h"
#include "support/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Settings files and lists are small; anything larger is not one (or is a device that never ends).
constexpr qint64 max_text_file = qint64(1) << 20;

// The lines of a file as bytes, without their line ends (and without a UTF-8 byte order mark).
// Only a regular file of at most max_text_file bytes is read: a named pipe or a device could
// block or never end.
bool read_lines(const QString& path, const QString& what, QList<QByteArray>* lines, QString* error)
{
    // Not blocking: opening a named pipe would wait for a writer that never comes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Copied at once, since building the message below makes further calls that may change
        // errno.
        const int e = errno;
        *error = QStringLiteral("cannot read the %1 %2: %3")
                     .arg(what, path,
                          e == ELOOP    ? QStringLiteral("its name leads round a loop of symbolic links")
                          : e == EACCES ? QStringLiteral("no permission")
                                        : QString::fromLocal8Bit(std::strerror(e)));
        return false;
    }
    // Closes the descriptor on every return below. QFile does not close a descriptor it was handed
    // open, so this stays its one owner; file is declared later and so is destroyed before the
    // descriptor closes.
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } guard{fd};
    struct stat st;
    // The checks look at the open descriptor, not at the path again, so they judge the very file
    // that is read even if the name is given to another one meanwhile.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("the %1 %2 is a folder, not a file").arg(what, path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("the %1 %2 is not a regular file (a device, a named pipe or a socket)").arg(what, path);
        return false;
    }
    // Shared by the two size checks: the size known before reading, and the bytes really read. It
    // returns false so that the callers can return its result directly.
    const auto too_large = [&] {
        *error = QStringLiteral("the %1 %2 is larger than 1 MiB").arg(what, path);
        return false;
    };
    if (st.st_size > max_text_file) return too_large();
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the %1 %2: %3").arg(what, path, file.errorString());
        return false;
    }
    // One byte more than allowed is asked for, so that a file of exactly 1048576 bytes passes and
    // a longer one shows itself by a result of 1048577, without being read to its end.
    QByteArray data = file.read(max_text_file + 1);  // it may have grown since
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("cannot read the %1 %2: %3").arg(what, path, file.errorString());
        return false;
    }
    if (data.size() > max_text_file) return too_large();
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    *lines = data.split('\n');
    // A line end closes a line and does not open another: "a\nb\n" splits into "a", "b" and "",
    // and the last is dropped. An empty file splits into one empty piece and so ends up with no
    // lines. Blank lines in between stay, which keeps the line numbers in messages right.
    if (!lines->isEmpty() && lines->last().isEmpty()) lines->removeLast();
    for (QByteArray& line : *lines)
        if (line.endsWith('\r')) line.chop(1);
    return true;
}

// The names of a line of a list. Names separated by tabs are taken as they are (but for
// spaces at their ends); otherwise the line is split as a shell would: at spaces, with names
// in double or single quotes, a backslash taking the next character as it is (in double
// quotes only before " and \). Outside quotes, a '#' that starts a name starts a comment.
// False, with the problem in *problem, for a quote left open or a backslash at the end.
bool list_line_names(const QByteArray& line, QList<QByteArray>* names, QString* problem)
{
    names->clear();
    // Tabs are tried first, because names between tabs may hold spaces, quotes and backslashes
    // without any marking. Two names or more settle it; with three, read_pairs refuses the line.
    if (line.contains('\t')) {
        for (const QByteArray& field : line.split('\t')) {
            const QByteArray name = field.trimmed();
            if (name.startsWith('#')) break;
            if (!name.isEmpty()) names->append(name);
        }
        if (names->size() >= 2) return true;
        names->clear();  // not names between tabs: "a.jpg b.jpg<TAB># note"
    }
    QByteArray name;
    // Kept apart from name being empty, for a quoted "" is a name too, though it adds no
    // characters. It also tells a '#' that starts a comment from one inside a name: a#1.jpg is a
    // single name.
    bool in_name = false;
    // The quote character now open, or 0 outside quotes. Closing a quote does not end the name:
    // my" "photo.jpg gives the one name "my photo.jpg".
    char quote = 0;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                name += c;
        } else if (quote == '"') {
            // A backslash before any other character stays in the name here: "a\b" keeps all three
            // characters, while "a\"b" becomes a"b. The pre-increment takes the escaped character
            // and steps over it, so that an escaped quote cannot close the name.
            if (c == '"')
                quote = 0;
            else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
                name += line[++i];
            else
                name += c;
        } else if (c == ' ' || c == '\t') {
            if (in_name) names->append(name);
            name.clear();
            in_name = false;
        } else if (c == '#' && !in_name) {
            break;
        } else if (c == '"' || c == '\'') {
            quote = c;
            in_name = true;
        } else if (c == '\\') {
            // The test comes before the read of line[i + 1] below, which needs a character after
            // the backslash.
            if (i + 1 == line.size()) {
                *problem = QStringLiteral("ends with a backslash");
                return false;
            }
            name += line[++i];
            in_name = true;
        } else {
            name += c;
            in_name = true;
        }
    }
    // Quotes do not run on into the next line, as every line is parsed by itself.
    if (quote) {
        *problem = QStringLiteral("opens a quote without closing it");
        return false;
    }
    // Names are stored when a space or tab follows them; this stores the one that runs up to the
    // end of the line.
    if (in_name) names->append(name);
    return true;
}

// The value of a settings line: the text after '=', trimmed, and unquoted when quoted.
bool settings_value(const QString& raw, QString* value)
{
    // Text that does not begin with a quote is taken whole, so a '#' or ';' further on belongs to
    // the value and starts no comment.
    const QString text = raw.trimmed();
    if (!text.startsWith('"')) {
        *value = text;
        return true;
    }
    QString out;
    for (int i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '"') {
            *value = out;
            // The closing quote has to be the last character: "left" passes, but "left" ; note is
            // refused, since the text after the quote would otherwise be lost without a word.
            // *value is already set in that case, so callers must look at the result first.
            return i == text.size() - 1;
        }
        // Steps onto the escaped character, which the next line then appends: \" adds a plain
        // quote and does not end the value. Other backslashes are kept as they are.
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
        out.append(text[i]);
    }
    return false;  // no closing quote
}

// A file of the run with the words that messages use for it, such as "the anaglyph of pair 3".
struct planned_file {
    QString path, role;
};

// The path of a, and of b as well where it spells the same file another way.
QString same_file_words(const QString& a, const QString& b)
{
    return a == b ? a : QStringLiteral("%1 (the same file as %2)").arg(a, b);
}

QString pair_role(const char* what, int index)
{
    // Indices count from 0 in the code and from 1 in messages, so index 0 reads "pair 1".
    return QStringLiteral("the %1 of pair %2").arg(QLatin1String(what)).arg(index + 1);
}

// False, with the error, where something stands at the name that a save would not replace: a
// symbolic link that leads nowhere, a folder, a device, a named pipe (or a link to one).
bool replaceable_target(const planned_file& f, QString* error)
{
    const QByteArray path = QFile::encodeName(f.path);
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) return true;  // nothing there yet
    // lstat looks at the link itself, stat at what it leads to. For a link, stat fills st anew, so
    // the test for a regular file below judges the target: a link to a regular file passes, a link
    // to a folder does not.
    if (S_ISLNK(st.st_mode) && ::stat(path.constData(), &st) != 0) {
        *error = QStringLiteral("%1 %2 is a symbolic link that leads nowhere").arg(f.role, f.path);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = QStringLiteral("%1 %2 is not a file").arg(f.role, f.path);
        return false;
    }
    return true;
}

bool name_fits(const planned_file& f, QString* error)
{
    // The limits of the file system count bytes, not characters. In UTF-8 an accented letter takes
    // two or more, so the sizes are taken from the encoded name and not from the QString.
    const QByteArray path = QFile::encodeName(f.path);
    const QByteArray name = QFile::encodeName(QFileInfo(f.path).fileName());
    if (name.size() > NAME_MAX) {
        *error =
            QStringLiteral("the name of %1 would be longer than %2 bytes: %3").arg(f.role).arg(NAME_MAX).arg(f.path);
        return false;
    }
    // PATH_MAX includes the zero byte at the end, hence >= here and PATH_MAX - 1 in the message,
    // whereas NAME_MAX leaves it out and is compared with >.
    if (path.size() >= PATH_MAX) {
        *error = QStringLiteral("the path of %1 would be longer than %2 bytes: %3")
                     .arg(f.role)
                     .arg(PATH_MAX - 1)
                     .arg(f.path);
        return false;
    }
    return true;
}

}  // namespace

bool read_pairs(const QString& path, QList<QStringList>* pairs, QString* error)
{
    // Lines are added to *pairs as they pass, and the list is not cleared first: pass an empty
    // one, and do not use it after a false, when it may hold the pairs before the bad line.
    QList<QByteArray> lines;
    if (!read_lines(path, QStringLiteral("list"), &lines, error)) return false;
    const QDir base = QFileInfo(path).absoluteDir();
    for (int number = 1; number <= lines.size(); ++number) {
        QList<QByteArray> names;
        QString problem;
        if (!list_line_names(lines[number - 1], &names, &problem)) {
            *error = QStringLiteral("line %1 of %2 %3").arg(number).arg(path, problem);
            return false;
        }
        QStringList parts;
        // absoluteFilePath leaves an absolute path alone and puts the list's folder before a
        // relative one: b.jpg in /photos/list.txt becomes /photos/b.jpg.
        for (const QByteArray& name : names) parts << base.absoluteFilePath(QFile::decodeName(name));
        // A blank line or one with only a comment gives no names and is passed over.
        if (parts.isEmpty()) continue;
        if (parts.size() > 2) {
            *error = QStringLiteral("line %1 of %2 holds more than two paths").arg(number).arg(path);
            return false;
        }
        // Compared by identity and not by text, so that two spellings of one file are caught. The
        // paths go into the message by a single arg call, which keeps a "%1" inside a file name
        // from being taken for a place to fill.
        if (parts.size() == 2 && file_identity(parts[0]) == file_identity(parts[1])) {
            *error = QStringLiteral("line %1 of %2 names the same photo twice: %3 and %4")
                         .arg(number)
                         .arg(path, parts[0], parts[1]);
            return false;
        }
        pairs->append(parts);
    }
    if (pairs->isEmpty()) {
        *error = QStringLiteral("the list %1 holds no pairs").arg(path);
        return false;
    }
    return true;
}

bool read_settings_file(const QString& path, settings_store* settings, QString* error, QList<int>* given)
{
    QList<QByteArray> lines;
    if (!read_lines(path, QStringLiteral("settings file"), &lines, error)) return false;
    for (int number = 1; number <= lines.size(); ++number) {
        // Trimming comes first, so that indented comments and section headers are recognised too.
        const QString line = QFile::decodeName(lines[number - 1]).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            // Headers are only skipped: the section does not limit which item a name means, so the
            // same name under two headers sets the same item.
            if (line.endsWith(']')) continue;
            *error = QStringLiteral("line %1 of %2 opens a section without closing it with ']'").arg(number).arg(path);
            return false;
        }
        // The first '=' parts name and value, so a value may hold more of them: a=b=c gives the
        // name a and the value b=c.
        const int equals = line.indexOf('=');
        // An item name may come with a group before it ("Properties/control_point_count").
        const QString name = line.left(equals).trimmed().section('/', -1);
        QString value;
        // Without an '=' equals is -1 and the name above is taken from the whole line; this test
        // has to come before equals is used to cut out the value.
        if (equals < 0 || name.isEmpty()) {
            *error = QStringLiteral("line %1 of %2 is not of the form name=value: %3").arg(number).arg(path, line);
            return false;
        }
        if (!settings_value(line.mid(equals + 1), &value)) {
            *error = QStringLiteral("line %1 of %2 has a quoted value without its closing quote").arg(number).arg(path);
            return false;
        }
        const int index = settings->indexOf(name);
        if (index < 0) {
            *error = QStringLiteral("unknown setting %1 on line %2 of %3").arg(name).arg(number).arg(path);
            return false;
        }
        // Each value is set as soon as its line is read. When a name comes twice, the later line
        // is applied after the earlier one.
        if (!settings->item(index).set(value)) {
            *error = QStringLiteral("the value of %1 on line %2 of %3 is not valid: %4 (it takes %5)")
                         .arg(name)
                         .arg(number)
                         .arg(path, value, settings->item(index).valid_values());
            return false;
        }
        // Only accepted values are noted. A repeated name adds its index again, which does not
        // matter to a caller that asks with contains.
        if (given) given->append(index);
    }
    return true;
}

bool check_stored_name_suffixes(const QString& company, const QString& application, const QList<int>& given,
                                QString* error)
{
    // Gives the names of the items and the rules for their values; the stored values are read
    // directly below.
    const settings_store defaults;
    QSettings stored(company, application);
    stored.beginGroup(QStringLiteral("Properties"));  // where settings_store keeps its record
    for (int index : {int(setting::rectified_name_suffix), int(setting::anaglyph_name_suffix),
                      int(setting::rectified_left_name_suffix)}) {
        if (given.contains(index)) continue;
        const setting_item& item = defaults.item(index);
        const QVariant value = stored.value(item.name);
        // An invalid QVariant from stored means that nothing is stored under the name, which is no
        // error; one from validated means that the item refuses the value.
        if (value.isValid() && !item.validated(value).isValid()) {
            *error = QStringLiteral(
                         "the stored setting %1 (\"%2\") may not hold '/', '\\', \"..\" or control "
                         "characters; change it in the options of the window or give another in a "
                         "--settings file")
                         .arg(item.name, value.toString());
            return false;
        }
    }
    return true;
}

namespace {

// False unless path names an existing folder that can be written into; what names it in the
// message ("the output folder").
bool check_folder(const QString& path, const QString& what, QString* error)
{
    const QByteArray bytes = QFile::encodeName(path);
    // The lengths are checked before stat, so that the message can give the size and the limit.
    if (bytes.size() >= PATH_MAX) {
        *error = QStringLiteral("the path of %1 is too long (%2 bytes; at most %3): %4")
                     .arg(what)
                     .arg(bytes.size())
                     .arg(PATH_MAX - 1)
                     .arg(path);
        return false;
    }
    // Each part between slashes has its own limit. The empty part before the leading '/' of an
    // absolute path passes.
    for (const QByteArray& part : bytes.split('/'))
        if (part.size() > NAME_MAX) {
            *error = QStringLiteral("a name in the path of %1 is longer than %2 bytes: %3")
                         .arg(what)
                         .arg(NAME_MAX)
                         .arg(path);
            return false;
        }
    struct stat st;
    // stat follows symbolic links, so a link to a folder serves as the folder.
    if (::stat(bytes.constData(), &st) != 0) {
        switch (errno) {
            case ELOOP:
                *error = QStringLiteral("%1 %2 leads round a loop of symbolic links").arg(what, path);
                break;
            case ENAMETOOLONG:
                *error = QStringLiteral("the path of %1 is too long: %2").arg(what, path);
                break;
            case ENOTDIR:
                *error = QStringLiteral("the path of %1 %2 passes through a file").arg(what, path);
                break;
            case EACCES:
                *error = QStringLiteral("%1 %2 cannot be reached (no permission)").arg(what, path);
                break;
            default:
                *error = QStringLiteral("%1 %2 does not exist").arg(what, path);
                break;
        }
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = QStringLiteral("%1 %2 is a file, not a folder").arg(what, path);
        return false;
    }
    // Making a file in a folder takes both the right to write to it and the right to pass through
    // it (X_OK); either one alone is not enough.
    if (::access(bytes.constData(), W_OK | X_OK) != 0) {
        *error = QStringLiteral("%1 %2 cannot be written").arg(what, path);
        return false;
    }
    return true;
}

}  // namespace

bool check_output_folder(const QString& path, QString* error)
{
    return check_folder(path, QStringLiteral("the output folder"), error);
}

bool check_report_target(const QString& path, QString* error)
{
    const QByteArray bytes = QFile::encodeName(path);
    struct stat st;
    // Links are followed, so a link to a regular file is accepted. Failures other than the two
    // named below go on to the folder check: with nothing at the path yet, a writable folder is
    // all that is needed.
    if (::stat(bytes.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            *error = QStringLiteral("the report %1 is a folder, not a file").arg(path);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            *error = QStringLiteral(
                         "the report %1 is not a regular file (a device, a named pipe or a socket); "
                         "it is not replaced")
                         .arg(path);
            return false;
        }
    } else if (errno == ELOOP) {
        *error = QStringLiteral("the report %1 leads round a loop of symbolic links").arg(path);
        return false;
    } else if (errno == EACCES) {
        *error = QStringLiteral("the report %1 cannot be reached (no permission)").arg(path);
        return false;
    }
    // The report is made in its folder and then given its name, whether it exists or not.
    if (QFileInfo(path).fileName().isEmpty()) {
        *error = QStringLiteral("the report %1 names a folder, not a file").arg(path);
        return false;
    }
    // Also catches a path through a file: for notes.txt/report.json, where notes.txt is a file,
    // the folder of the report turns out not to be one.
    return check_folder(QFileInfo(path).absolutePath(), QStringLiteral("the folder of the report"), error);
}

bool check_run_outputs(const QList<QStringList>& pairs, const QString& report, const QList<batch_input>& inputs,
                       const settings_store& settings, const batch_options& options, QString* error)
{
    // Every pair is planned before anything is compared, because an output of the first pair may
    // hit a photo of the last.
    QList<planned_file> reads, writes;
    for (const batch_input& input : inputs) reads.append({input.path, input.role});
    for (int i = 0; i < pairs.size(); ++i) {
        // Made anew for each pair: plan_pair leaves rectified_left alone when it is not wanted, so
        // a shared one would carry over the name from an earlier pair.
        batch_files files;
        // value(1) is an empty string for a pair of one stereo file, which plan_pair takes as the
        // sign for it; pairs[i][1] would be out of range.
        if (!plan_pair(pairs[i][0], pairs[i].value(1), settings, options, &files, error)) return false;
        if (files.one_file) {
            reads.append({files.left, pair_role("stereo file", i)});
        } else {
            reads.append({files.left, pair_role("left photo", i)});
            reads.append({files.right, pair_role("right photo", i)});
        }
        writes.append(
            {files.output, pair_role(options.layout == stereo_layout::right ? "rectified image" : "stereo pair", i)});
        if (!files.rectified_left.isEmpty())
            writes.append({files.rectified_left, pair_role("rectified left image", i)});
        if (!files.anaglyph.isEmpty()) writes.append({files.anaglyph, pair_role("anaglyph", i)});
    }
    if (!report.isEmpty()) writes.append({report, QStringLiteral("the report")});

    QHash<QString, int> read_keys;
    for (int i = 0; i < reads.size(); ++i) {
        const QString key = file_identity(reads[i].path);
        // A photo may be read by several pairs. The first reader is kept, so that the message
        // names the earliest pair.
        if (!read_keys.contains(key)) read_keys.insert(key, i);
    }
    QHash<QString, int> write_keys;
    for (int i = 0; i < writes.size(); ++i) {
        const planned_file& w = writes[i];
        // Runs for every output, before its identity is looked up. An existing regular file is no
        // obstacle here: it is refused only if the run also reads it or writes it twice.
        if (!name_fits(w, error) || !replaceable_target(w, error)) return false;
        const QString key = file_identity(w.path);
        const auto read = read_keys.constFind(key);
        if (read != read_keys.constEnd()) {
            const planned_file& r = reads[*read];
            *error = QStringLiteral("%1 would overwrite %2: %3").arg(w.role, r.role, same_file_words(w.path, r.path));
            return false;
        }
        // Happens when two pairs share the photo an output is named after: with b.jpg as the right
        // photo of pairs 1 and 2, both rectified images get the same name, and the second would
        // replace the first.
        const auto other = write_keys.constFind(key);
        if (other != write_keys.constEnd()) {
            const planned_file& o = writes[*other];
            *error = QStringLiteral("%1 and %2 would both be written to %3")
                         .arg(o.role, w.role, same_file_words(o.path, w.path));
            return false;
        }
        write_keys.insert(key, i);
    }
    return true;
}
