/*
 * Gathers paths in a list widget, hands them to a child process through files in a temporary
 * folder, and turns the process's output and JSON report into a progress bar and a text summary. A
 * run goes from start() through read_output(), called as output arrives, to finished(), which
 * reads the report and unlocks the controls. The widgets themselves hold the inputs: files() reads
 * the paths back from the list, and start() reads folder, layout and format when it is called. The
 * stopped flag links Stop and closing to the wording finished() chooses, so it is set before the
 * process is told to end.
 */
#include "app/convert_dialog.h"

#include "support/settings_store.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// A name as the batch program's list takes it: in double quotes, a quote or a backslash in
// it escaped by a backslash.
QString quoted(const QString& path)
{
    // The path a\b"c comes out as "a\\b\"c". Line breaks pass through unescaped, so start()
    // refuses such paths before it writes the list.
    QString out = "\"";
    for (const QChar c : path) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

struct layout_choice {
    // The value given to --layout, kept as the combo box item's data; set_layout() looks it up, so
    // it must not be translated.
    const char* name;
    const char* id;  // its words in the catalogue
    const char* english;
};
// The order here is the order in the combo box, and the first entry is the one selected when the
// dialog opens.
const layout_choice layouts[] = {
    {"parallel", "Side by side, parallel", "Side by side, parallel"},
    {"cross", "Side by side, cross-eyed", "Side by side, cross-eyed"},
    {"half-parallel", "Side by side, half width", "Side by side, half width"},
    {"over-under", "Over and under", "Over and under"},
    {"mpo", "MPO", "MPO"},
    {"jps", "JPS, cross-eyed", "JPS, cross-eyed"},
    {"right", "Rectified right image", "Rectified right image"},
};

}  // namespace

