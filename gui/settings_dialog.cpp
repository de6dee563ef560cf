/*
 * Builds and runs two modal dialogs, one that edits the settings and one that shows version
 * details. For the settings, each store item with an editable type becomes a widget plus a reader
 * function, and the readers are kept beside the item's store index. Nothing is written while the
 * dialog is open; on acceptance the readers run and their values go back into the store. The
 * readers hold plain pointers to the widgets, so they work only while the dialog object exists.
 * The version dialog only reads its inputs and composes one rich-text label.
 */
#include "gui/settings_dialog.h"

#include "gui/dialogs.h"
#include "support/settings_store.h"
#include "support/version_record.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>
#include <opencv2/core/version.hpp>

namespace {

// key is compared with an item's group and is never shown; en and jp are the tab titles, with jp
// held as UTF-8.
struct group_title {
    const char* key;
    const char* en;
    const char* jp;
};

// The order here is the order of the tabs. A group without an entry has no tab of its own, and its
// items land on the fallback page.
const group_title group_titles[] = {
    {"Display", "Display", "表示"},         {"Measuring", "Control Points", "基準点"},
    {"Matching", "Matching", "マッチング"}, {"Rectification", "Rectification", "ステレオ修正"},
    {"Marks", "Marks", "マーク"},           {"Files", "Files", "ファイル"},
    {"Stereo", "Stereo", "ステレオ"},
};

QString choice_text(const QString& english, bool jp)
{
    return choice_words(english, jp ? setting::language_japanese : setting::language_english);
}

// The text colour follows the lightness (0 to 255) so that the colour name stays readable: white
// at 255 gets black text, black at 0 gets white.
void paint_swatch(QPushButton* button, const QColor& c)
{
    button->setText(c.name());
    button->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; }")
                              .arg(c.name(), c.lightness() > 128 ? "black" : "white"));
}

// One editor per item; returns a function that reads the edited value back.
std::function<QVariant()> make_editor(const setting_item& item, QWidget* parent, QWidget** editor_out, bool jp)
{
    switch (item.type) {
        case setting_item::Integer:
            if (!item.choices.isEmpty()) {
                auto* box = new QComboBox(parent);
                // Words only; the codes stay behind the entries.
                for (const auto& c : item.choices) box->addItem(choice_text(c.second, jp), c.first);
                // The entry is looked up by its stored code, not by position, so the choices may
                // be listed in any order.
                box->setCurrentIndex(box->findData(item.as_int()));
                *editor_out = box;
                return [box] { return box->currentData(); };
            } else {
                auto* spin = new QSpinBox(parent);
                // The range must come before the value: a spin box clamps to its current range,
                // which is 0 to 99 by default, so a value of 500 set first would become 99.
                spin->setRange(int(item.minimum), int(item.maximum));
                spin->setValue(item.as_int());
                *editor_out = spin;
                return [spin] { return QVariant(spin->value()); };
            }
        case setting_item::Double: {
            auto* spin = new QDoubleSpinBox(parent);
            // Decimals come first because the box rounds both range and value to them; at the
            // default of two, 0.004 would turn into 0.
            spin->setDecimals(item.decimals);
            spin->setRange(item.minimum, item.maximum);
            // A span of 0 to 100 steps by 1, a span of 0 to 1 by 0.01; a span of exactly 10 still
            // takes the fine step.
            spin->setSingleStep(item.maximum - item.minimum > 10 ? 1.0 : 0.01);
            spin->setValue(item.as_double());
            *editor_out = spin;
            return [spin] { return QVariant(spin->value()); };
        }
        case setting_item::Bool: {
            auto* check = new QCheckBox(parent);
            check->setChecked(item.as_bool());
            *editor_out = check;
            return [check] { return QVariant(check->isChecked()); };
        }
        case setting_item::Color: {
            auto* button = new QPushButton(parent);
            // The property is the edited value itself: the click handler replaces it and the
            // reader returns it. The button's text and style only mirror it, so both must be
            // updated together.
            button->setProperty("colour", item.as_color());
            paint_swatch(button, item.as_color());
            QObject::connect(button, &QPushButton::clicked, button, [button] {
                QColorDialog picker(button->property("colour").value<QColor>(), button);
                // Cancelling the picker leaves property and swatch as they were.
                if (dialogs::exec(picker) == QDialog::Accepted && picker.selectedColor().isValid()) {
                    button->setProperty("colour", picker.selectedColor());
                    paint_swatch(button, picker.selectedColor());
                }
            });
            *editor_out = button;
            return [button] { return button->property("colour"); };
        }
        case setting_item::String: {
            auto* line = new QLineEdit(item.as_string(), parent);
            *editor_out = line;
            return [line] { return QVariant(line->text()); };
        }
        case setting_item::None:
            break;
    }
    *editor_out = nullptr;
    // An empty function must not be called; the caller recognises this case by the null editor and
    // skips the item.
    return {};
}

}  // namespace

