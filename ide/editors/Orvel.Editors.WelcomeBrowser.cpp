#include "Orvel.Editors.WelcomeBrowser.h"

#include <QDesktopServices>
#include <QGridLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

namespace orvel {

std::vector<std::string> RecentProjectLinks(const std::vector<std::string>& history, int count,
                                            const std::function<bool(const std::string&)>& exists) {
    std::vector<std::string> links;
    if (history.empty()) return links;
    links.push_back(history.front());
    for (size_t i = 1; i < history.size() && static_cast<int>(links.size()) < count; ++i)
        if (exists(history[i])) links.push_back(history[i]);
    return links;
}

namespace {

// Reference pages: settings of the build.
struct Link {
    const char* caption;
    const char* url; // null: a project command
};

const std::vector<std::pair<const char*, std::vector<Link>>>& groups() {
    static const std::vector<std::pair<const char*, std::vector<Link>>> g = {
        {"Project", {{"Start a new project", nullptr}, {"Open existing project", nullptr}}},
        {"Deployment",
         {{"PhoneGap build services", "https://build.phonegap.com/"},
          {"PhoneGap deployment link", "https://docs.phonegap.com/"},
          {"node-webkit", "https://nwjs.io/"},
          {"TestDroid (automated tests)", "https://nwjs.io/"}}},
        {"Community",
         {{"Connect to our website", "https://example.org/orvel"},
          {"Read online documentation", "https://example.org/orvel/docs"},
          {"Send us an e-mail", "mailto:support@example.org"}}},
        {"Getting started",
         {{"Introduction to Orvel", "https://example.org/orvel/docs/introduction"},
          {"The basics of the Pascal language", "https://example.org/orvel/docs/pascal"},
          {"Application architecture", "https://example.org/orvel/docs/architecture"},
          {"Debugging, exceptions and error handling", "https://example.org/orvel/docs/debugging"},
          {"Local storage, session storage and global storage", "https://example.org/orvel/docs/storage"},
          {"Real data, talking to sqLite and the local.storage API", "https://example.org/orvel/docs/data"},
          {"Creating your own controls", "https://example.org/orvel/docs/controls"}}},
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

void setLinkColour(QLabel* label, bool hover) {
    label->setStyleSheet(hover ? "color: palette(highlight); text-decoration: underline;"
                               : "color: blue; text-decoration: underline;");
}

} // namespace

TfrmBrowser::TfrmBrowser(QWidget* parent) : QScrollArea(parent) {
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
    layout->addLayout(grid);
    int index = 0;
    for (const auto& [heading, links] : groups()) {
        auto* box = new QWidget(page_);
        auto* boxLayout = new QVBoxLayout(box);
        auto* title = new QLabel(heading, box);
        QFont f("Segoe UI");
        f.setPixelSize(24);
        title->setFont(f);
        title->setStyleSheet("border-bottom: 1px solid #c0c0c0;");
        boxLayout->addWidget(title);
        for (const Link& link : links) {
            std::function<void()> click;
            std::string caption = link.caption;
            if (!link.url) {
                click = [this, caption] {
                    if (caption == "Start a new project" && OnNewProject) OnNewProject();
                    else if (caption != "Start a new project" && OnOpenProject) OnOpenProject();
                };
            } else {
                QString url = link.url;
                // Failures of the system handler are swallowed.
                click = [url] { QDesktopServices::openUrl(QUrl(url)); };
            }
            boxLayout->addWidget(AddLink(box, link.caption, std::move(click)));
        }
        boxLayout->addStretch(1);
        grid->addWidget(box, index < 3 ? 0 : 1, index < 3 ? index : index - 3);
        ++index;
    }
    recentPanel_ = new QWidget(page_);
    auto* recentLayout = new QVBoxLayout(recentPanel_);
    recentLayout->setContentsMargins(24, 0, 24, 12);
    auto* recentTitle = new QLabel("Recent Projects", recentPanel_);
    QFont f("Segoe UI");
    f.setPixelSize(24);
    recentTitle->setFont(f);
    recentLayout->addWidget(recentTitle);
    recentLayout->addStretch(1);
    layout->addWidget(recentPanel_, 1);
    setWidget(page_);
    setWidgetResizable(true);
    hide();
}

QLabel* TfrmBrowser::AddLink(QWidget* parent, const QString& caption, std::function<void()> click) {
    auto* label = new QLabel(caption, parent);
    QFont f("Tahoma");
    f.setPixelSize(15);
    label->setFont(f);
    label->setCursor(Qt::PointingHandCursor);
    label->setTextFormat(Qt::PlainText);
    setLinkColour(label, false);
    label->setProperty("linkIndex", static_cast<int>(clicks_.size()));
    clicks_.push_back(std::move(click));
    label->installEventFilter(this);
    return label;
}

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
    return QScrollArea::eventFilter(watched, event);
}

void TfrmBrowser::LoadPage() { throw zod::EAssertionFailed("The welcome page is not loaded"); }
void TfrmBrowser::SavePage() { throw zod::EAssertionFailed("The welcome page is not saved"); }

void TfrmBrowser::RefreshRecentProjects() {
    for (QLabel* label : recent_) delete label;
    recent_.clear();
    std::vector<std::string> history = History ? History() : std::vector<std::string>();
    std::vector<std::string> links = RecentProjectLinks(history, RecentFilesCount, [](const std::string& f) {
        std::error_code ec;
        return std::filesystem::exists(f, ec);
    });
    auto* layout = static_cast<QVBoxLayout*>(recentPanel_->layout());
    for (const std::string& name : links) {
        QLabel* label = AddLink(recentPanel_, QString::fromStdString(name), [this, name] {
            if (OnOpenRecent) OnOpenRecent(name);
        });
        layout->insertWidget(layout->count() - 1, label);
        recent_.push_back(label);
    }
    UpdateRecentVisibility();
}

void TfrmBrowser::UpdateRecentVisibility() {
    // The recent projects show only while more than 128 pixels remain below their top.
    int below = viewport()->height() - recentPanel_->y() + verticalScrollBar()->value();
    recentPanel_->setVisible(below > 128);
}

void TfrmBrowser::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    recentPanel_->setMinimumHeight(250);
    UpdateRecentVisibility();
}

void TfrmBrowser::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    RefreshRecentProjects();
}

} // namespace orvel
