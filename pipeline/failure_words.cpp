/*
 * Makes the texts of failures afresh on each call, from two sources. Fixed messages are labels
 * found in the catalogue by class and label name; reasons begin as an English pattern, are
 * exchanged for their translation where there is one, and then take their values.
 * failure_paragraphs puts both together according to the failure's code, and failure_text joins
 * what it returns. The code names for reports stand apart: they pass through no catalogue and
 * don't depend on the language.
 */
#include "pipeline/failure_words.h"

#include "support/catalogue.h"
#include "support/settings_store.h"

namespace {

QString label(const char* class_id, const char* label_id, int language)
{
    return catalogue_text(class_id, label_id, language);
}

}  // namespace

// Empty when the id has no pattern, which callers can meet: reason_sentence tests for it, while
// failure_paragraphs adds the empty text as a paragraph.
QString reason_text(const reason& why, int language)
{
    const char* pattern = reason_pattern(why.id);
    if (!pattern) return QString();
    // The pattern is read as Latin-1, one character per byte, so a character outside that set
    // can't be written in it directly.
    QString words = QString::fromLatin1(pattern);
    // The English pattern is the key of its translation.
    if (language == setting::language_japanese) {
        // Looked up before the values go in: the key is the bare pattern, and words already
        // holding a number or a file name would match no entry.
        const QString translated =
            catalogue_text_from(QString::fromLatin1(catalogue_resource_path), "Reason", words, QString(), language);
        // An empty answer counts as no translation, and the English words stay.
        if (!translated.isEmpty()) words = translated;
    }
    return fill_reason(words, why.values);
}

// Works on the finished words, so the capital falls on whatever comes first once the values are
// filled in.
QString reason_sentence(const reason& why, int language)
{
    QString text = reason_text(why, language);
    // Without this, text[0] would reach into an empty string, and a missing reason would come out
    // as a lone full stop.
    if (text.isEmpty()) return text;
    text[0] = text[0].toUpper();
    // Both full stops are tested in either language, because a Japanese request can end up with
    // English words. A text ending in "." is then returned as it is, not with a second stop behind
    // it.
    if (text.endsWith('.') || text.endsWith(QStringLiteral("。"))) return text;
    return text + (language == setting::language_japanese ? QStringLiteral("。") : QStringLiteral("."));
}

// Uses reason_text rather than reason_sentence: the reason runs on from the label within one
// sentence, so its first letter keeps its case.
QString doubtful_text(const reason& why, int language)
{
    return label("Warning", "Doubtful", language) + reason_text(why, language) +
           (language == setting::language_japanese ? QStringLiteral("。") : QStringLiteral("."));
}

// Each << adds one paragraph, while + binds tighter and builds text inside one. The switch has no
// default, which lets a compiler warn when a new failure_code has no case here.
QStringList failure_paragraphs(const failure& f, int language)
{
    const auto warning = [language](const char* id) { return label("Warning", id, language); };
    QStringList out;
    // Why the pair itself cannot be rectified is the real reason: it leads, and what the step
    // ran into on the way follows.
    if (f.limit) out << reason_sentence(f.limit, language);
    switch (f.code) {
        case failure_code::none:
            break;
        case failure_code::load:
            // Two paragraphs: the headline with the file's name, then the reason. With
            // failure_text's default separator a blank line falls between them.
            out << warning("LoadFailed") + f.file << reason_text(f.why, language);
            break;
        case failure_code::pyramid_memory:
            // A reason given by the step is preferred; the general memory reason only fills the
            // gap, so the second paragraph has words even when why is unset.
            out << warning("LoadFailed") + f.file
                << reason_text(f.why ? f.why : reason(reason_id::image_memory), language);
            break;
        case failure_code::too_few_points:
            out << warning("NoEnoughPoint");
            break;
        case failure_code::too_few_used:
            // One paragraph of two lines: the separator of failure_text doesn't come between them,
            // so they stay together in a dialog.
            out << warning("NoEnoughPoint") + "\n" + warning("NoRectif");
            break;
        case failure_code::needs_seven:
        case failure_code::needs_eight:
            out << warning(f.code == failure_code::needs_seven ? "Seven" : "Eight");
            break;
        case failure_code::fundamental:
        case failure_code::homographies:
            out << warning(f.code == failure_code::fundamental ? "MatFail" : "RectifyFail") + "\n" +
                       warning("MethodFail");
            // The detail is optional here, and without this test an unset one would add an empty
            // paragraph.
            if (f.detail) out << reason_text(f.detail, language);
            break;
        case failure_code::no_rectification:
            out << warning("NoRectif");
            break;
        case failure_code::search:
            // The reason goes inside the label's own sentence, at its %1 place marker, so each
            // language can put it where its grammar wants it.
            out << warning("MatchError").arg(reason_text(f.why, language));
            break;
        case failure_code::warp_memory:
            out << warning("AlignFail") << reason_text(reason_id::image_memory, language);
            break;
        case failure_code::warp:
            out << warning("AlignFail");
            break;
        case failure_code::source_photo:
            out << warning("SaveFailed") + f.file << warning("SourcePhoto");
            break;
        case failure_code::save:
            out << warning("SaveFailed") + f.file << reason_text(f.why, language);
            break;
        case failure_code::anaglyph_kind:
            out << warning("SaveFailed") + f.file << warning("AnaglyphKind").arg(f.kind);
            break;
        case failure_code::anaglyph_memory:
            out << warning("SaveFailed") + f.file << warning("AnaglyphMemory");
            break;
        case failure_code::memory:
            out << reason_text(reason_id::rectify_memory, language);
            break;
        case failure_code::library:
            // The prefix is a literal, not a label, and so reads the same in each language.
            out << QStringLiteral("OpenCV failed: ") + reason_text(f.detail, language);
            break;
        case failure_code::out_of_order:
            out << warning("OutOfOrder");
            break;
    }
    return out;
}

QString failure_text(const failure& f, int language, const QString& separator)
{
    return failure_paragraphs(f, language).join(separator);
}

// The names are spelled like the enumerators but written out by hand: renaming an enumerator
// leaves the reports' names as they were.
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
        case failure_code::out_of_order:
            return QStringLiteral("out_of_order");
    }
    // Reached only by a value that is none of the enumerators, such as one cast from a number.
    return QString();
}