// The settings are held by reference and read at each start(), so the store must outlive the
// dialog. In the body the parameter word hides the member and has been moved from, which is why
// the texts are fetched through this->word.
convert_dialog::convert_dialog(QWidget* parent, const settings_store& settings,
                               std::function<QString(const char*, const char*)> word, const QString& program)
    : QDialog(parent), settings(settings), word(std::move(word)), program(program)
{
    setObjectName("convert_dialog");
    setWindowTitle(this->word("Title", "Convert Stereo Files"));
    resize(640, 520);
    auto* top = new QVBoxLayout(this);
    top->addWidget(
        new QLabel(this->word("Files", "Stereo files (MPO, JPS, images of both views side by side):"), this));
    list = new QListWidget(this);
    list->setObjectName("convert_files");
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    top->addWidget(list, 2);
    auto* buttons = new QHBoxLayout;
    add_files_button = new QPushButton(this->word("AddFiles", "Add Files..."), this);
    add_folder_button = new QPushButton(this->word("AddFolder", "Add Folder..."), this);
    remove_button = new QPushButton(this->word("Remove", "Remove"), this);
    buttons->addWidget(add_files_button);
    buttons->addWidget(add_folder_button);
    buttons->addWidget(remove_button);
    buttons->addStretch();
    top->addLayout(buttons);

    auto* form = new QFormLayout;
    auto* out_row = new QHBoxLayout;
    folder = new QLineEdit(this);
    folder->setObjectName("convert_output");
    browse_button = new QPushButton(this->word("Browse", "Browse..."), this);
    out_row->addWidget(folder, 1);
    out_row->addWidget(browse_button);
    form->addRow(this->word("Output", "Output folder:"), out_row);
    layout = new QComboBox(this);
    layout->setObjectName("convert_layout");
    for (const auto& l : layouts) layout->addItem(this->word(l.id, l.english), QString::fromLatin1(l.name));
    form->addRow(this->word("Layout", "Write:"), layout);
    format = new QComboBox(this);
    format->setObjectName("convert_format");
    format->addItem("JPEG", "jpg");
    format->addItem("PNG", "png");
    format->addItem("TIFF", "tif");
    form->addRow(this->word("Format", "Image format (MPO and JPS are JPEG):"), format);
    top->addLayout(form);

    bar = new QProgressBar(this);
    bar->setObjectName("convert_progress");
    bar->setValue(0);
    top->addWidget(bar);
    report_view = new QPlainTextEdit(this);
    report_view->setObjectName("convert_summary");
    report_view->setReadOnly(true);
    top->addWidget(report_view, 1);
    auto* run_row = new QHBoxLayout;
    start_button = new QPushButton(this->word("Start", "Convert"), this);
    start_button->setObjectName("convert_start");
    stop_button = new QPushButton(this->word("Stop", "Stop"), this);
    stop_button->setObjectName("convert_stop");
    auto* close_button = new QPushButton(this->word("Close", "Close"), this);
    run_row->addStretch();
    run_row->addWidget(start_button);
    run_row->addWidget(stop_button);
    run_row->addWidget(close_button);
    top->addLayout(run_row);
    // Needs every widget above to exist, since it dereferences them. It also sets the first state
    // of the format box, because the layout's change signal is connected only later.
    set_running(false);

    connect(add_files_button, &QPushButton::clicked, this, [this] {
        add_files(QFileDialog::getOpenFileNames(this, this->word("AddFiles", "Add Files..."), QString(),
                                                this->word("Stereo files", "Stereo files") +
                                                    " (*.mpo *.jps *.MPO *.JPS);;" + this->word("Images", "Images") +
                                                    " (*.jpg *.jpeg *.png *.tif *.tiff *.bmp *.webp *.mpo *.jps)"));
    });
    connect(add_folder_button, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(this, this->word("AddFolder", "Add Folder..."));
        if (!chosen.isEmpty()) add_folder(chosen);
    });
    // Deleting a list item also takes it out of its list widget; selectedItems() returns a
    // separate list of pointers, so deleting while going through it is sound.
    connect(remove_button, &QPushButton::clicked, this, [this] { qDeleteAll(list->selectedItems()); });
    connect(browse_button, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, this->word("Output", "Output folder:"), folder->text());
        if (!chosen.isEmpty()) folder->setText(chosen);
    });
    connect(start_button, &QPushButton::clicked, this, [this] { start(); });
    connect(stop_button, &QPushButton::clicked, this, [this] {
        if (!running()) return;
        // Set before the process is told to end, so that finished() reports a stop and not a
        // failure. terminate() returns at once; the controls stay locked until the process has
        // really ended and finished() runs.
        stopped = true;
        process->terminate();
    });
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
    connect(layout, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        const QString name = layout->currentData().toString();
        format->setEnabled(name != "mpo" && name != "jps");
    });
}

convert_dialog::~convert_dialog()
{
    // The process is a child object, destroyed only after this class's members are gone. Ending it
    // here lets finished() run while the members it uses still exist, and ends the program before
    // its temporary folder is removed.
    if (running()) {
        process->kill();
        process->waitForFinished(5000);
    }
}

void convert_dialog::add_files(const QStringList& paths)
{
    const QStringList have = files();
    for (const QString& path : paths) {
        // Duplicates are found by comparing absolute paths as text, so a relative and an absolute
        // name of one file match, while a symbolic link to it counts as another file.
        const QString whole = QFileInfo(path).absoluteFilePath();
        if (!whole.isEmpty() && !have.contains(whole)) list->addItem(whole);
    }
}

void convert_dialog::add_folder(const QString& path)
{
    QStringList found;
    // Only readable files directly in the folder are taken, sorted by name; subfolders are not
    // searched.
    for (const QFileInfo& f :
         QDir(path).entryInfoList({"*.mpo", "*.jps", "*.MPO", "*.JPS"}, QDir::Files | QDir::Readable, QDir::Name))
        found << f.absoluteFilePath();
    add_files(found);
}

