/*
 * Builds a page of clickable labels in a grid and keeps its list of recent projects current. The
 * constructor lays out the groups once; AddLink gives each label an index into clicks_, and
 * eventFilter turns a mouse release on a label into a call of the handler at that index. Project
 * links go through RunCommand to the window's actions, reference links through OpenUrl, and README
 * sections are written out as HTML before they are opened. Showing the page rereads the history,
 * and a resize decides whether the recent list has room. The callbacks may be unset; the code
 * tests each before use.
 */
#include "Orvel.Editors.WelcomeBrowser.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cctype>
#include <filesystem>

#include <QFile>
#include <QTextDocument>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.IDE.Actions.h"

namespace orvel {

// The first name goes in before the loop tests anything, so even a count of 0 gives one link. With
// count 2 and a history of A, B, C where only C exists, the answer is A, C.
std::vector<std::string> RecentProjectLinks(const std::vector<std::string>& history, int count,
                                            const std::function<bool(const std::string&)>& exists) {
    std::vector<std::string> links;
    if (history.empty()) return links;
    links.push_back(history.front());
    for (size_t i = 1; i < history.size() && static_cast<int>(links.size()) < count; ++i)
        if (exists(history[i])) links.push_back(history[i]);
    return links;
}

// Reads the README from the program's Qt resources. If it cannot be opened the answer is empty,
// and the constructor then leaves out the whole group.
std::vector<TReadmeSection> ReadmeSections() {
    QFile file(":/docs/README.md");
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Section 0 exists from the start to take the text before the first "## " line.
    std::vector<TReadmeSection> sections(1);
    for (const QString& line : lines) {
        // The space in the prefix matters: a "### " line does not split and stays in the running
        // section. A "# " line gives the title only in section 0 and only while that has none.
        if (line.startsWith("## ")) sections.push_back({line.mid(3).trimmed().toStdString(), {}});
        else if (line.startsWith("# ") && sections.size() == 1 && sections[0].Heading.empty())
            sections[0].Heading = line.mid(2).trimmed().toStdString();
        sections.back().Markdown += line.toStdString() + "\n";
    }
    return sections;
}

// The file name is the heading with each byte that is not a letter or digit turned into '-':
// "Getting started" gives Getting-started.html. Headings that differ only in such bytes share one
// file.
std::string WriteReadmePage(const TReadmeSection& section) {
    QTextDocument document;
    document.setMarkdown(QString::fromStdString(section.Markdown));
    document.setMetaInformation(QTextDocument::DocumentTitle, QString::fromStdString(section.Heading));
    std::string name;
    for (char c : section.Heading) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    const std::string file = (std::filesystem::path(TGlobalFiles::GetDataFolder()) / "Help" / (name + ".html")).string();
    // Makes the Help folder on first use; an existing one is no error. A failure throws, so the
    // caller gets no file name then.
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    SaveTextFile(file, document.toHtml().toStdString());
    return file;
}

namespace {

// Reference pages; the product's own site, documentation and support mail
// are settings of the build, and their links are left out without one.
struct TLinkSpec {
    const char* caption;
    const char* url; // null: a project command
};

#ifndef ORVEL_WEBSITE_URL
#define ORVEL_WEBSITE_URL ""
#endif
#ifndef ORVEL_DOCUMENTATION_URL
#define ORVEL_DOCUMENTATION_URL ""
#endif
#ifndef ORVEL_SUPPORT_MAIL
#define ORVEL_SUPPORT_MAIL ""
#endif

// Static because groups() keeps the c_str() pointer for as long as the program runs; a temporary
// string would leave it dangling.
const std::string& supportMail() {
    // An unset address must not become a bare "mailto:", which the constructor would take for a
    // usable link.
    static const std::string mail = *ORVEL_SUPPORT_MAIL ? std::string("mailto:") + ORVEL_SUPPORT_MAIL : std::string();
    return mail;
}

// The order here is the order of placement on the page. The constructor knows "Getting started" by
// its title and fills it from the README, so a new title must be changed in both places or the
// group, having no links here, disappears.
const std::vector<std::pair<const char*, std::vector<TLinkSpec>>>& groups() {
    static const std::vector<std::pair<const char*, std::vector<TLinkSpec>>> g = {
        {"Deployment",
         {{"PhoneGap build services", "https://build.phonegap.com/"},
          {"PhoneGap deployment link", "https://docs.phonegap.com/"},
          {"node-webkit", "https://nwjs.io/"},
          {"TestDroid (automated tests)", "https://nwjs.io/"}}},
        {"Community",
         {{"Connect to our website", ORVEL_WEBSITE_URL},
          {"Read online documentation", ORVEL_DOCUMENTATION_URL},
          {"Send us an e-mail", supportMail().c_str()}}},
        {"Getting started", {}}, // the README's sections
        {"HTML5 resources",
         {{"Introduction to HTML5", "https://developer.mozilla.org/docs/Web/HTML"},
          {"Webkit DOM reference", "https://webkit.org/"},
          {"MDN JavaScript Reference", "https://developer.mozilla.org/docs/Web/JavaScript/Reference"},
          {"Safari developer library", "https://developer.apple.com/safari/"},
          {"Safari visual effects guide", "https://developer.apple.com/safari/"},
          {"Safari CSS reference guide", "https://developer.apple.com/safari/"},
          {"HTML Living Standard", "https://html.spec.whatwg.org/"}}},
    };
    return g;
}

QLabel* heading(const char* text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    QFont f("Segoe UI");
    f.setPixelSize(24);
    title->setFont(f);
    title->setStyleSheet("border-bottom: 1px solid #c0c0c0;");
    return title;
}

// setStyleSheet replaces the whole sheet, so both variants have to repeat the underline.
void setLinkColour(QLabel* label, bool hover) {
    label->setStyleSheet(hover ? "color: palette(highlight); text-decoration: underline;"
                               : "color: blue; text-decoration: underline;");
}

} // namespace

TfrmBrowser::TfrmBrowser(QWidget* parent) : QScrollArea(parent) {
    // Links read OpenUrl at the click, so an owner that replaces it later reaches the existing
    // links too.
    OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    // Made without a parent; setWidget below hands it to the scroll area, which owns it from then
    // on.
    page_ = new QWidget;
    page_->setAutoFillBackground(true);
    QPalette palette = page_->palette();
    palette.setColor(QPalette::Window, Qt::white);
    page_->setPalette(palette);
    auto* layout = new QVBoxLayout(page_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QLabel(QString::fromUtf8("  Orvel\u00ae"), page_);
    header->setFixedHeight(69);
    header->setStyleSheet("background: black; color: white; font-size: 32px;");
    header->setMinimumWidth(665);
    layout->addWidget(header);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(24, 12, 24, 12);
    grid->setHorizontalSpacing(32);
    layout->addLayout(grid, 1);
    // Makes only the box and its heading; the caller adds the links and must put the box into the
    // grid.
    auto group = [this](const char* title) {
        auto* box = new QWidget(page_);
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 12);
        boxLayout->addWidget(heading(title, box));
        return std::pair{box, boxLayout};
    };

    // The project commands and, right below them, the recent projects: the
    // first things a user looks for, in sight on any usual screen.
    auto [project, projectLayout] = group("Project");
    projectLayout->addWidget(AddLink(project, "Start a new project",
                                     [this] { RunCommand("ActionFileNewProject", "Start a new project"); }));
    projectLayout->addWidget(AddLink(project, "Open existing project",
                                     [this] { RunCommand("ActionFileOpenProject", "Open existing project"); }));
    notice_ = new QLabel(project);
    notice_->setWordWrap(true);
    notice_->setStyleSheet("color: #8b0000;");
    notice_->hide();
    projectLayout->addWidget(notice_);
    grid->addWidget(project, 0, 0, Qt::AlignTop);
    recentPanel_ = new QWidget(page_);
    auto* recentLayout = new QVBoxLayout(recentPanel_);
    recentLayout->setContentsMargins(0, 0, 0, 12);
    recentLayout->addWidget(heading("Recent Projects", recentPanel_));
    // The stretch must stay the last item, as RefreshRecentProjects inserts its labels just before
    // it.
    recentLayout->addStretch(1);
    grid->addWidget(recentPanel_, 1, 0, 2, 1);

    // The other groups two by two beside them.
    int placed = 0;
    // Fills columns 1 and 2 row by row: box 0 goes to (0, 1), box 1 to (0, 2), box 2 to (1, 1).
    // Skipped groups are not counted, so they leave no gap.
    auto place = [&placed, grid](QWidget* box) {
        grid->addWidget(box, placed / 2, 1 + placed % 2, Qt::AlignTop);
        ++placed;
    };
    for (const auto& [title, links] : groups()) {
        if (std::string_view(title) == "Getting started") {
            // The README's own sections, written out as local pages.
            const std::vector<TReadmeSection> sections = ReadmeSections();
            if (sections.empty()) continue;
            auto [box, boxLayout] = group(title);
            for (size_t i = 0; i < sections.size(); ++i) {
                // A copy, because the list of sections is gone when the click comes. The page is
                // written at the click and not while the links are built.
                const TReadmeSection section = sections[i];
                const QString caption =
                    i == 0 ? QString("Introduction to Orvel") : QString::fromStdString(section.Heading);
                boxLayout->addWidget(AddLink(box, caption, [this, section] {
                    if (OpenUrl) OpenUrl(QUrl::fromLocalFile(QString::fromStdString(WriteReadmePage(section))));
                }));
            }
            place(box);
            continue;
        }
        // An empty address drops its link, and a group left without links is dropped as well. The
        // test reads the first character, so url must not be null.
        std::vector<TLinkSpec> shown;
        for (const TLinkSpec& link : links)
            if (*link.url) shown.push_back(link);
        if (shown.empty()) continue;
        auto [box, boxLayout] = group(title);
        for (const TLinkSpec& link : shown) {
            QUrl url(QString::fromUtf8(link.url));
            // Failures of the system handler are swallowed.
            boxLayout->addWidget(AddLink(box, link.caption, [this, url] {
                if (OpenUrl) OpenUrl(url);
            }));
        }
        place(box);
    }
    // With the four groups above, row 2 and column 3 hold no group box. They take the spare space
    // and keep the boxes together at the top left.
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(3, 1);
    setWidget(page_);
    setWidgetResizable(true);
    // Starts hidden, so the history is first read when the page is shown, after the owner had time
    // to set the callbacks.
    hide();
}

void TfrmBrowser::RunCommand(const char* name, const QString& caption) {
    TCustomAction* command = FindCommand ? FindCommand(name) : nullptr;
    if (command) {
        // Comes first, so that the enabled state and the hint are read after the action had its
        // chance to refresh them.
        command->Update();
        if (command->Enabled()) {
            notice_->hide();
            command->Execute();
            return;
        }
    }
    // A command that cannot act says why, rather than doing nothing.
    const std::string hint = command ? command->Hint() : std::string();
    // A missing command, an empty hint and cUnavailableHint give the general sentence; any other
    // hint is shown as the reason.
    if (hint.empty() || hint == cUnavailableHint)
        notice_->setText(QString("\u201c%1\u201d is not available in this version.").arg(caption));
    else
        notice_->setText(QString("\u201c%1\u201d is not available: %2").arg(caption, QString::fromStdString(hint)));
    notice_->show();
}

// The linkIndex test passes over headings and the notice, so a heading with the same words is not
// answered. Of equal captions the first one found wins.
QLabel* TfrmBrowser::Link(const QString& caption) const {
    for (QLabel* label : page_->findChildren<QLabel*>())
        if (label->property("linkIndex").isValid() && label->text() == caption) return label;
    return nullptr;
}

QLabel* TfrmBrowser::AddLink(QWidget* parent, const QString& caption, std::function<void()> click) {
    auto* label = new QLabel(caption, parent);
    QFont f("Tahoma");
    f.setPixelSize(15);
    label->setFont(f);
    label->setCursor(Qt::PointingHandCursor);
    label->setTextFormat(Qt::PlainText);
    setLinkColour(label, false);
    // The index is the place the handler is about to take, so it must be read before push_back.
    // clicks_ is only appended to: removing an entry would make later labels call the wrong
    // handler.
    label->setProperty("linkIndex", static_cast<int>(clicks_.size()));
    clicks_.push_back(std::move(click));
    label->installEventFilter(this);
    return label;
}

// QLabel has no click signal, so its events are caught here. A release is consumed, while enter
// and leave change the colour and go on to the base class.
bool TfrmBrowser::eventFilter(QObject* watched, QEvent* event) {
    auto* label = qobject_cast<QLabel*>(watched);
    if (label && label->property("linkIndex").isValid()) {
        if (event->type() == QEvent::Enter) setLinkColour(label, true);
        else if (event->type() == QEvent::Leave) setLinkColour(label, false);
        else if (event->type() == QEvent::MouseButtonRelease && !destroying_) {
            size_t i = static_cast<size_t>(label->property("linkIndex").toInt());
            if (i < clicks_.size() && clicks_[i]) clicks_[i]();
            return true;
        }
    } else if (watched == recentPanel_ && event->type() == QEvent::Resize) {
        UpdateRecentVisibility();
    }
    // QScrollArea watches its own widget through this filter to follow size changes, so events not
    // consumed above must reach it.
    return QScrollArea::eventFilter(watched, event);
}

// Both throw, so a caller that takes this page for a document notices at once.
void TfrmBrowser::LoadPage() { throw zod::EAssertionFailed("The welcome page is not loaded"); }
void TfrmBrowser::SavePage() { throw zod::EAssertionFailed("The welcome page is not saved"); }

// Deleting a label also takes it out of the layout. Its handler stays behind in clicks_, so the
// indexes of the fixed links remain valid.
void TfrmBrowser::RefreshRecentProjects() {
    for (QLabel* label : recent_) delete label;
    recent_.clear();
    std::vector<std::string> history = History ? History() : std::vector<std::string>();
    std::vector<std::string> links = RecentProjectLinks(history, RecentFilesCount, [](const std::string& f) {
        // With the error_code form, a path that cannot be checked counts as not existing; the
        // other form would throw.
        std::error_code ec;
        return std::filesystem::exists(f, ec);
    });
    auto* layout = static_cast<QVBoxLayout*>(recentPanel_->layout());
    for (const std::string& name : links) {
        QLabel* label = AddLink(recentPanel_, QString::fromStdString(name), [this, name] {
            if (OnOpenRecent) OnOpenRecent(name);
        });
        // Each label lands after those inserted before it, so the list keeps the history's order.
        layout->insertWidget(layout->count() - 1, label);
        recent_.push_back(label);
    }
    UpdateRecentVisibility();
}

void TfrmBrowser::UpdateRecentVisibility() {
    // The recent projects show only while more than 128 pixels remain below their top.
    int below = viewport()->height() - recentPanel_->y() + verticalScrollBar()->value();
    // The panel's top is in page coordinates, hence the scroll value in the sum. Unscrolled, a
    // viewport of 600 with the panel at 400 leaves 200 and shows it; a viewport of 500 leaves 100
    // and hides it.
    recentPanel_->setVisible(below > 128);
}

void TfrmBrowser::resizeEvent(QResizeEvent* event) {
    // The base class goes first, so the scroll bar is up to date when UpdateRecentVisibility reads
    // it.
    QScrollArea::resizeEvent(event);
    recentPanel_->setMinimumHeight(250);
    UpdateRecentVisibility();
}

void TfrmBrowser::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    RefreshRecentProjects();
}

} // namespace orvel
