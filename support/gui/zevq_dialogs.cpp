#include "support/gui/zevq_dialogs.h"

#include <QDialog>

namespace zevq_dialogs {
namespace {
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
    default: return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    }
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QString* selectedFilter, QFileDialog::Options options)
{
    if (file_hook()) {
        file_request request{false, parent, caption, dir, filter, selectedFilter ? *selectedFilter : QString()};
        const QStringList names = file_hook()(request);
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
        return names.isEmpty() ? QString() : names.first();
    }
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter, options);
}

int exec(QDialog& dialog)
{
    if (dialog_hook()) return dialog_hook()(dialog);
    return dialog.exec();
}

void set_message_answerer(message_answerer answerer) { message_hook() = std::move(answerer); }
void set_file_answerer(file_answerer answerer) { file_hook() = std::move(answerer); }
void set_dialog_answerer(dialog_answerer answerer) { dialog_hook() = std::move(answerer); }

}  // namespace zevq_dialogs
