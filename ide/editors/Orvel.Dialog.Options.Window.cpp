#include "Orvel.Dialog.Options.Window.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "Orvel.Editors.Completion.h"
#include "Orvel.Editors.Highlighters.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.Project.h"

namespace orvel {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& text) { return text.toStdString(); }

const char* const cPages[] = {"Project", "Forms", "Compiler", "Linker", "Vendor Specific", "Build Events", "Execution"};

QGroupBox* group(const QString& title, QWidget* parent) { return new QGroupBox(title, parent); }

} // namespace

TfrmOptionsWindow::TfrmOptionsWindow(QWidget* owner, IPrompt* prompt)
    : TCustomDialog(owner, cOptionsDialog), prompt_(prompt) {
    setFixedSize(620, 620);
    LabelHeadTitle->setText("Project options");
    LabelHeadText->setText("Fine tune code generation and application settings");

    auto* layout = new QVBoxLayout(Client);
    layout->setContentsMargins(6, 6, 6, 4);
    PanelProjectType = new QWidget(Client);
    auto* typeRow = new QHBoxLayout(PanelProjectType);
    typeRow->setContentsMargins(0, 0, 0, 0);
    typeRow->addWidget(new QLabel("Edit default options for the following project type:", PanelProjectType));
    ComboBoxProjectType = add(new QComboBox(PanelProjectType), "ComboBoxProjectType");
    typeRow->addWidget(ComboBoxProjectType, 1);
    connect(ComboBoxProjectType, &QComboBox::activated, this,
            [this](int index) { Run([&] { options_->ComboBoxProjectTypeChange(index); }); });
    layout->addWidget(PanelProjectType);

    PageControl = new QTabWidget(Client);
    PageControl->addTab(BuildProjectPage(), cPages[0]);
    PageControl->addTab(BuildFormsPage(), cPages[1]);
    PageControl->addTab(BuildCompilerPage(), cPages[2]);
    PageControl->addTab(BuildLinkerPage(), cPages[3]);
    PageControl->addTab(BuildVendorPage(), cPages[4]);
    PageControl->addTab(BuildBuildEventsPage(), cPages[5]);
    PageControl->addTab(BuildExecutionPage(), cPages[6]);
    layout->addWidget(PageControl, 1);

    ButtonRevert = add(new QPushButton("Revert to defaults", PanelCancelOK), "ButtonRevert");
    if (auto* buttons = qobject_cast<QHBoxLayout*>(PanelCancelOK->layout())) buttons->insertWidget(0, ButtonRevert);
    connect(ButtonRevert, &QPushButton::clicked, this, [this] { Run([&] { options_->ButtonRevertClick(); }); });
}

TfrmOptionsWindow::~TfrmOptionsWindow() {
    // The lexer belongs to this window, not to the editor.
    if (SynEditBuildEvent) SynEditBuildEvent->setLexer(nullptr);
}

template <class W> W* TfrmOptionsWindow::add(W* widget, const std::string& name) {
    widget->setObjectName(q(name));
    controls_[name] = widget;
    return widget;
}