QStringList convert_dialog::files() const
{
    // The items' texts are the only store of the paths, so an item must show its full path
    // unaltered.
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

void convert_dialog::set_output_folder(const QString& path)
{
    folder->setText(path);
}

void convert_dialog::set_layout(const QString& name)
{
    // An unknown name gives -1 and leaves the present choice as it was.
    const int index = layout->findData(name);
    if (index >= 0) layout->setCurrentIndex(index);
}

bool convert_dialog::running() const
{
    // The process object is null before the first start and stays after a run until the next
    // start() replaces it, so both pointer and state are checked. A process still starting counts
    // as running.
    return process && process->state() != QProcess::NotRunning;
}

QString convert_dialog::summary() const
{
    return report_view->toPlainText();
}

void convert_dialog::set_running(bool on)
{
    // Locking the inputs also keeps the folder shown the same as the one the run was started with,
    // which finished() names in its summary.
    for (QWidget* w : std::initializer_list<QWidget*>{list, folder, layout, add_files_button, add_folder_button,
                                                      remove_button, browse_button, start_button})
        w->setEnabled(!on);
    // Kept out of the loop because unlocking alone is not enough: with mpo or jps chosen the
    // format box stays disabled even when nothing runs.
    format->setEnabled(!on && layout->currentData().toString() != "mpo" && layout->currentData().toString() != "jps");
    stop_button->setEnabled(on);
}

// Checks everything before it launches anything. Each refusal puts its reason in the summary,
// except a call during a run, which returns false and leaves the running text alone.
bool convert_dialog::start()
{
    if (running()) return false;
    const QStringList paths = files();
    const QString out = folder->text().trimmed();
    const auto refuse = [this](const QString& text) {
        report_view->setPlainText(text);
        return false;
    };
    if (paths.isEmpty()) return refuse(word("NoFiles", "Add the stereo files to convert first."));
    const QFileInfo out_info(out);
    if (out.isEmpty() || !out_info.isDir() || !out_info.isWritable())
        return refuse(word("NoFolder", "Choose an output folder that exists and can be written."));
    for (const QString& path : paths)
        if (path.contains('\n') || path.contains('\r'))
            return refuse(
                word("BadName", "A file name holds a line break, which the list of files cannot hold: %1").arg(path));
    // Replacing the pointer removes the previous run's folder. The new one has to last beyond this
    // method, since the program reads its inputs there and finished() reads the report from it.
    work = std::make_unique<QTemporaryDir>();
    if (!work->isValid()) return refuse(word("NoWork", "No temporary folder could be made for the conversion."));
    // The list of files, and the window's settings for the batch program.
    QFile list_file(work->filePath("files.txt"));
    QFile settings_file(work->filePath("settings.ini"));
    if (!list_file.open(QIODevice::WriteOnly) || !settings_file.open(QIODevice::WriteOnly))
        return refuse(word("NoWork", "No temporary folder could be made for the conversion."));
    for (const QString& path : paths) list_file.write((quoted(path) + "\n").toUtf8());
    // Closing flushes the buffered text to disk; the program could otherwise read a list that is
    // cut short.
    list_file.close();
    for (int i = 0; i < settings.count(); ++i) {
        const setting_item& item = settings.item(i);
        if (item.type == setting_item::None) continue;
        // One name="value" line for each item, with the same escaping as the paths.
        settings_file.write((item.name + "=" + quoted(item.as_text()) + "\n").toUtf8());
    }
    settings_file.close();

    QStringList arguments = {"--pairs",    work->filePath("files.txt"),      "--out",    out,
                             "--layout",   layout->currentData().toString(), "--report", work->filePath("report.json"),
                             "--settings", work->filePath("settings.ini")};
    const QString chosen_layout = layout->currentData().toString();
    if (chosen_layout != "mpo" && chosen_layout != "jps") arguments << "--format" << format->currentData().toString();
    total = paths.size();
    stopped = false;
    // The last run may have left an unfinished line here, which would be joined to the first line
    // of this one.
    pending.clear();
    // The total is at least 1 here because an empty list was refused; a range of 0 to 0 would show
    // a busy bar instead of progress.
    bar->setRange(0, total);
    bar->setValue(0);
    report_view->setPlainText(word("Running", "Converting %1 files...").arg(total));
    delete process;
    process = new QProcess(this);
    // Error output joins standard output, so read_output() sees both in one stream.
    process->setProcessChannelMode(QProcess::MergedChannels);
    connect(process, &QProcess::readyRead, this, &convert_dialog::read_output);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this](int code, QProcess::ExitStatus) { finished(code); });
    set_running(true);
    // The arguments go to the program as they are: no shell reads them.
    process->start(program, arguments);
    // A program that fails to start emits no finished signal, so the controls have to be unlocked
    // here. The wait blocks the window for up to ten seconds.
    if (!process->waitForStarted(10000)) {
        set_running(false);
        return refuse(word("NoProgram", "The batch program could not be started: %1").arg(program));
    }
    return true;
}

