/*
 * Puts message boxes, file dialogs and other modal dialogs behind free functions that first look
 * in a stored function slot. When the slot holds a function, the request goes to it and its answer
 * is returned; when it is empty, the real Qt dialog runs. The slots are shared by the whole
 * process, so an answerer stays in force until it is replaced. The suffix functions build on one
 * another and serve the save dialog, which renames the typed file when its type changes. A
 * table-driven translator supplies Japanese for Qt's own words.
 */
#include "gui/dialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <cstring>

namespace dialogs {
namespace {

// Qt's words that a user of the dialogs reads, by the translation context Qt looks them up in.
struct qt_word {
    const char* context;
    const char* source;
    const char* japanese;
};
const qt_word qt_words[] = {
    {"QFileDialog", "Look in:", "場所:"},
    {"QFileDialog", "File &name:", "ファイル名(&N):"},
    {"QFileDialog", "File name", "ファイル名"},
    {"QFileDialog", "Files of type:", "ファイルの種類:"},
    {"QFileDialog", "&Open", "開く(&O)"},
    {"QFileDialog", "&Save", "保存(&S)"},
    {"QFileDialog", "&Choose", "選択(&C)"},
    {"QFileDialog", "Open", "開く"},
    {"QFileDialog", "Save As", "名前を付けて保存"},
    {"QFileDialog", "Back", "戻る"},
    {"QFileDialog", "Go back", "戻る"},
    {"QFileDialog", "Forward", "進む"},
    {"QFileDialog", "Go forward", "進む"},
    {"QFileDialog", "Parent Directory", "親フォルダー"},
    {"QFileDialog", "Go to the parent directory", "親フォルダーへ"},
    {"QFileDialog", "Create New Folder", "新しいフォルダー"},
    {"QFileDialog", "Create a New Folder", "新しいフォルダーを作成"},
    {"QFileDialog", "List View", "一覧表示"},
    {"QFileDialog", "Change to list view mode", "一覧表示にする"},
    {"QFileDialog", "Detail View", "詳細表示"},
    {"QFileDialog", "Change to detail view mode", "詳細表示にする"},
    {"QFileDialog", "Sidebar", "サイドバー"},
    {"QFileDialog", "List of places and bookmarks", "場所とブックマーク"},
    {"QFileDialog", "Files", "ファイル"},
    {"QFileDialog", "%1 File", "%1 ファイル"},
    {"QFileDialog", "File", "ファイル"},
    {"QFileDialog", "Folder", "フォルダー"},
    {"QFileDialog", "Drive", "ドライブ"},
    {"QFileDialog", "Directory", "フォルダー"},
    {"QFileDialog", "Directory:", "フォルダー:"},
    {"QFileDialog", "New Folder", "新しいフォルダー"},
    {"QFileDialog", "&New Folder", "新しいフォルダー(&N)"},
    {"QFileDialog", "&Rename", "名前の変更(&R)"},
    {"QFileDialog", "&Delete", "削除(&D)"},
    {"QFileDialog", "Show &hidden files", "隠しファイルを表示(&H)"},
    {"QFileDialog", "All Files (*)", "すべてのファイル (*)"},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "%1 は既にあります。\n置き換えますか？"},
    {"QFileSystemModel", "Name", "名前"},
    {"QFileSystemModel", "Size", "サイズ"},
    {"QFileSystemModel", "Type", "種類"},
    {"QFileSystemModel", "Kind", "種類"},
    {"QFileSystemModel", "Date Modified", "更新日時"},
    {"QFileSystemModel", "My Computer", "コンピューター"},
    {"QFileSystemModel", "Computer", "コンピューター"},
    {"QPlatformTheme", "OK", "OK"},
    {"QPlatformTheme", "Save", "保存"},
    {"QPlatformTheme", "Open", "開く"},
    {"QPlatformTheme", "Cancel", "キャンセル"},
    {"QPlatformTheme", "Close", "閉じる"},
    {"QPlatformTheme", "&Yes", "はい(&Y)"},
    {"QPlatformTheme", "&No", "いいえ(&N)"},
    {"QPlatformTheme", "Apply", "適用"},
    {"QPlatformTheme", "Help", "ヘルプ"},
};

// Finds a text by a linear search of qt_words, so no file has to be loaded. A text counts as found
// only when both context and source match: "Open" stands in the table under two contexts.
class japanese_qt_texts : public QTranslator {
public:
    // The base class calls a translator without loaded data empty. The words here come from the
    // table, so the answer has to be false for Qt to treat it as a filled one.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (!context || !source) return QString();
        for (const auto& w : qt_words)
            if (std::strcmp(w.context, context) == 0 && std::strcmp(w.source, source) == 0)
                return QString::fromUtf8(w.japanese);
        // A null string tells Qt that this translator has no entry, so it goes on to the next
        // translator and at last to the source text.
        return QString();
    }
};