QWidget* TfrmOptionsWindow::Control(const std::string& name) const {
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

QWidget* TfrmOptionsWindow::Page(const std::string& caption) const {
    for (int i = 0; i < PageControl->count(); ++i)
        if (PageControl->tabText(i) == q(caption)) return PageControl->widget(i);
    return nullptr;
}

void TfrmOptionsWindow::ShowPage(const std::string& caption) {
    if (QWidget* page = Page(caption)) PageControl->setCurrentWidget(page);
}

void TfrmOptionsWindow::bindCheck(const std::string& name, bool TfrmOptions::*field, const QString& caption,
                                  QWidget* parent, std::function<void()> onClick) {
    auto* box = add(new QCheckBox(caption, parent), name);
    loads_.push_back([this, box, field] { box->setChecked(options_->*field); });
    stores_.push_back([this, box, field] { options_->*field = box->isChecked(); });
    if (onClick) connect(box, &QCheckBox::clicked, this, [this, onClick] { Run(onClick); });
}

void TfrmOptionsWindow::bindEdit(const std::string& name, std::string TfrmOptions::*field, QWidget* parent,
                                 int maxLength) {
    auto* edit = add(new QLineEdit(parent), name);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    loads_.push_back([this, edit, field] {
        if (edit->text() != q(options_->*field)) edit->setText(q(options_->*field));
    });
    stores_.push_back([this, edit, field] { options_->*field = s(edit->text()); });
}

void TfrmOptionsWindow::Run(const std::function<void()>& rule) {
    if (!options_ || loading_) return;
    try {
        StoreControls();
        rule();
    } catch (const std::exception& e) {
        if (prompt_) prompt_->ShowError(e.what());
    }
    LoadControls();
}

void TfrmOptionsWindow::StoreControls() {
    if (!options_) return;
    for (auto& store : stores_) store();
}

void TfrmOptionsWindow::LoadControls() {
    if (!options_) return;
    loading_ = true;
    for (auto& load : loads_) load();
    loading_ = false;
}

void TfrmOptionsWindow::SetOptions(TfrmOptions& options) {
    options_ = &options;
    LabelHeadTitle->setText(q(options.HeadTitle));
    LabelHeadText->setText(q(options.HeadText));
    const bool defaults = options.DefaultOptionsMode();
    PanelProjectType->setVisible(defaults);
    for (const char* hidden : {"Project", "Forms", "Vendor Specific"})
        if (QWidget* page = Page(hidden)) PageControl->setTabVisible(PageControl->indexOf(page), !defaults);
    ShowPage(defaults ? "Compiler" : "Project");
    LoadControls();
}

int TfrmOptionsWindow::ExecuteModal() { return exec(); }

void TfrmOptionsWindow::ActionOKExecute() {
    if (!options_) return done(mrCancel);
    StoreControls();
    bool applied = false;
    try {
        applied = options_->ActionOK();
    } catch (const std::exception& e) {
        if (prompt_) prompt_->ShowError(e.what());
    }
    if (applied) return done(mrOk);
    LoadControls();
    if (!options_->FailedPage.empty()) ShowPage(options_->FailedPage);
    if (QWidget* control = Control(options_->FailedControl)) control->setFocus();
}

// ---------------------------------------------------------------------------
// Pages

QWidget* TfrmOptionsWindow::VersionEdit(const std::string& name, std::string TfrmOptions::*field) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    bindEdit(name, field, box, 2);
    auto* edit = static_cast<QLineEdit*>(controls_[name]);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d{0,2}"), edit));
    edit->setFixedWidth(36);
    edit->installEventFilter(this);
    versionEdits_[edit] = field;
    auto* spin = new QWidget(box);
    auto* arrows = new QVBoxLayout(spin);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    for (int delta : {1, -1}) {
        auto* b = new QToolButton(spin);
        b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setFixedSize(16, 11);
        b->setObjectName(q(name + (delta > 0 ? "Up" : "Down")));
        connect(b, &QToolButton::clicked, this,
                [this, field, delta] { Run([&] { TfrmOptions::StepVersion(options_->*field, delta); }); });
        arrows->addWidget(b);
    }
    row->addWidget(edit);
    row->addWidget(spin);
    row->addStretch(1);
    return box;
}

bool TfrmOptionsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == startupImage_ && event->type() == QEvent::MouseButtonPress) {
        ChooseStartupImage();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto it = versionEdits_.find(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        if (it != versionEdits_.end() && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            const int delta = key->key() == Qt::Key_Up ? 1 : -1;
            auto field = it->second;
            Run([&] { TfrmOptions::StepVersion(options_->*field, delta); });
            return true;
        }
    }
    return TCustomDialog::eventFilter(watched, event);
}

