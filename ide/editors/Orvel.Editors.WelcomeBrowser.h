// The welcome page: the first page of the main window, a scrolling page of
// links that start or open a project, open reference pages with the
// system's handler, and list the recent projects.
#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QUrl>

#include <functional>
#include <string>
#include <vector>

#include "Orvel.Frame.Custom.h"

namespace orvel {

class TCustomAction;

// The recent projects the page lists: the first name always (whether its
// file exists or not), then existing ones while fewer than `count` are shown.
std::vector<std::string> RecentProjectLinks(const std::vector<std::string>& history, int count,
                                            const std::function<bool(const std::string&)>& exists);

// The sections of the README that ships with the program ("## " headings;
// the text before the first one is the introduction).
struct TReadmeSection {
    std::string Heading;  // the introduction's is the document's title
    std::string Markdown; // with its heading
};
std::vector<TReadmeSection> ReadmeSections();
// Writes the section as a page of its own into the data folder's "Help"
// folder and answers its file name.
std::string WriteReadmePage(const TReadmeSection& section);

class TfrmBrowser : public QScrollArea, public TFrameCustom {
    ZOD_CLASS(TfrmBrowser, TFrameCustom)
    Q_OBJECT
public:
    explicit TfrmBrowser(QWidget* parent = nullptr);

    // The window never loads or saves the welcome page.
    void LoadPage() override;
    void SavePage() override;
    void SetPageVisible(bool visible) override { setVisible(visible); }
    bool IsPageVisible() const override { return !isHidden(); }
    void RecentProjectsChanged() override { RefreshRecentProjects(); }

    // The window's command of that name ("ActionFileNewProject",
    // "ActionFileOpenProject"); a disabled one says why on the page.
    std::function<TCustomAction*(const char* name)> FindCommand;
    std::function<void(const std::string& fileName)> OnOpenRecent;
    // Opens a reference page or a local help page (the system's handler by default).
    std::function<void(const QUrl& url)> OpenUrl;
    // The history and "RecentFilesCount", asked on each refresh.
    std::function<std::vector<std::string>()> History;
    int RecentFilesCount = 5;

    void RefreshRecentProjects();
    const std::vector<QLabel*>& RecentLinks() const noexcept { return recent_; }
    QWidget* RecentPanel() const noexcept { return recentPanel_; }
    // The link with that caption, or null.
    QLabel* Link(const QString& caption) const;
    // What the page last said about a command it could not run.
    QLabel* Notice() const noexcept { return notice_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* AddLink(QWidget* parent, const QString& caption, std::function<void()> click);
    void UpdateRecentVisibility();
    void RunCommand(const char* name, const QString& caption);

    QWidget* page_ = nullptr;
    QWidget* recentPanel_ = nullptr;
    QLabel* notice_ = nullptr;
    std::vector<QLabel*> recent_;
    std::vector<std::function<void()>> clicks_;
    bool destroying_ = false;
};

} // namespace orvel