void convert_dialog::read_output()
{
    pending += process->readAll();
    int end = 0;
    // Output arrives in arbitrary pieces, so only whole lines are taken. After "[1/3] a", a line
    // break and "[2/", the bar goes to 1 and "[2/" waits for the rest. Decoding whole lines also
    // keeps a UTF-8 character from being cut in two.
    while ((end = pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending.left(end));
        pending.remove(0, end + 1);
        // Each pair's line starts "[i/n]".
        const QRegularExpressionMatch m = QRegularExpression("^\\[(\\d+)/(\\d+)\\]").match(line);
        // The bar never moves back: if "[3/10]" comes before "[2/10]", it stays at 3.
        if (m.hasMatch()) bar->setValue(std::max(bar->value(), m.captured(1).toInt()));
    }
}

void convert_dialog::finished(int code)
{
    // Takes in what the process wrote just before it ended, so the bar and the leftover text are
    // up to date before they are used below.
    read_output();
    set_running(false);
    QStringList lines;
    QFile report(work ? work->filePath("report.json") : QString());
    int done = 0;
    QStringList failed, warned;
    if (report.open(QIODevice::ReadOnly)) {
        // A report that is not valid JSON, or has no pairs, gives an empty array, so the counts
        // stay at zero.
        const QJsonArray pairs = QJsonDocument::fromJson(report.readAll()).object()["pairs"].toArray();
        for (const QJsonValue& v : pairs) {
            const QJsonObject pair = v.toObject();
            const QString name = QFileInfo(pair["left"].toString()).fileName();
            if (pair["ok"].toBool()) {
                ++done;
            } else if (pair["error_code"].toString() == QLatin1String("doubtful")) {
                // Written, but resting on too little: converted, and said so.
                ++done;
                // Line breaks become spaces so that each entry keeps to one line of the summary.
                warned << name + ": " + pair["error"].toString().replace('\n', ' ');
            } else {
                failed << name + ": " + pair["error"].toString().replace('\n', ' ');
            }
            // Looked at whatever the outcome, so one pair can add two lines: a doubtful one with a
            // warning is listed twice under the warnings, a failed one under both headings.
            if (pair.contains("warning")) warned << name + ": " + pair["warning"].toString();
        }
    }
    if (stopped)
        lines << word("Stopped", "Stopped: nothing more is converted, and no file is left half written.");
    else if (code != 0 && failed.isEmpty() && done == 0)
        lines << word("Failed", "The conversion did not run: %1").arg(QString::fromUtf8(pending).trimmed());
    // The total comes from start(), not from the report: five files with one good, one doubtful
    // and three failed pairs give 2 of 5. The folder is filled in last, so a "%1" in its name is
    // not taken for a placeholder.
    lines << word("Done", "%1 of %2 files converted into %3.").arg(done).arg(total).arg(folder->text());
    if (!failed.isEmpty()) {
        lines << word("FailedList", "%1 could not be converted:").arg(failed.size());
        lines << failed;
    }
    if (!warned.isEmpty()) {
        lines << word("WarnedList", "Written, with a warning:");
        lines << warned;
    }
    // A stopped run keeps the bar where it was; otherwise it is filled, as failed files have been
    // dealt with too.
    bar->setValue(stopped ? bar->value() : total);
    report_view->setPlainText(lines.join("\n"));
}

void convert_dialog::closeEvent(QCloseEvent* event)
{
    // The wait holds the window for up to ten seconds, and finished() runs within it if the
    // process ends in time. The close is accepted either way; a process still alive after that is
    // killed by the destructor.
    if (running()) {
        stopped = true;
        process->terminate();
        process->waitForFinished(10000);
    }
    event->accept();
}