QWidget* TfrmOptionsWindow::BuildProjectPage() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    auto* info = group(" Information ", page);
    auto* form = new QFormLayout(info);
    bindEdit("EditName", &TfrmOptions::EditName, info, 32);
    controls_["EditName"]->setToolTip("Application title is used as a javascript namespace for the generated code.\n"
                                      "It is not used for browser title, which is altered by the form captions.");
    form->addRow("Application Title", controls_["EditName"]);
    bindEdit("EditCompany", &TfrmOptions::EditCompany, info);
    controls_["EditCompany"]->setToolTip("Specify the component name here");
    form->addRow("Company", controls_["EditCompany"]);
    bindEdit("EditAuthor", &TfrmOptions::EditAuthor, info);
    controls_["EditAuthor"]->setToolTip("Specify the author of this web application");
    form->addRow("Author Information", controls_["EditAuthor"]);
    auto* version = new QWidget(info);
    auto* versionRow = new QHBoxLayout(version);
    versionRow->setContentsMargins(0, 0, 0, 0);
    versionRow->addWidget(VersionEdit("EditMajor", &TfrmOptions::EditMajor));
    versionRow->addWidget(VersionEdit("EditMinor", &TfrmOptions::EditMinor));
    versionRow->addWidget(VersionEdit("EditRevision", &TfrmOptions::EditRevision));
    versionRow->addStretch(1);
    form->addRow(new QLabel("Version Information (Major, Minor, Revision):", info));
    form->addRow(version);
    auto memo = [this, info](const std::string& name, std::string TfrmOptions::*field) {
        auto* m = add(new QPlainTextEdit(info), name);
        m->setFixedHeight(54);
        loads_.push_back([this, m, field] {
            if (m->toPlainText() != q(options_->*field)) m->setPlainText(q(options_->*field));
        });
        stores_.push_back([this, m, field] { options_->*field = s(m->toPlainText()); });
        return m;
    };
    form->addRow("Notes", memo("MemoNotes", &TfrmOptions::MemoNotes));
    bindEdit("EditKeywords", &TfrmOptions::EditKeywords, info, 32);
    controls_["EditKeywords"]->setToolTip("Specify any keyword here that suit your web application.");
    form->addRow("Keywords", controls_["EditKeywords"]);
    form->addRow("Description", memo("MemoDescription", &TfrmOptions::MemoDescription));
    bindEdit("EditUrl", &TfrmOptions::EditUrl, info, 32);
    controls_["EditUrl"]->setToolTip(
        "The homepage URL is typically used in the manifest files to refer to the author of the web application. It "
        "does not need to be identical to where the app is located, nor is it required to fill this field");
    form->addRow("Homepage URL:", controls_["EditUrl"]);
    outer->addWidget(info);
    outer->addStretch(1);
    return page;
}

QWidget* TfrmOptionsWindow::BuildFormsPage() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    auto* box = group(" Forms ", page);
    auto* grid = new QGridLayout(box);
    ListMain = add(new QTreeWidget(box), "ListMain");
    ListMain->setHeaderLabels({"Main"});
    ListMain->setFixedWidth(60);
    ListAuto = add(new QTreeWidget(box), "ListAuto");
    ListAuto->setHeaderLabels({"Auto", "Unit"});
    for (QTreeWidget* list : {ListMain, ListAuto}) {
        list->setRootIsDecorated(false);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setVerticalScrollBarPolicy(list == ListMain ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }
    ListAuto->header()->resizeSection(0, 50);
    auto* up = add(new QPushButton("Move up", box), "ButtonMoveUp");
    auto* down = add(new QPushButton("Move down", box), "ButtonMoveDown");
    up->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    down->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    grid->addWidget(ListMain, 0, 0, 3, 1);
    grid->addWidget(ListAuto, 0, 1, 3, 1);
    grid->addWidget(up, 0, 2);
    grid->addWidget(down, 1, 2);
    grid->setRowStretch(2, 1);
    outer->addWidget(box);

    // Selection and scrolling mirror each other; the guard stops the echo.
    auto select = [this](int row) {
        if (mirroring_ || loading_ || !options_) return;
        mirroring_ = true;
        options_->FormIndex = row;
        if (ListMain->topLevelItem(row)) ListMain->setCurrentItem(ListMain->topLevelItem(row));
        if (ListAuto->topLevelItem(row)) ListAuto->setCurrentItem(ListAuto->topLevelItem(row));
        mirroring_ = false;
        LoadControls();
    };
    connect(ListMain, &QTreeWidget::currentItemChanged, this,
            [this, select](QTreeWidgetItem* item) { if (item) select(ListMain->indexOfTopLevelItem(item)); });
    connect(ListAuto, &QTreeWidget::currentItemChanged, this,
            [this, select](QTreeWidgetItem* item) { if (item) select(ListAuto->indexOfTopLevelItem(item)); });
    connect(ListAuto->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int v) { ListMain->verticalScrollBar()->setValue(v); });
    connect(ListMain->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int v) { ListAuto->verticalScrollBar()->setValue(v); });
    connect(ListAuto, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (loading_ || !options_ || column != 0) return;
        const int row = ListAuto->indexOfTopLevelItem(item);
        if (row >= 0 && row < static_cast<int>(options_->Forms.size()))
            options_->Forms[static_cast<size_t>(row)].Auto = item->checkState(0) == Qt::Checked;
    });
    connect(up, &QPushButton::clicked, this, [this] { Run([&] { options_->MoveFormUp(); }); });
    connect(down, &QPushButton::clicked, this, [this] { Run([&] { options_->MoveFormDown(); }); });
    loads_.push_back([this, up, down] {
        FillForms();
        up->setEnabled(options_->CanMoveFormUp());
        down->setEnabled(options_->CanMoveFormDown());
    });
    return page;
}

