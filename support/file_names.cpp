#include "support/file_names.h"

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

namespace {

// Lone low surrogates U+DC80..U+DCFF stand for the bytes 0x80..0xFF of an invalid sequence;
// valid UTF-8 never decodes to a surrogate, so the two cannot be confused.
constexpr ushort escape_base = 0xDC00;

bool continuation(uchar b)
{
    return (b & 0xC0) == 0x80;
}

// Length of the sequence a lead byte starts (0: not a lead byte) and the range its second
// byte must fall in, which rules out overlong forms, surrogates and values beyond U+10FFFF.
int sequence_length(uchar lead, uchar* low, uchar* high)
{
    *low = 0x80;
    *high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 a second byte below A0 would encode a value under 0x800, and after ED one above
        // 9F would give a surrogate. F0 and F4 below are narrowed likewise, to stay from 0x10000
        // to 0x10FFFF.
        if (lead == 0xE0) *low = 0xA0;
        if (lead == 0xED) *high = 0x9F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (lead == 0xF0) *low = 0x90;
        if (lead == 0xF4) *high = 0x8F;
        return 4;
    }
    return 0;
}

class byte_exact_codec : public QTextCodec {
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 (byte exact)"); }
    int mibEnum() const override { return 42042; }  // not an IANA number: never found in place of UTF-8

protected:
    QString convertToUnicode(const char* chars, int length, ConverterState* state) const override
    {
        // A sequence cut at the end of the previous piece (of a stream) continues here.
        QByteArray joined;
        // The kept bytes are put before the new piece and decoded again from their lead byte. The
        // joined buffer is declared outside this block because chars points into it until the end.
        if (state && state->remainingChars > 0) {
            for (int i = 0; i < state->remainingChars; ++i) joined.append(char(state->state_data[i]));
            joined.append(chars, length);
            state->remainingChars = 0;
            chars = joined.constData();
            length = joined.size();
        }
        const uchar* in = reinterpret_cast<const uchar*>(chars);
        QString out;
        out.reserve(length);
        int i = 0;
        while (i < length) {
            const uchar lead = in[i];
            if (lead < 0x80) {
                out.append(QChar(ushort(lead)));
                ++i;
                continue;
            }
            uchar low, high;
            const int n = sequence_length(lead, &low, &high);
            int good = n > 0 ? 1 : 0;  // bytes that fit the sequence so far
            while (good > 0 && good < n && i + good < length) {
                const uchar b = in[i + good];
                // Only the second byte has a range that depends on the lead; later ones need just
                // the continuation bits.
                if (good == 1 ? (b < low || b > high) : !continuation(b)) break;
                ++good;
            }
            if (n > 0 && good == n) {
                // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for n = 2, 3 or
                // 4. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
                uint code = lead & (0xFF >> (n + 1));
                for (int k = 1; k < n; ++k) code = (code << 6) | (in[i + k] & 0x3F);
                if (code >= 0x10000) {
                    out.append(QChar(QChar::highSurrogate(code)));
                    out.append(QChar(QChar::lowSurrogate(code)));
                } else {
                    out.append(QChar(ushort(code)));
                }
                i += n;
            } else if (n > 0 && i + good == length && state) {
                // The piece ended inside a sequence that fits so far, so its bytes wait for the
                // next call. Without a state there is no next call, and they are escaped one by
                // one below.
                for (int k = 0; k < good; ++k) state->state_data[k] = in[i + k];
                state->remainingChars = good;
                break;
            } else {
                // Only one byte is consumed, and the next is tried as a lead of its own: E2 41
                // becomes U+DCE2 followed by 'A', so no valid character after a bad byte is
                // swallowed.
                out.append(QChar(ushort(escape_base + lead)));
                ++i;
            }
        }
        return out;
    }