bool show_settings_dialog(const QString& company, const QString& application, settings_store* store, int pages)
{
    Q_UNUSED(pages);
    // False also stands for a cancelled dialog, so callers can't tell the two apart.
    if (!store) return false;
    // Read once before any widget is made: a language changed in this dialog shows only the next
    // time it is opened.
    const int language = store->item(setting::language).as_int();
    const bool jp = language == setting::language_japanese;

    QDialog dialog;
    dialog.setObjectName("options_dialog");
    dialog.setWindowTitle(QString("%1 - %2").arg(application, jp ? QString::fromUtf8("オプション") : "Options"));
    Q_UNUSED(company);
    auto* layout = new QVBoxLayout(&dialog);
    auto* tabs = new QTabWidget(&dialog);
    // Every tab in view: the dialog is as wide as its tab titles need, no scroll arrows.
    tabs->setUsesScrollButtons(false);
    tabs->setObjectName("option_tabs");
    layout->addWidget(tabs);

    // Sorted by key, not by tab order. That makes forms.first() the "Display" page, and a new key
    // sorting before it would change the fallback.
    QMap<QString, QFormLayout*> forms;
    for (const auto& g : group_titles) {
        auto* page = new QWidget(tabs);
        auto* form = new QFormLayout(page);
        forms[g.key] = form;
        tabs->addTab(page, jp ? QString::fromUtf8(g.jp) : QString::fromLatin1(g.en));
    }
    QVector<std::pair<int, std::function<QVariant()>>> readers;
    for (int i = 0; i < store->count(); ++i) {
        const setting_item& item = store->item(i);
        if (item.type == setting_item::None) continue;
        QWidget* editor = nullptr;
        // The dialog is only the first parent; addRow moves the editor onto the page that holds
        // the form.
        auto reader = make_editor(item, &dialog, &editor, jp);
        if (!editor) continue;
        editor->setObjectName(item.name);
        QFormLayout* form = forms.value(item.group, forms.first());
        form->addRow(item.label(language), editor);
        // The store index travels with the reader because skipped items leave gaps: if item 1 of 0
        // to 2 has type None, the list holds 0 and 2.
        readers.push_back({i, reader});
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    if (jp) buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("キャンセル"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (dialogs::exec(dialog) != QDialog::Accepted) return false;
    // Writes back every edited item, changed or not, so true means accepted rather than modified.
    for (const auto& r : readers) store->item(r.first).setValue(r.second());
    return true;
}

void show_about_dialog(const version_record* version, const settings_store* store)
{
    if (!version) return;
    // Without a store the text falls back to English.
    const bool jp = store && store->item(setting::language).as_int() == setting::language_japanese;
    QDialog dialog;
    dialog.setObjectName("about_dialog");
    dialog.setWindowTitle((jp ? QString::fromUtf8("%1について") : QString("About %1")).arg(version->application));
    auto* layout = new QVBoxLayout(&dialog);
    auto* icon = new QLabel(&dialog);
    icon->setPixmap(QPixmap(":/images/rectify1.png").scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    // The first arg call fills %1 to %3 in one pass; each later call fills the lowest number left,
    // so year, month, day and company must keep this order. Month and day are padded to two
    // digits, giving 2024-03-07.
    QString html =
        QString(jp ? QString::fromUtf8("<h2>%1</h2><p>%2</p><p>バージョン %3 (%4-%5-%6)</p><p>%7</p>")
                   : QString("<h2>%1</h2><p>%2</p><p>Version %3 (%4-%5-%6)</p><p>%7</p>"))
            .arg(version->product.isEmpty() ? version->application : version->product,
                 (jp ? version->jp_description : version->en_description).toHtmlEscaped(), version->version_string())
            .arg(version->year)
            .arg(version->month, 2, 10, QChar('0'))
            .arg(version->day, 2, 10, QChar('0'))
            .arg(QString("&copy; %1").arg(version->company));
    // Addresses under the reserved example domains are stand-ins, never a place to write to.
    const auto real = [](const QString& address) {
        // The pattern needs .example at the end or directly before a slash, so a name that merely
        // begins with "example" is kept.
        return !address.isEmpty() && !QRegularExpression("\\.example(/|$)").match(address).hasMatch();
    };
    for (const QString& address : {version->website, version->contact, version->devblog})
        if (real(address)) html += QString("<p>%1</p>").arg(address.toHtmlEscaped());
    // qVersion() reports the Qt library loaded at run time, CV_VERSION the OpenCV headers used at
    // compile time.
    html += QString("<p><small>Qt %1, OpenCV %2</small></p>").arg(qVersion(), CV_VERSION);
    auto* text = new QLabel(html, &dialog);
    text->setObjectName("about_text");
    text->setTextFormat(Qt::RichText);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialogs::exec(dialog);
}