void TfrmOptionsWindow::FillForms() {
    const bool wasLoading = loading_;
    loading_ = true;
    const int count = static_cast<int>(options_->Forms.size());
    // Rows are rebuilt only when their number changes: a row's signal may be
    // what is being handled.
    if (ListMain->topLevelItemCount() != count || ListAuto->topLevelItemCount() != count) {
        ListMain->clear();
        ListAuto->clear();
        for (int i = 0; i < count; ++i) {
            auto* main = new QTreeWidgetItem(ListMain);
            auto* radio = new QRadioButton(ListMain);
            radio->setAutoExclusive(false);
            radio->setObjectName(q("RadioMain" + std::to_string(i)));
            ListMain->setItemWidget(main, 0, radio);
            connect(radio, &QRadioButton::clicked, this, [this, i] { Run([&] { options_->SetMainForm(i); }); });
            auto* autoItem = new QTreeWidgetItem(ListAuto);
            autoItem->setFlags(autoItem->flags() | Qt::ItemIsUserCheckable);
        }
    }
    for (int i = 0; i < count; ++i) {
        const TfrmOptions::TFormRow& row = options_->Forms[static_cast<size_t>(i)];
        if (auto* radio = qobject_cast<QRadioButton*>(ListMain->itemWidget(ListMain->topLevelItem(i), 0)))
            radio->setChecked(row.Main);
        QTreeWidgetItem* autoItem = ListAuto->topLevelItem(i);
        autoItem->setCheckState(0, row.Auto ? Qt::Checked : Qt::Unchecked);
        autoItem->setText(1, row.File ? q(row.File->Name()) : QString());
    }
    if (options_->FormIndex >= 0 && options_->FormIndex < count) {
        ListMain->setCurrentItem(ListMain->topLevelItem(options_->FormIndex));
        ListAuto->setCurrentItem(ListAuto->topLevelItem(options_->FormIndex));
    }
    loading_ = wasLoading;
}

QWidget* TfrmOptionsWindow::BuildCompilerPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto* checks = new QVBoxLayout;
    bindCheck("CheckBoxAssertions", &TfrmOptions::CheckBoxAssertions, "Assertions", page);
    controls_["CheckBoxAssertions"]->setToolTip("Compile and evaluate assertions on runtime");
    checks->addWidget(controls_["CheckBoxAssertions"]);
    struct {
        const char* name;
        bool TfrmOptions::*field;
        const char* caption;
    } const boxes[] = {
        {"CheckBoxOptimize", &TfrmOptions::CheckBoxOptimize, "Optimization"},
        {"CheckBoxRangeCheck", &TfrmOptions::CheckBoxRangeCheck, "Range checking"},
        {"CheckBoxInstanceCheck", &TfrmOptions::CheckBoxInstanceCheck, "Instance checking"},
        {"CheckBoxConditionCheck", &TfrmOptions::CheckBoxConditionCheck, "Condition checking"},
        {"CheckBoxLoopStepCheck", &TfrmOptions::CheckBoxLoopStepCheck, "Loop step checking"},
        {"CheckBoxInlining", &TfrmOptions::CheckBoxInlining, "Inline magic"},
        {"CheckBoxEmitRTTI", &TfrmOptions::CheckBoxEmitRTTI, "Emit RTTI information"},
        {"CheckBoxDevirtualize", &TfrmOptions::CheckBoxDevirtualize, "De-virtualization"},
        {"CheckBoxEmitSourceLocation", &TfrmOptions::CheckBoxEmitSourceLocation, "Emit source locations"},
        {"CheckBoxSmartLinking", &TfrmOptions::CheckBoxSmartLinking, "Smart linking"},
        {"CheckBoxCodePacking", &TfrmOptions::CheckBoxCodePacking, "Code packing (recommended)"},
        {"CheckBoxObfuscation", &TfrmOptions::CheckBoxObfuscation, "Code obfuscation (recommended)"},
        {"CheckBoxUseMainBody", &TfrmOptions::CheckBoxUseMainBody, "Use main body (recommended)"},
    };
    for (const auto& b : boxes) {
        bindCheck(b.name, b.field, b.caption, page);
        checks->addWidget(controls_[b.name]);
    }
    checks->addStretch(1);
    grid->addLayout(checks, 0, 0, 4, 1);

    auto combo = [this, page](const char* title, const std::string& name, int TfrmOptions::*field,
                              QStringList items) {
        auto* box = group(title, page);
        auto* l = new QVBoxLayout(box);
        auto* c = add(new QComboBox(box), name);
        c->addItems(items);
        l->addWidget(c);
        loads_.push_back([this, c, field] { c->setCurrentIndex(options_->*field); });
        stores_.push_back([this, c, field] { options_->*field = std::max(0, c->currentIndex()); });
        return box;
    };
    grid->addWidget(combo(" Hint Level ", "ComboBoxHintLevel", &TfrmOptions::ComboBoxHintLevel,
                          {"Disabled", "Normal", "Strict", "Pedantic"}), 0, 1);
    grid->addWidget(combo(" Verbosity ", "ComboBoxVerbosity", &TfrmOptions::ComboBoxVerbosity,
                          {"None", "Normal", "Verbose"}), 1, 1);
    auto* defines = group(" Custom conditional defines ", page);
    auto* dl = new QVBoxLayout(defines);
    bindEdit("EditConditionalDefines", &TfrmOptions::EditConditionalDefines, defines);
    dl->addWidget(controls_["EditConditionalDefines"]);
    grid->addWidget(defines, 2, 1);
    auto* predefined = group(" Predefined conditions ", page);
    auto* pl = new QVBoxLayout(predefined);
    bindCheck("CheckBoxHandleExceptions", &TfrmOptions::CheckBoxHandleExceptions, "Handle uncaught exceptions",
              predefined);
    controls_["CheckBoxHandleExceptions"]->setToolTip(
        "Defines ORVEL_INTERNAL_HANDLE_EXCEPTIONS internally so that the program unit can make use of it");
    bindCheck("CheckBoxAutomaticallyRefresh", &TfrmOptions::CheckBoxAutomaticallyRefresh,
              "Automatically refresh in browser", predefined);
    controls_["CheckBoxAutomaticallyRefresh"]->setToolTip(
        "Defines ORVEL_INTERNAL_AUTO_REFRESH internally so that the program unit can make use of it");
    pl->addWidget(controls_["CheckBoxHandleExceptions"]);
    pl->addWidget(controls_["CheckBoxAutomaticallyRefresh"]);
    pl->addStretch(1);
    grid->addWidget(predefined, 3, 1);
    grid->setRowStretch(3, 1);
    return page;
}

