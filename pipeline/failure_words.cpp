#include "pipeline/failure_words.h"

#include "support/catalogue.h"
#include "support/settings_store.h"

#include <QRegularExpression>

namespace {

QString label(const char* class_id, const char* label_id, int language)
{
    return catalogue_text(class_id, label_id, language);
}

// The reasons of the libraries, with %1.. where they hold figures or names. Each is also the
// catalogue's identifier of its translation.
const char* const reasons[] = {
    "The file does not exist.",
    "This is not a file.",
    "The file cannot be read (no permission).",
    "The file is empty.",
    "The file cannot be opened.",
    "This is not a JPEG, PNG, TIFF, BMP or WebP file.",
    "The JPEG file ends before its image data does (the file is cut short).",
    "The image could not be decoded: %1",
    "This is not an image file that can be read, or it is damaged.",
    "Images with %1 channels are not supported.",
    "Only images with 8 or 16 bits per sample are supported.",
    "There is not enough memory for this image.",
    "There is not enough memory for this image of %1 x %2 samples: it needs %3 MB.",
    "There is not enough memory for the pyramids of this pair of %1 x %2 samples: they need %3 MB.",
    "The name leads round a loop of symbolic links.",
    "A folder on the way to the file cannot be entered (no permission).",
    "The name has no suffix of a format that can be written.",
    "There is no image to write.",
    "The folder cannot be written.",
    "The image could not be encoded.",
    "There is not enough memory to write this image.",
    "The disk is full.",
    "The file is too large for this disk.",
    "The name is too long.",
    "The file could not be written: %1.",
    "there is not enough memory for the search ranges set",
    "The pair of %1 x %2 samples needs %3 GB of memory, but this computer has %4 GB.",
    "The image is empty.",
    "The colour planes differ in size.",
    "The image (%1 x %2) is larger than this display can show (at most %3 x %4 samples).",
    "The display could not make a texture of this size.",
    "The image could not be sent to the display.",
    "no point used lies in the left half of the image, so the rows there are not checked",
    "no point used lies in the right half of the image, so the rows there are not checked",
    "no point used lies in the top half of the image, so the rows there are not checked",
    "no point used lies in the bottom half of the image, so the rows there are not checked",
    "the points used cover only %1% of the image, so the rows elsewhere are not checked",
    "only %1 of %2 matched points agree with the result, so it may rest on a few chance matches",
    "the features matched apart from the control points are %1 px off their rows (median)",
    "no warp of the right image alone can bring the rows together: even under the best one, the features "
    "matched apart from the control points stay %1 px off their rows (median), so the left camera was turned or "
    "tilted against the right one. Photos taken side by side, facing the same way, rectify best",
    "the epipole of the left and the right image lie inside them: the views differ too much, or the camera moved "
    "towards the scene, or many points are matched wrongly. Photos taken side by side, facing the same way, "
    "rectify best.",
    "the epipole of the left image lies inside it: the views differ too much, or the camera moved towards the "
    "scene, or many points are matched wrongly. Photos taken side by side, facing the same way, rectify best.",
    "the epipole of the right image lies inside it: the views differ too much, or the camera moved towards the "
    "scene, or many points are matched wrongly. Photos taken side by side, facing the same way, rectify best.",
    "no fundamental matrix was found",
    "the points do not admit an uncalibrated rectification",
};

}  // namespace

QString reason_text(const QString& english, int language)
{
    if (language != setting::language_japanese) return english;
    static const QRegularExpression placeholder(QStringLiteral("%\\d"));
    for (const char* reason : reasons) {
        const QString pattern = QString::fromLatin1(reason);
        QString expression = "^";
        int from = 0;
        for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            expression += QRegularExpression::escape(pattern.mid(from, m.capturedStart() - from)) + "(.+?)";
            from = m.capturedEnd();
        }
        expression += QRegularExpression::escape(pattern.mid(from)) + "$";
        const QRegularExpressionMatch found = QRegularExpression(expression).match(english);
        if (!found.hasMatch()) continue;
        QString text =
            catalogue_text_from(QString::fromLatin1(catalogue_resource_path), "Reason", pattern, QString(), language);
        if (text.isEmpty()) return english;
        for (int i = 1; i <= found.lastCapturedIndex(); ++i) text = text.arg(found.captured(i));
        return text;
    }
    return english;
}

QString reason_sentence(const QString& english, int language)
{
    QString text = reason_text(english, language);
    if (text.isEmpty()) return text;
    text[0] = text[0].toUpper();
    return text + (language == setting::language_japanese ? QStringLiteral("。") : QStringLiteral("."));
}