    QByteArray convertFromUnicode(const QChar* chars, int length, ConverterState* state) const override
    {
        QByteArray out;
        // Three bytes per UTF-16 unit is the most needed, as a surrogate pair takes four bytes for
        // two units.
        out.reserve(length * 3);
        auto put = [&out](uint code) {
            if (code < 0x80) {
                out.append(char(code));
            } else if (code < 0x800) {
                out.append(char(0xC0 | (code >> 6)));
                out.append(char(0x80 | (code & 0x3F)));
            } else if (code < 0x10000) {
                out.append(char(0xE0 | (code >> 12)));
                out.append(char(0x80 | ((code >> 6) & 0x3F)));
                out.append(char(0x80 | (code & 0x3F)));
            } else {
                out.append(char(0xF0 | (code >> 18)));
                out.append(char(0x80 | ((code >> 12) & 0x3F)));
                out.append(char(0x80 | ((code >> 6) & 0x3F)));
                out.append(char(0x80 | (code & 0x3F)));
            }
        };
        ushort pending = 0;  // a high surrogate left at the end of the previous piece
        if (state && state->remainingChars > 0) {
            pending = ushort(state->state_data[0]);
            state->remainingChars = 0;
        }
        int invalid = 0;
        for (int i = 0; i < length; ++i) {
            const ushort c = chars[i].unicode();
            if (pending) {
                if (QChar::isLowSurrogate(c)) {
                    put(QChar::surrogateToUcs4(pending, c));
                    pending = 0;
                    continue;
                }
                // The high surrogate had no partner. It is replaced, and the current unit is still
                // encoded below in its own right.
                out.append('?');
                ++invalid;
                pending = 0;
            }
            if (QChar::isHighSurrogate(c)) {
                pending = c;
            } else if (c >= escape_base + 0x80 && c <= escape_base + 0xFF) {
                // This range must be tested before the general low surrogate case, which would
                // turn the escaped byte into '?'. U+DCE9 becomes the single byte E9.
                out.append(char(c - escape_base));
            } else if (QChar::isLowSurrogate(c)) {
                out.append('?');
                ++invalid;
            } else {
                put(c);
            }
        }
        // A high surrogate at the end may find its partner in the next piece; without a state it
        // can only be replaced.
        if (pending) {
            if (state) {
                state->state_data[0] = pending;
                state->remainingChars = 1;
            } else {
                out.append('?');
                ++invalid;
            }
        }
        if (state) state->invalidChars += invalid;
        return out;
    }
};

}  // namespace

void use_byte_exact_file_names()
{
    static byte_exact_codec* codec = nullptr;
    // Made once and reused, so a repeated call installs the same codec again.
    if (!codec) codec = new byte_exact_codec;  // Qt keeps and deletes every codec made
    QTextCodec::setCodecForLocale(codec);
}

bool safe_name_suffix(const QString& text)
{
    if (text.contains('/') || text.contains('\\') || text.contains(QLatin1String(".."))) return false;
    // Covers both control ranges and DEL. Escaped bytes, from U+DC80 up, lie outside them and are
    // accepted.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0)) return false;
    return true;
}

QString file_key(const QString& path)
{
    const QFileInfo info(path);
    // Empty when the path does not exist, which leads on to the two fallbacks.
    const QString existing = info.canonicalFilePath();
    if (!existing.isEmpty()) return existing;
    // Resolves links in the folder alone: for a new file photo.jpg in a folder that links to
    // /data, the key is /data/photo.jpg.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty()) return QDir::cleanPath(folder + "/" + info.fileName());
    // Without an existing folder the path is only tidied as text, and links in it stay unresolved.
    return QDir::cleanPath(info.absoluteFilePath());
}

QString file_identity(const QString& path)
{
    struct stat st;
    if (path.isEmpty()) return file_key(path);
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return QStringLiteral("inode %1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
    // A file yet to be made is its folder, by what the folder is (whatever path leads there: a
    // link, a bind mount), and its name in it.
    const QFileInfo info(path);
    if (::stat(QFile::encodeName(info.absolutePath()).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return QStringLiteral("in %1:%2 %3").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)).arg(info.fileName());
    return file_key(path);
}

bool same_file(const QString& a, const QString& b)
{
    // Testing one name is enough: an equal key means that the other leads to the same path.
    return is_regular_file(a) && file_key(a) == file_key(b);
}

bool is_regular_file(const QString& path)
{
    // stat, not open: opening a named pipe waits for a writer that never comes.
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}