QWidget* TfrmOptionsWindow::BuildLinkerPage() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    groupHtmlCss_ = group(" HTML && CSS ", page);
    groupHtmlCss_->setObjectName("GroupBoxHtmlCss");
    auto* hl = new QGridLayout(groupHtmlCss_);
    auto rules = [this] { options_->UpdateEnabling(); };
    bindCheck("CheckBoxSourceMap", &TfrmOptions::CheckBoxSourceMap, "Add Source Map (for debugging)", groupHtmlCss_);
    bindCheck("CheckBoxGenMobileManifest", &TfrmOptions::CheckBoxGenMobileManifest, "Generate mobile manifest",
              groupHtmlCss_, rules);
    bindCheck("CheckBoxGenChromeManifest", &TfrmOptions::CheckBoxGenChromeManifest, "Generate Chrome manifest",
              groupHtmlCss_, [this] { options_->CheckBoxGenChromeManifestClick(); });
    bindCheck("CheckBoxGenFireFoxManifest", &TfrmOptions::CheckBoxGenFireFoxManifest, "Generate FireFox manifest",
              groupHtmlCss_, rules);
    bindCheck("CheckBoxGenerateWidgetPackageConfig", &TfrmOptions::CheckBoxGenerateWidgetPackageConfig,
              "Generate Widget Package config.xml", groupHtmlCss_);
    controls_["CheckBoxGenerateWidgetPackageConfig"]->hide();
    bindCheck("CheckBoxCSSExternal", &TfrmOptions::CheckBoxCSSExternal, "Store CSS as a seperate file", groupHtmlCss_);
    bindCheck("CheckBoxCssCompression", &TfrmOptions::CheckBoxCssCompression, "Compress CSS", groupHtmlCss_);
    bindCheck("CheckBoxEmbeddIntoHTML", &TfrmOptions::CheckBoxEmbeddIntoHTML, "Embedd into HTML", groupHtmlCss_,
              [this] { options_->CheckBoxEmbeddIntoHTMLClick(); });
    bindCheck("CheckBoxUseCustomTheme", &TfrmOptions::CheckBoxUseCustomTheme, "Use Custom Theme", groupHtmlCss_, rules);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel("File name:", groupHtmlCss_));
    bindEdit("EditOutputFile", &TfrmOptions::EditOutputFile, groupHtmlCss_);
    fileRow->addWidget(controls_["EditOutputFile"], 1);
    hl->addLayout(fileRow, 0, 0, 1, 2);
    const char* left[] = {"CheckBoxSourceMap", "CheckBoxGenMobileManifest", "CheckBoxGenChromeManifest",
                          "CheckBoxGenFireFoxManifest"};
    const char* right[] = {"CheckBoxCSSExternal", "CheckBoxCssCompression", "CheckBoxEmbeddIntoHTML",
                           "CheckBoxUseCustomTheme"};
    for (int i = 0; i < 4; ++i) {
        hl->addWidget(controls_[left[i]], i + 1, 0);
        hl->addWidget(controls_[right[i]], i + 1, 1);
    }
    groupTheme_ = group(" Theme ", groupHtmlCss_);
    groupTheme_->setObjectName("GroupBoxTheme");
    auto* tl = new QHBoxLayout(groupTheme_);
    themes_ = add(new QComboBox(groupTheme_), "ComboBoxThemes");
    auto* reload = add(new QToolButton(groupTheme_), "ButtonReloadThemes");
    reload->setIcon(QIcon::fromTheme("view-refresh"));
    reload->setText("Reload");
    reload->setToolTip("Reload the themes folder");
    tl->addWidget(themes_, 1);
    tl->addWidget(reload);
    hl->addWidget(groupTheme_, 5, 0, 1, 2);
    connect(reload, &QToolButton::clicked, this, [this] { Run([&] { options_->ReloadThemes(); }); });
    loads_.push_back([this, reload] {
        groupHtmlCss_->setVisible(options_->GroupBoxHtmlCssVisible);
        groupTheme_->setVisible(options_->GroupBoxThemeVisible);
        QStringList items;
        for (const std::string& t : options_->ComboBoxThemes) items << q(t);
        themes_->clear();
        themes_->addItems(items);
        themes_->setCurrentIndex(options_->ThemeIndex);
        themes_->setEnabled(options_->ThemesEnabled);
        reload->setEnabled(options_->ThemesEnabled || options_->ComboBoxThemes.empty());
        controls_["CheckBoxServeManifest"]->setEnabled(options_->ServeManifestEnabled);
    });
    stores_.push_back([this] { options_->ThemeIndex = themes_->currentIndex(); });
    outer->addWidget(groupHtmlCss_);

    auto* output = group(" Output ", page);
    auto* form = new QFormLayout(output);
    bindEdit("EditJavaScriptFileName", &TfrmOptions::EditJavaScriptFileName, output);
    auto* js = new QWidget(output);
    auto* jsRow = new QHBoxLayout(js);
    jsRow->setContentsMargins(0, 0, 0, 0);
    jsRow->addWidget(controls_["EditJavaScriptFileName"], 1);
    jsRow->addWidget(new QLabel("(leave empty to keep temporary)", js));
    form->addRow("JavaScript file name:", js);
    bindEdit("EditOutputPath", &TfrmOptions::EditOutputPath, output);
    form->addRow("Relative output path:", controls_["EditOutputPath"]);
    outer->addWidget(output);
    outer->addStretch(1);
    return page;
}