// A static inside a function is built on first use, so a setter may run before any dialog call.
// The reference gives setters and dialog functions the same slot.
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
    // Takes QMessageBox::Warning and also NoIcon, so a call without an icon still shows a warning
    // box.
    default: return QMessageBox::warning(parent, title, text, buttons, defaultButton);
    }
}

QMessageBox::StandardButton message_with_action(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                const QString& text, const QString& action)
{
    if (message_hook()) {
        // QMessageBox::Yes stands for the action button in the request, since an answerer can
        // return only a standard button.
        message_request request{icon, parent, title, text, QMessageBox::Ok | QMessageBox::Yes, QMessageBox::Ok};
        request.action = action;
        // Any answer but Yes becomes Ok, so callers see just the two results of the real box.
        return message_hook()(request) == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    QPushButton* act = box.addButton(action, QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    // The added button has no standard code, so the box's return value can't name it; the pointer
    // comparison does. Any other outcome gives Ok.
    return box.clickedButton() == act ? QMessageBox::Yes : QMessageBox::Ok;
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                             QString* selectedFilter, QFileDialog::Options options)
{
    if (file_hook()) {
        // The caller's filter is copied in and, below, copied back whatever the answerer returns,
        // so an empty list, a cancel, may still change it. A null selectedFilter is allowed and
        // becomes an empty string.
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
    // A dialog object is needed in place of Qt's static call, because filterSelected has to be
    // connected before the dialog runs.
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(options);
    if (selectedFilter && !selectedFilter->isEmpty()) dialog.selectNameFilter(*selectedFilter);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filter](const QString& chosen) {
        const QString typed = dialog.selectedFiles().value(0);
        if (typed.isEmpty() || QFileInfo(typed).fileName().isEmpty()) return;
        const QString renamed = name_for_filter(typed, chosen, filter);
        if (renamed == typed) return;
        // Qt's own dialog leaves a name field that has the focus alone in selectFile.
        if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(QFileInfo(renamed).fileName());
        else
            dialog.selectFile(renamed);
    });
    // On cancel the caller's selectedFilter keeps its value; it is written only once the dialog
    // was accepted.
    if (dialog.exec() != QDialog::Accepted) return QString();
    if (selectedFilter) *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

QStringList filter_suffixes(const QString& filter)
{
    QStringList suffixes;
    // Takes the letters and digits after "*."; "*" and "*.*" do not match and give no suffix.
    // Static, so the pattern is built once.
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
    return QString();
}

QString name_for_filter(const QString& name, const QString& filter, const QString& filters)
{
    const QStringList wanted = filter_suffixes(filter);
    if (wanted.isEmpty()) return name;
    const QFileInfo info(name);
    const QString suffix = info.suffix().toLower();
    // Any suffix of the filter will do, not just the first: with "TIFF (*.tif *.tiff)" the name
    // "a.tiff" stays.
    if (wanted.contains(suffix)) return name;
    // "photo.2024" has no suffix of an image format: it is extended, not cut.
    if (suffix.isEmpty() || filter_for_suffix(filters, suffix).isEmpty())
        return (name.endsWith('.') ? name : name + ".") + wanted.first();
    // Cuts just the suffix and keeps its dot: "shot.PNG" is 8 long, less 3 leaves "shot.", and
    // "tif" makes "shot.tif".
    return name.left(name.size() - info.suffix().size()) + wanted.first();
}

int exec(QDialog& dialog)
{
    if (dialog_hook()) return dialog_hook()(dialog);
    return dialog.exec();
}

void use_japanese_qt_texts(bool on)
{
    // Qt keeps only a pointer to an installed translator, so the object has to outlive the call;
    // hence static.
    static japanese_qt_texts translator;
    static bool installed = false;
    // Without an application object nothing is recorded, so a later call can still install. The
    // installed flag keeps a repeated call from adding or removing the translator twice.
    if (on == installed || !QCoreApplication::instance()) return;
    if (on)
        QCoreApplication::installTranslator(&translator);
    else
        QCoreApplication::removeTranslator(&translator);
    installed = on;
}

void set_message_answerer(message_answerer answerer) { message_hook() = std::move(answerer); }
void set_file_answerer(file_answerer answerer) { file_hook() = std::move(answerer); }
void set_dialog_answerer(dialog_answerer answerer) { dialog_hook() = std::move(answerer); }

}  // namespace dialogs
