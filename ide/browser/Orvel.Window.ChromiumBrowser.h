// The window in which a run is shown: the embedded browser with its view
// sizes, the output file's source, the server's addresses with a QR code
// for phones, and the page's JavaScript console. The preview model decides;
// this window draws it and hands the user's choices back.
#pragma once

#include <QMainWindow>
#include <QWebEnginePage>

#include <functional>
#include <string>

#include "Orvel.IDE.Preview.h"
#include "Orvel.IDE.Prompt.h"

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTimer;
class QWebEngineView;
class QsciScintilla;

namespace orvel {

// The page of the embedded browser: its dialogs go through the prompt
// service (so a run without a user never blocks), titled with the origin.
class TPreviewPage : public QWebEnginePage {
    Q_OBJECT
public:
    TPreviewPage(IPrompt& prompt, QObject* parent);

signals:
    void ConsoleMessage(const QString& message, int line);

protected:
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;

private:
    IPrompt& prompt_;
};

// Paints the QR code of a text, white around a quiet zone of 4 modules.
class TQRCodeView : public QWidget {
    Q_OBJECT
public:
    explicit TQRCodeView(QWidget* parent = nullptr);
    void SetText(const QString& text);
    const QString& Text() const noexcept { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

class TfrmChromeBrowser : public QMainWindow, public IPreviewView {
    Q_OBJECT
public:
    TfrmChromeBrowser(TPreviewWindow& model, IPrompt& prompt);
    ~TfrmChromeBrowser() override;

    // IPreviewView
    void ShowView() override;
    void HideView() override;
    void ModelChanged() override;
    void LoadPage(const std::string& address) override;
    void BlankPage() override;
    void LogQueued() override;
    int RemoteDebuggingPort() const override;

    // Asks for a source line (the caret's proposed); true with the line on
    // OK. Unset: a plain input box.
    std::function<bool(int current, int& line)> AskGotoLine;

    // Writes the view's pixels; the format follows the extension (".bmp"
    // a bitmap, else PNG). False when the file cannot be written.
    bool SaveScreenshot(const QString& fileName);
    // Chooses a view size by its text ("<default>" fills the area).
    void SetViewModel(const QString& text);
    // The Chromium that shows the developer tools outside; empty: none.
    QString ChromiumProgram() const;

    QWebEngineView* Browser() const noexcept { return browser_; }
    QWebEngineView* DevTools() const noexcept { return devTools_; }
    QTabWidget* PageControl() const noexcept { return pageControl_; }
    QComboBox* ViewModelList() const noexcept { return edViewModel_; }
    QComboBox* ServerAddressList() const noexcept { return cbxServerAddress_; }
    TQRCodeView* QRCode() const noexcept { return qrCode_; }
    QPlainTextEdit* Console() const noexcept { return memoConsole_; }
    QsciScintilla* Source() const noexcept { return edSource_; }
    QString StatusText() const;
    QAction* FindAction(const QString& objectName) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildActions();
    void BuildBrowserTab();
    void BuildSourceTab();
    void BuildServerTab();
    void BuildConsole();
    void ApplyViewModel();
    void CenterBrowser();
    void TabChanged(int index);
    void FlushConsole();
    void ConsoleMessage(const QString& message, int line);
    void GotoSourceLine(int line);
    void ToggleDevTools(bool on);
    void OpenDevToolsInChromium();
    void Screenshot();
    void FindText(bool next);
    void GotoLine();
    void IgnoreMessage();
    void StorePlacement();

    TPreviewWindow& model_;
    IPrompt& prompt_;
    QTabWidget* pageControl_ = nullptr;
    QWidget* tabBrowser_ = nullptr;
    QWidget* tabSource_ = nullptr;
    QWidget* tabQR_ = nullptr;
    QComboBox* edViewModel_ = nullptr;
    QSplitter* browserSplitter_ = nullptr;
    QScrollArea* scrollBox_ = nullptr;
    QWidget* scrollContent_ = nullptr;
    QWebEngineView* browser_ = nullptr;
    TPreviewPage* page_ = nullptr;
    QWebEngineView* devTools_ = nullptr;
    QsciScintilla* edSource_ = nullptr;
    QComboBox* cbxServerAddress_ = nullptr;
    QLabel* serverNote_ = nullptr;
    TQRCodeView* qrCode_ = nullptr;
    QPlainTextEdit* memoConsole_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer* tmrConsoleLogQueue_ = nullptr;
    std::optional<std::pair<int, int>> viewSize_;
    QString findText_;
    bool filling_ = false;
    int shownRun_ = -1;
    bool destroying_ = false;
};

} // namespace orvel