QWidget* TfrmOptionsWindow::BuildVendorPage() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    auto* vendors = new QTabWidget(page);
    auto* apple = new QWidget(vendors);
    auto* form = new QFormLayout(apple);
    bindCheck("CheckBoxWebAppCapable", &TfrmOptions::CheckBoxWebAppCapable, "Web-App capable", apple);
    form->addRow(controls_["CheckBoxWebAppCapable"]);
    auto* style = add(new QComboBox(apple), "ComboBoxStatusBarStyle");
    style->addItems({"default", "black", "black-translucent"});
    loads_.push_back([this, style] {
        int i = style->findText(q(options_->ComboBoxStatusBarStyle));
        style->setCurrentIndex(i);
    });
    stores_.push_back([this, style] {
        if (style->currentIndex() >= 0) options_->ComboBoxStatusBarStyle = s(style->currentText());
    });
    form->addRow("Status Bar Style:", style);
    bindCheck("CheckBoxFormatDetection", &TfrmOptions::CheckBoxFormatDetection, "Format Detection", apple);
    form->addRow(controls_["CheckBoxFormatDetection"]);
    startupImage_ = add(new QLabel("none", apple), "PaintBoxStartUpImage");
    startupImage_->setFixedSize(160, 120);
    startupImage_->setAlignment(Qt::AlignCenter);
    startupImage_->setFrameShape(QFrame::Box);
    startupImage_->setCursor(Qt::PointingHandCursor);
    startupImage_->installEventFilter(this);
    auto* choose = add(new QToolButton(apple), "ButtonStartUpImage");
    choose->setText("...");
    connect(choose, &QToolButton::clicked, this, [this] { ChooseStartupImage(); });
    auto* imageRow = new QWidget(apple);
    auto* il = new QHBoxLayout(imageRow);
    il->setContentsMargins(0, 0, 0, 0);
    il->addWidget(startupImage_);
    il->addWidget(choose, 0, Qt::AlignTop);
    il->addStretch(1);
    form->addRow("Startup Image:", imageRow);
    vendors->addTab(apple, "Apple");
    for (const char* hidden : {"Android", "PhoneGap"}) {
        int i = vendors->addTab(new QWidget(vendors), hidden);
        vendors->setTabVisible(i, false);
    }
    outer->addWidget(vendors, 1);
    return page;
}

