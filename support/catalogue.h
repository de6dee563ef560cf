#pragma once
// Bilingual message catalogue lookups.
//
// The catalogue is UTF-8 XML: root "tavirel" (attribute version="1.0"), "Class" elements
// with an ID, and empty "Label" elements with ID, Jp and En attributes. A text is found by
// (class, label) in the first class of that ID only. The file is parsed afresh on every
// lookup; nothing is cached.
#include <QString>

// Path of the catalogue embedded in the program.
extern const char* const catalogue_resource_path;

// The text of (class_id, label_id) in the language (59 = Japanese "Jp", anything else "En").
// fallback when the file is unreadable, malformed, of another version, or does not hold the
// entry; the empty string when the entry lacks that language's attribute.
QString catalogue_text_from(const QString& path, const QString& class_id, const QString& label_id,
                            const QString& fallback, int language);

// Lookup in the embedded catalogue; the label identifier when missing.
QString catalogue_text(const QString& class_id, const QString& label_id, int language);