QString doubtful_text(const QString& reason, int language)
{
    return label("Warning", "Doubtful", language) + reason_text(reason, language) +
           (language == setting::language_japanese ? QStringLiteral("。") : QStringLiteral("."));
}

QStringList failure_paragraphs(const failure& f, int language)
{
    const auto warning = [language](const char* id) { return label("Warning", id, language); };
    QStringList out;
    const auto with_limit = [&] {
        if (!f.limit.isEmpty()) out << reason_sentence(f.limit, language);
    };
    switch (f.code) {
        case failure_code::none:
            break;
        case failure_code::load:
            out << warning("LoadFailed") + f.file << reason_text(f.reason, language);
            break;
        case failure_code::pyramid_memory:
            out << warning("LoadFailed") + f.file
                << reason_text(
                       f.reason.isEmpty() ? QStringLiteral("There is not enough memory for this image.") : f.reason,
                       language);
            break;
        case failure_code::too_few_points:
            out << warning("NoEnoughPoint");
            with_limit();
            break;
        case failure_code::too_few_used:
            out << warning("NoEnoughPoint") + "\n" + warning("NoRectif");
            with_limit();
            break;
        case failure_code::needs_seven:
        case failure_code::needs_eight:
            out << warning(f.code == failure_code::needs_seven ? "Seven" : "Eight");
            with_limit();
            break;
        case failure_code::fundamental:
        case failure_code::homographies:
            out << warning(f.code == failure_code::fundamental ? "MatFail" : "RectifyFail") + "\n" +
                       warning("MethodFail");
            if (!f.detail.isEmpty()) out << reason_text(f.detail, language);
            with_limit();
            break;
        case failure_code::no_rectification:
            out << warning("NoRectif");
            with_limit();
            break;
        case failure_code::search:
            out << warning("MatchError").arg(reason_text(f.reason, language));
            break;
        case failure_code::warp_memory:
            out << warning("AlignFail")
                << reason_text(QStringLiteral("There is not enough memory for this image."), language);
            break;
        case failure_code::warp:
            out << warning("AlignFail");
            break;
        case failure_code::source_photo:
            out << warning("SaveFailed") + f.file << warning("SourcePhoto");
            break;
        case failure_code::save:
            out << warning("SaveFailed") + f.file << reason_text(f.reason, language);
            break;
        case failure_code::anaglyph_kind:
            out << warning("SaveFailed") + f.file << warning("AnaglyphKind").arg(f.kind);
            break;
        case failure_code::anaglyph_memory:
            out << warning("SaveFailed") + f.file << warning("AnaglyphMemory");
            break;
        case failure_code::memory:
            out << reason_text(QStringLiteral("There is not enough memory to rectify this pair."), language);
            break;
        case failure_code::library:
            out << QStringLiteral("OpenCV failed: ") + f.detail;
            break;
    }
    return out;
}

QString failure_text(const failure& f, int language, const QString& separator)
{
    return failure_paragraphs(f, language).join(separator);
}

QString failure_code_name(failure_code code)
{
    switch (code) {
        case failure_code::none:
            return QStringLiteral("none");
        case failure_code::load:
            return QStringLiteral("load");
        case failure_code::pyramid_memory:
            return QStringLiteral("pyramid_memory");
        case failure_code::too_few_points:
            return QStringLiteral("too_few_points");
        case failure_code::too_few_used:
            return QStringLiteral("too_few_used");
        case failure_code::needs_seven:
            return QStringLiteral("needs_seven");
        case failure_code::needs_eight:
            return QStringLiteral("needs_eight");
        case failure_code::fundamental:
            return QStringLiteral("fundamental");
        case failure_code::homographies:
            return QStringLiteral("homographies");
        case failure_code::no_rectification:
            return QStringLiteral("no_rectification");
        case failure_code::search:
            return QStringLiteral("search");
        case failure_code::warp_memory:
            return QStringLiteral("warp_memory");
        case failure_code::warp:
            return QStringLiteral("warp");
        case failure_code::source_photo:
            return QStringLiteral("source_photo");
        case failure_code::save:
            return QStringLiteral("save");
        case failure_code::anaglyph_kind:
            return QStringLiteral("anaglyph_kind");
        case failure_code::anaglyph_memory:
            return QStringLiteral("anaglyph_memory");
        case failure_code::memory:
            return QStringLiteral("memory");
        case failure_code::library:
            return QStringLiteral("library");
    }
    return QString();
}