void TfrmOptionsWindow::ChooseStartupImage() {
    if (!prompt_ || !options_) return;
    TFileDialogRequest r;
    r.Title = "Startup Image";
    r.Filter = "Portable Network Graphics (*.png)|*.png";
    r.DefaultExt = ".png";
    r.MustExist = true;
    if (!prompt_->PromptForFileName(r)) return;
    QPixmap picture(q(r.FileName));
    if (picture.isNull()) return;
    options_->StartupImage = r.FileName;
    startupImage_->setPixmap(picture.scaled(startupImage_->size() - QSize(2, 2)));
}

QWidget* TfrmOptionsWindow::BuildBuildEventsPage() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    auto* top = new QHBoxLayout;
    buildEvent_ = add(new QComboBox(page), "ComboBoxBuildEvent");
    buildEvent_->addItems({"pre-build", "pre-link", "post-build"});
    connect(buildEvent_, &QComboBox::activated, this,
            [this](int index) { Run([&] { options_->ComboBoxBuildEventChange(index); }); });
    bindCheck("CheckBoxBuildEvent", &TfrmOptions::CheckBoxBuildEvent, "Enable", page);
    top->addWidget(buildEvent_);
    top->addWidget(controls_["CheckBoxBuildEvent"]);
    top->addStretch(1);
    outer->addLayout(top);

    SynEditBuildEvent = add(new QsciScintilla(page), "SynEditBuildEvent");
    const THighlighterScheme& scheme = EditorServices().Scheme;
    lexer_ = scheme.CreateLexer(THighlighterKind::Pascal);
    SynEditBuildEvent->setLexer(lexer_.get());
    SynEditBuildEvent->setUtf8(true);
    SynEditBuildEvent->setTabWidth(EditorServices().TabWidth);
    SynEditBuildEvent->setMarginType(0, QsciScintilla::NumberMargin);
    SynEditBuildEvent->setMarginWidth(0, "00000");
    SynEditBuildEvent->setMarginsBackgroundColor(ColorFromValue(scheme.GutterGradientEnd));
    SynEditBuildEvent->setMarginsForegroundColor(ColorFromValue(scheme.GutterFontColor));
    SynEditBuildEvent->setMarginsFont(scheme.Font);
    SynEditBuildEvent->setCaretLineVisible(true);
    SynEditBuildEvent->setCaretLineBackgroundColor(ColorFromValue(scheme.ActiveLineColor));
    SynEditBuildEvent->setPaper(ColorFromValue(scheme.Background));
    SynEditBuildEvent->setColor(ColorFromValue(scheme.Foreground));
    loads_.push_back([this] {
        buildEvent_->setCurrentIndex(options_->ComboBoxBuildEvent);
        if (SynEditBuildEvent->text() != q(options_->SynEditBuildEvent)) SynEditBuildEvent->setText(q(options_->SynEditBuildEvent));
        ListBoxScriptOutput->clear();
        for (const std::string& line : options_->ListBoxScriptOutput) ListBoxScriptOutput->addItem(q(line));
        ListBoxScriptOutput->setVisible(options_->ScriptOutputVisible);
    });
    stores_.push_back([this] { options_->SynEditBuildEvent = s(SynEditBuildEvent->text()); });

    completion_ = &EnsureCompletion(SynEditBuildEvent, [this] {
        TCompletionSite site;
        site.GetCompiledProgram = [this](zod::RefPtr<zod::IzodProgram>& program, bool) {
            if (!options_) return false;
            program = options_->CompileForInsight(s(SynEditBuildEvent->text()));
            return program.get() != nullptr;
        };
        site.GetUnitName = [] { return std::string("*MainModule*"); };
        site.CodeSuggestion = [this] { return options_ && options_->CodeSuggestion(); };
        site.AutoInvokeSuggestion = [this] { return options_ && options_->CodeSuggestion(); };
        site.ParameterInfo = [this] { return options_ && options_->CodeSuggestion(); };
        site.TimerInterval = 500;
        return site;
    });

    ListBoxScriptOutput = add(new QListWidget(page), "ListBoxScriptOutput");
    ListBoxScriptOutput->setFixedHeight(64);
    ListBoxScriptOutput->hide();
    auto* splitter = new QSplitter(Qt::Vertical, page);
    splitter->addWidget(SynEditBuildEvent);
    splitter->addWidget(ListBoxScriptOutput);
    splitter->setChildrenCollapsible(false);
    outer->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    auto* runNow = add(new QPushButton("Run Script Now", page), "ButtonTestBuildEvent");
    auto* load = add(new QPushButton("Load...", page), "ButtonLoadStyling");
    auto* save = add(new QPushButton("Save...", page), "ButtonSaveStyling");
    connect(runNow, &QPushButton::clicked, this, [this] { Run([&] { options_->ButtonTestBuildEventClick(); }); });
    connect(load, &QPushButton::clicked, this, [this] { Run([&] { options_->ButtonLoadStylingClick(); }); });
    connect(save, &QPushButton::clicked, this, [this] { Run([&] { options_->ButtonSaveStylingClick(); }); });
    buttons->addWidget(runNow);
    buttons->addStretch(1);
    buttons->addWidget(load);
    buttons->addWidget(save);
    outer->addLayout(buttons);
    return page;
}

