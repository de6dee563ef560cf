/*
 * Puts the program's message boxes, file dialogs and other modal dialogs behind functions that can
 * be answered without showing a window. Each one first asks its stored answerer and opens the Qt
 * dialog only when none is set. The save dialog also keeps the typed name in step with the chosen
 * filter, using the suffix helpers, which work on plain strings and can be called without a
 * dialog.
 */
#include "support/gui/zevq_dialogs.h"

#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

namespace zevq_dialogs {
namespace {
// Held in a function-local static, so the hook exists from its first use, whichever of the setter
// and the dialog call comes first.
message_answerer& message_hook()
{
    static message_answerer hook;
    return hook;
}
file_answerer& file_hook()
{
    static file_answerer hook;
    return hook;
}
dialog_answerer& dialog_hook()
{
    static dialog_answerer hook;
    return hook;
}
}  // namespace

QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    if (message_hook()) return message_hook()({icon, parent, title, text, buttons, defaultButton});
    switch (icon) {
    case QMessageBox::Critical: return QMessageBox::critical(parent, title, text, buttons, defaultButton);
    case QMessageBox::Question: return QMessageBox::question(parent, title, text, buttons, defaultButton);
    case QMessageBox::Information: return QMessageBox::information(parent, title, text, buttons, defaultButton);
    // Warning boxes and a request without an icon both end here.
    default: return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    }
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QString* selectedFilter, QFileDialog::Options options)
{
    if (file_hook()) {
        // The first field is false for opening and true for saving, so one answerer can serve both
        // calls.
        file_request request{false, parent, caption, dir, filter, selectedFilter ? *selectedFilter : QString()};
        const QStringList names = file_hook()(request);
        // Copied back after the answer, as the Qt dialog does with the filter the user chose.
        if (selectedFilter) *selectedFilter = request.selectedFilter;
        return names;
    }
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selectedFilter, options);
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter, QFileDialog::Options options)
{
    if (file_hook()) {
        file_request request{true, parent, caption, dir, filter, selectedFilter ? *selectedFilter : QString()};
        const QStringList names = file_hook()(request);
        if (selectedFilter) *selectedFilter = request.selectedFilter;
        // An empty list stands for a cancelled dialog; of several names the first is taken.
        return names.isEmpty() ? QString() : names.first();
    }
    // Built by hand rather than through QFileDialog::getSaveFileName, because the name has to be
    // changed while the dialog is open.
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(options);
    if (selectedFilter && !selectedFilter->isEmpty()) dialog.selectNameFilter(*selectedFilter);
    // The handler holds the dialog by reference, which is valid because both live until this
    // function returns; the filter list is its own copy.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filter](const QString& chosen) {
        const QString typed = dialog.selectedFiles().value(0);
        // No file name has been typed yet, so there is nothing to give a suffix.
        if (typed.isEmpty() || QFileInfo(typed).fileName().isEmpty()) return;
        const QString renamed = name_for_filter(typed, chosen, filter);
        if (renamed == typed) return;
        // Qt's own dialog leaves a name field that has the focus alone in selectFile.
        if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(QFileInfo(renamed).fileName());
        else
            dialog.selectFile(renamed);
    });
    // On cancel the caller's selectedFilter keeps its old value.
    if (dialog.exec() != QDialog::Accepted) return QString();
    if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

QStringList filter_suffixes(const QString& filter)
{
    QStringList suffixes;
    // "Images (*.jpg *.JPEG)" gives jpg and jpeg; "*" and "*.*" give nothing, which
    // name_for_filter takes as no demand on the name.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.([A-Za-z0-9]+)"));
    for (auto it = pattern.globalMatch(filter); it.hasNext();) {
        const QString suffix = it.next().captured(1).toLower();
        if (!suffixes.contains(suffix)) suffixes << suffix;
    }
    return suffixes;
}

QString filter_for_suffix(const QString& filters, const QString& suffix)
{
    for (const QString& entry : filters.split(QStringLiteral(";;"), Qt::SkipEmptyParts))
        if (filter_suffixes(entry).contains(suffix.toLower())) return entry;
    // The empty result tells name_for_filter that the suffix belongs to none of the offered
    // formats.
    return QString();
}

QString name_for_filter(const QString& name, const QString& filter, const QString& filters)
{
    const QStringList wanted = filter_suffixes(filter);
    if (wanted.isEmpty()) return name;
    const QFileInfo info(name);
    const QString suffix = info.suffix().toLower();
    // Compared in lower case, so photo.JPG is kept as typed under a *.jpg filter.
    if (wanted.contains(suffix)) return name;
    // "photo.2024" has no suffix of an image format: it is extended, not cut.
    if (suffix.isEmpty() || filter_for_suffix(filters, suffix).isEmpty())
        return (name.endsWith('.') ? name : name + ".") + wanted.first();
    // A suffix of another offered format is replaced: photo.png becomes photo.jpg when the chosen
    // filter starts with *.jpg.
    return name.left(name.size() - info.suffix().size()) + wanted.first();
}

int exec(QDialog& dialog)
{
    // The answerer gets the dialog itself, and its return value takes the place of the result code
    // of exec.
    if (dialog_hook()) return dialog_hook()(dialog);
    return dialog.exec();
}

// Setting an empty answerer brings the real dialogs back, since each call tests its hook first.
void set_message_answerer(message_answerer answerer) { message_hook() = std::move(answerer); }
void set_file_answerer(file_answerer answerer) { file_hook() = std::move(answerer); }
void set_dialog_answerer(dialog_answerer answerer) { dialog_hook() = std::move(answerer); }

}  // namespace zevq_dialogs
