#pragma once
// The one seam through which every message box, file dialog and modal dialog of the
// program passes. In the program each call behaves exactly as the plain Qt call; a test
// installs an answerer so that nothing ever blocks on a modal dialog.
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;

namespace dialogs {

struct message_request {
    QMessageBox::Icon icon;
    QWidget* parent;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    // A button in the program's own words beside Ok (message_with_action); choosing it answers
    // QMessageBox::Yes.
    QString action = QString();
};

struct file_request {
    bool save;  // false: open several files, true: save one file
    QWidget* parent;
    QString caption;
    QString directory;
    QString filter;
    QString selectedFilter;
};

using message_answerer = std::function<QMessageBox::StandardButton(const message_request&)>;
// Returns the chosen file names (empty: cancelled); may change selectedFilter.
using file_answerer = std::function<QStringList(file_request&)>;
// Gets the dialog before it would run modally; returns its result code.
using dialog_answerer = std::function<int(QDialog&)>;

QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
inline QMessageBox::StandardButton warning(QWidget* parent, const QString& title, const QString& text)
{
    return message(QMessageBox::Warning, parent, title, text);
}
inline QMessageBox::StandardButton critical(QWidget* parent, const QString& title, const QString& text)
{
    return message(QMessageBox::Critical, parent, title, text);
}

// A message with Ok and a button that does something about it (action, the program's own
// words): QMessageBox::Yes when that button was chosen, QMessageBox::Ok otherwise.
QMessageBox::StandardButton message_with_action(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                const QString& text, const QString& action);

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QString* selectedFilter, QFileDialog::Options options);
// As QFileDialog::getSaveFileName, except that choosing another type in the dialog gives the
// typed name that type's suffix at once.
QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                        QString* selectedFilter, QFileDialog::Options options = QFileDialog::Options());

// Suffixes of one name filter ("PNG 16-bit (*.png)" -> {"png"}; "TIFF (*.tif *.tiff)" ->
// {"tif", "tiff"}), lower case, first the one a name gets; empty for "*" or no pattern.
QStringList filter_suffixes(const QString& filter);
// The entry of a ";;"-separated filter list whose patterns include suffix (any case); empty
// when none does.
QString filter_for_suffix(const QString& filters, const QString& suffix);
// name with the suffix of filter: a suffix of another entry of filters is replaced, a name
// without a suffix of filters is extended; a filter without a suffix leaves it as it is.
QString name_for_filter(const QString& name, const QString& filter, const QString& filters);
// Runs a dialog modally (QDialog::exec) unless a test answers it.
int exec(QDialog& dialog);

// The words of Qt's own dialogs (file dialog labels and buttons, the file list's columns,
// message box buttons) in Japanese while on, as Qt has them otherwise. Needs no translation
// files.
void use_japanese_qt_texts(bool on);

// Test hooks; pass an empty function to go back to the real dialogs.
void set_message_answerer(message_answerer answerer);
void set_file_answerer(file_answerer answerer);
void set_dialog_answerer(dialog_answerer answerer);

}  // namespace dialogs
