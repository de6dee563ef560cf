#pragma once
// Converts a folder or a list of stereo files (MPO, JPS, images of both views side by side) in
// one go: each is rectified and written in the layout chosen, by the batch program's engine in
// a process of its own (the window's settings, the window free meanwhile), with progress, Stop,
// and a summary of what was converted and what failed, and why.
#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProcess;
class QProgressBar;
class QPushButton;
class QTemporaryDir;
class settings_store;

class convert_dialog : public QDialog {
    Q_OBJECT
public:
    // word(id, english): the dialog's texts in the user's language. program: the batch
    // program's path.
    convert_dialog(QWidget* parent, const settings_store& settings,
                   std::function<QString(const char*, const char*)> word, const QString& program);
    ~convert_dialog() override;

    // The files converted, in order (duplicates left out); a folder adds its MPO and JPS files.
    void add_files(const QStringList& paths);
    void add_folder(const QString& folder);
    QStringList files() const;
    void set_output_folder(const QString& folder);
    // "parallel", "cross", "half-parallel", "over-under", "mpo", "jps" or "right".
    void set_layout(const QString& layout);
    // Starts the conversion; false (the summary says why) with no files, no usable output
    // folder, or a file name the list cannot hold.
    bool start();
    bool running() const;
    // What the last conversion came to, as the dialog shows it.
    QString summary() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void read_output();
    void finished(int code);
    void set_running(bool on);

    const settings_store& settings;
    std::function<QString(const char*, const char*)> word;
    QString program;
    QListWidget* list = nullptr;
    QLineEdit* folder = nullptr;
    QComboBox* layout = nullptr;
    QComboBox* format = nullptr;
    QPushButton *add_files_button = nullptr, *add_folder_button = nullptr, *remove_button = nullptr,
                *browse_button = nullptr, *start_button = nullptr, *stop_button = nullptr;
    QProgressBar* bar = nullptr;
    QPlainTextEdit* report_view = nullptr;
    QProcess* process = nullptr;
    std::unique_ptr<QTemporaryDir> work;
    QByteArray pending;  // output not yet ended by a new line
    int total = 0;
    bool stopped = false;
};
