#pragma once
// The words of a failure, in the user's language: the one place where failure codes and the
// libraries' reasons become the texts that the window's messages, the batch program's lines
// and its report show. language: setting::language_japanese or any other value for English.
#include "pipeline/failure.h"

#include <QStringList>

// The message in paragraphs (a headline, then reasons and details), each already in the
// language; empty for no failure.
QStringList failure_paragraphs(const failure& f, int language);

// The paragraphs joined: the window's dialogs part them by a blank line, one-line reports by
// a line break.
QString failure_text(const failure& f, int language, const QString& separator = QStringLiteral("\n\n"));

// A stable name of the code for reports ("load", "too_few_used", ...).
QString failure_code_name(failure_code code);

// The words of a reason in the language (English where the catalogue has no translation).
QString reason_text(const reason& why, int language);

// A reason that continues a sentence ("no point used lies ..."), as a sentence of its own:
// first letter in capitals, the full stop of the language.
QString reason_sentence(const reason& why, int language);

// The message of a rectification that rests on too little, with its reason.
QString doubtful_text(const reason& why, int language);