QWidget* TfrmOptionsWindow::BuildExecutionPage() {
    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    auto* box = group(" Execute ", page);
    auto* form = new QFormLayout(box);
    auto* runIn = new QLabel("Run in:", box);
    execute_ = add(new QComboBox(box), "ComboBoxExecute");
    connect(execute_, &QComboBox::activated, this,
            [this](int index) { Run([&] { options_->ComboBoxExecuteChange(index); }); });
    form->addRow(runIn, execute_);
    auto* exeLabel = new QLabel("Executable:", box);
    bindEdit("EditCommandLine", &TfrmOptions::EditCommandLine, box);
    form->addRow(exeLabel, controls_["EditCommandLine"]);
    auto* paramLabel = new QLabel("Parameters:", box);
    bindEdit("EditParameters", &TfrmOptions::EditParameters, box);
    form->addRow(paramLabel, controls_["EditParameters"]);
    bindCheck("CheckBoxServeManifest", &TfrmOptions::CheckBoxServeManifest, "Serve manifest file while testing", box);
    bindCheck("CheckBoxUseServer", &TfrmOptions::CheckBoxUseServer, "Use built-in server to run applications", box);
    bindCheck("CheckboxPauseAfterExecution", &TfrmOptions::CheckboxPauseAfterExecution, "Pause after execution", box);
    form->addRow(controls_["CheckBoxServeManifest"]);
    form->addRow(controls_["CheckBoxUseServer"]);
    form->addRow(controls_["CheckboxPauseAfterExecution"]);
    auto* portLabel = new QLabel("Chrome debugging port:", box);
    auto* port = add(new QSpinBox(box), "SpinChromeDebuggingPort");
    port->setRange(1, 65535);
    form->addRow(portLabel, port);
    outer->addWidget(box);
    outer->addStretch(1);
    loads_.push_back([=, this] {
        QStringList items;
        for (const std::string& t : options_->ComboBoxExecute) items << q(t);
        execute_->clear();
        execute_->addItems(items);
        execute_->setCurrentIndex(options_->ExecuteIndex);
        execute_->setEnabled(options_->ComboBoxExecuteEnabled);
        runIn->setEnabled(options_->LabelExecuteEnabled);
        for (QWidget* w : {static_cast<QWidget*>(exeLabel), controls_["EditCommandLine"],
                           static_cast<QWidget*>(paramLabel), controls_["EditParameters"]})
            w->setEnabled(options_->CommandLineEnabled);
        port->setValue(options_->SpinChromeDebuggingPort);
        port->setEnabled(options_->PortEnabled);
        portLabel->setEnabled(options_->PortEnabled);
        controls_["CheckBoxUseServer"]->setEnabled(options_->UseServerEnabled);
        // The project types' list and the rest of the default-options mode.
        ComboBoxProjectType->clear();
        for (const std::string& t : options_->ComboBoxProjectType) ComboBoxProjectType->addItem(q(t));
        ComboBoxProjectType->setCurrentIndex(options_->ProjectTypeIndex);
    });
    stores_.push_back([=, this] {
        options_->ExecuteIndex = execute_->currentIndex();
        options_->SpinChromeDebuggingPort = port->value();
    });
    return page;
}

} // namespace orvel
