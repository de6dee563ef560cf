/*
 * Shows a Qt help collection with its contents and index beside a text browser. A choice in the
 * contents or the index sets the browser's source, and the browser fetches qthelp addresses from
 * the help engine by way of loadResource. The contents list is filled asynchronously, so the first
 * page opens only when it is ready.
 */
#include "gui/help_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHelpContentWidget>
#include <QHelpEngine>
#include <QHelpIndexWidget>
#include <QHelpLink>
#include <QSplitter>
#include <QTabWidget>

help_browser::help_browser(QHelpEngine* e, QWidget* parent) : QTextBrowser(parent), engine(e) {}

QVariant help_browser::loadResource(int type, const QUrl& name)
{
    if (name.scheme() == QLatin1String("qthelp")) return QVariant(engine->fileData(name));
    return QTextBrowser::loadResource(type, name);
}

help_window::help_window(const QString& collection_file, const QString& title, QWidget* parent, bool japanese)
    : QWidget(parent)
{
    setWindowTitle(title);
    // Closing only hides the window, so it can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QHBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    engine = new QHelpEngine(collection_file, this);
    page = new help_browser(engine, splitter);
    page->setObjectName("help_page");
    // The file is tested first because the help engine creates a collection that does not exist; a
    // mistyped path would then leave a new empty file behind.
    valid = QFileInfo(collection_file).isFile() && engine->setupData() && !engine->registeredDocumentations().isEmpty();

    auto* tabs = new QTabWidget(splitter);
    tabs->setObjectName("help_tabs");
    tabs->addTab(engine->contentWidget(), japanese ? QString::fromUtf8("目次") : tr("Contents"));
    tabs->addTab(engine->indexWidget(), japanese ? QString::fromUtf8("索引") : tr("Index"));
    // The page entered the splitter first, so the tabs are put in at index 0 to stand on its left.
    splitter->insertWidget(0, tabs);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);

    connect(engine->contentWidget(), &QHelpContentWidget::linkActivated, page,
            [this](const QUrl& url) { page->setSource(url); });
    // One click on a contents entry opens its page, as in a browser's side bar.
    connect(engine->contentWidget(), &QAbstractItemView::clicked, page, [this](const QModelIndex& index) {
        if (QHelpContentItem* item = engine->contentModel()->contentItemAt(index)) page->setSource(item->url());
    });
    connect(engine->indexWidget(), &QHelpIndexWidget::documentActivated, page,
            [this](const QHelpLink& link, const QString&) { page->setSource(link.url); });

    if (!valid) {
        page->setHtml(QString("<h3>%1</h3><p>%2</p>")
                          .arg(japanese ? QString::fromUtf8("ヘルプを開けませんでした。")
                                        : tr("The help collection could not be opened."),
                               collection_file.toHtmlEscaped()));
        return;
    }
    QHelpContentModel* model = engine->contentModel();
    auto open_first = [this, model] {
        if (QHelpContentItem* root = model->contentItemAt(model->index(0, 0))) page->setSource(root->url());
        engine->contentWidget()->expandToDepth(0);
    };
    connect(model, &QHelpContentModel::contentsCreated, this, open_first);
    // The contents may have been built before the connection above was made, and the signal would
    // then be missed; in that case the first page is opened here.
    if (!model->isCreatingContents() && model->rowCount() > 0) open_first();
}

help_window::~help_window() = default;
