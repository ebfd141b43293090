/*
 * Runs a generator script that fills a new project with program, unit, form, resource and other
 * files. The constructor sets up the script runner and declares the unit; Execute then lends one
 * TGeneratorProject to the declared functions through FProject, compiles and runs the script, and
 * takes the project back. Script item objects carry a pointer to their project item, while the
 * project owns the items. Items enter the project through TGeneratorProject::AddFile, which
 * enforces the rules on types and targets, or with a whole project file through LoadFromFile.
 */
#include "Orvel.API.ProjectGenerator.h"

#include <filesystem>
#include <fstream>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.GlobalFiles.h"
#include "Orvel.Common.ScriptStop.h"
#include "zodVCLGUIFunctions.h"

namespace fs = std::filesystem;

using namespace zod;

namespace orvel {

namespace {

// Raised when TGeneratorProject refuses a base name or an item; the script functions below raise
// the plain Exception for their own failures.
class EGeneratorError : public Exception {
    ZOD_CLASS(EGeneratorError, Exception)
public:
    using Exception::Exception;
};

std::string U8(const UnicodeString& s) { return s.toUtf8(); }
UnicodeString U16(const std::string& s) { return UnicodeString::fromUtf8(s); }

// The project item a script object carries; objects a script made itself
// carry none.
TOrvelProjectFile& ItemOf(TObject* ext) {
    // The pointer was put there either by the script constructor of TOrvelProject or by one of the
    // Add functions, which pass the new item to the constructor of the result class.
    if (auto* item = As<TOrvelProjectFile>(ext)) return *item;
    throw Exception(u"Assertion failed: the object carries no project item");
}

// The comparison with pftJS relies on the order of the enumeration: a type placed after it is
// refused for each target until this line changes. Forms, HTML and CSS belong to the browser
// alone, so AddCssFile under ptNodeJS ends in AddFile's exception.
bool Supported(TProjectTarget target, TOrvelProjectFileType type) {
    if (type == pftUnknown || type > pftJS) return false;
    if (target == ptBrowser) return true;
    return type == pftProject || type == pftUnit || type == pftResource || type == pftJS;
}

const char* ExtensionOf(TOrvelProjectFileType type) {
    switch (type) {
    case pftUnit:
    case pftForm: return ".pas";
    case pftHtml: return ".html";
    case pftCss: return ".css";
    case pftJS: return ".js";
    // The program item gets its extension in NewProgramFile, and resources keep the bare name.
    default: return "";
    }
}

} // namespace

// ---------------------------------------------------------------------------
// TGeneratorProject

std::string TGeneratorProject::GetNewName(const std::string& base) const {
    // Only spaces are trimmed, at both ends, so a base of nothing but spaces counts as empty and
    // is refused.
    std::string b = base;
    while (!b.empty() && b.back() == ' ') b.pop_back();
    while (!b.empty() && b.front() == ' ') b.erase(b.begin());
    if (b.empty()) throw EGeneratorError(u"GetNewNameOf() failed: default name was empty");
    // Takes the lowest free number from 1 upwards and always appends one. With Unit1 and Unit3
    // present the result is Unit2. The name is not reserved: it stays free until an item bearing
    // it is added.
    for (int n = 1;; ++n) {
        std::string name = b + std::to_string(n);
        if (!Project.Files.FindByName(name)) return name;
    }
}

// The item refers to the project but is not part of it yet; the caller passes it on to AddFile.
std::unique_ptr<TOrvelProjectFile> TGeneratorProject::NewProgramFile(const std::string& name) {
    auto item = std::make_unique<TOrvelProjectFile>(Project, pftProject);
    item->SetName(name);
    if (ExternalItems) item->SetFileName(name + ".kpr");
    return item;
}

TOrvelProjectFile& TGeneratorProject::AddFile(std::unique_ptr<TOrvelProjectFile> item, int position) {
    // The null test has to come first, as the other conditions read the item. Refused are types
    // the target does not support, a second program item, and an item the project already holds.
    if (!item || !Supported(Target, item->FileType()) ||
        (item->FileType() == pftProject && Project.Files.FindByType(pftProject)) || Project.Files.IndexOf(item.get()) >= 0)
        throw EGeneratorError(u"You cannot add this file to the project");
    // Taken before the move, since item is empty afterwards while the object itself lives on in
    // the project's list.
    TOrvelProjectFile& added = *item;
    // A negative position appends; 0 puts the item in front, as is done for the program.
    if (position < 0)
        Project.Files.Add(std::move(item));
    else
        Project.Files.Insert(position, std::move(item));
    Project.Changed();
    return added;
}

void TGeneratorProject::ImportFromFile(const std::string& fileName) {
    Project.LoadFromFile(fileName);
    // The project keeps the loaded content but not the path, so it does not pass for the template
    // file it was read from.
    Project.FileName.clear();
}

// ---------------------------------------------------------------------------
// TProjectGeneratorAPI

TProjectGeneratorAPI::TProjectGeneratorAPI(TzodClassesLib* classes)
    : FRunner(std::make_unique<TDadadaVizAvador>()),
      FRestrictedFileSystem(std::make_unique<TzodRestrictedFileSystem>()),
      FNoFileSystem(std::make_unique<TzodNoFileSystem>()), FClasses(classes) {
    // A library passed in stays the caller's; otherwise the module owns one. The rest of the code
    // uses FClasses and need not know which case applies.
    if (!FClasses) {
        FOwnClasses = std::make_unique<TzodClassesLib>();
        FClasses = FOwnClasses.get();
    }
    TzodConfiguration& config = FRunner->Config();
    config.CompilerOptions = CompilerOptions(coOptimize, coAssertions, coAllowClosures);
    // The configuration gets raw pointers, so both file system objects have to live as long as the
    // runner uses them. Compiling works with the one that offers no files, running with the
    // restricted one.
    config.CompileFileSystem = FNoFileSystem.get();
    config.RuntimeFileSystem = FRestrictedFileSystem.get();
    TzodUnit& unit = AddUnit(u"OrvelApi.NewProject");
    // The unit declares a field of type TList and creates such a list in a constructor, and that
    // class comes from Classes.
    unit.Dependencies.Add(u"Classes");
    Declare(unit);
    // Attached last, when the unit is completely declared.
    SetScript(FRunner.get());
}

// Detaches the module before its members go, the runner among them.
TProjectGeneratorAPI::~TProjectGeneratorAPI() { SetScript(nullptr); }

// Without a handler the text is dropped. The call itself neither stops the script nor marks the
// run as failed.
void TProjectGeneratorAPI::DoError(const std::string& text) {
    if (OnError) OnError(this, text);
}

bool TProjectGeneratorAPI::Execute(const std::string& script, TGeneratorProject& project) {
    // The declared functions find their project through this pointer, so it is set before anything
    // can run and cleared at the end.
    FProject = &project;
    FLastErrors.clear();
    // The class library may be attached to another script at this moment. That script is
    // remembered and put back below, so a generator run leaves the library as it found it.
    TDadadaVizAvador* previous = FClasses->Script();
    FClasses->SetScript(FRunner.get());
    bool ok = false;
    try {
        // An empty program would "succeed" and leave a project without items.
        if (TrimBlanks(script).empty()) throw zod::Exception("No script provided");
        RefPtr<IzodProgram> prog = FRunner->Compile(U16(script));
        std::string errors;
        // Each compile message counts, whatever its kind: its text makes errors non-empty, and
        // then the program is not run at all.
        for (int32_t i = 0; i < prog->Msgs().Count(); ++i) errors += U8(prog->Msgs().Msgs(i)->FormattedText()) + "\r\n";
        if (errors.empty()) {
            // A run that ends with an error or overruns its time fails the
            // generation: the caller must not adopt a half-built project.
            RefPtr<IzodProgramExecution> exec = prog->Execute(TimeoutMilliseconds);
            for (int32_t i = 0; i < exec->RuntimeMsgs().Count(); ++i)
                errors += U8(exec->RuntimeMsgs().Msgs(i)->FormattedText()) + "\r\n";
            // Checked only with a positive limit. The notice goes in front of the collected
            // messages, so with a limit of 5000 the text starts with the line about 5000 ms.
            if (TimeoutMilliseconds > 0 && StoppedAtTimeLimit(exec->RuntimeMsgs()))
                errors = "The generator script ran longer than " + std::to_string(TimeoutMilliseconds) +
                         " ms and was stopped\r\n" + errors;
        }
        ok = errors.empty();
        FLastErrors = errors;
    } catch (const std::exception& e) {
        // Failures thrown on the way, the empty script included, end up in the same text as
        // messages do, so callers have one place to look.
        FLastErrors = std::string(e.what()) + "\r\n";
    }
    // Reached after success and after a caught exception alike. Library and project pointer are
    // restored before the error is shown, so a handler already sees the state from before the run.
    FClasses->SetScript(previous);
    FProject = nullptr;
    if (!ok) {
        // A handler takes the place of the message box; the two are not combined.
        if (OnShowErrors)
            OnShowErrors(FLastErrors);
        else
            Prompt().ShowMessage(U16(FLastErrors));
    }
    return ok;
}

void TProjectGeneratorAPI::Declare(TzodUnit& unit) {
    TzodEnumeration& target = unit.Enumerations.Add(u"TTarget");
    // The order has to match TProjectTarget, because SetTarget casts the script's number straight
    // to that type.
    for (const char16_t* name : {u"ptNone", u"ptBrowser", u"ptNodeJS", u"ptEspruino"}) target.Element(name);
    TzodArray& files = unit.Arrays.Add(u"TOrvelProjectFiles");
    files.DataType = u"TCustomOrvelProjectItem";
    files.SetIsDynamic(true);

    // Resolved at each call, since Declare runs in the constructor, before there is a project. A
    // function called outside Execute gets an exception instead of a stale project.
    auto project = [this]() -> TGeneratorProject& {
        if (!FProject) throw Exception(u"No project is being generated");
        return *FProject;
    };

    TzodClass& base = unit.Classes.Add(u"TCustomOrvelProjectItem");
    auto accessor = [&](TzodClass& cls, const char16_t* name, TzodVisibility visibility, std::function<void(TProgramInfo&, TOrvelProjectFile&)> run,
                        bool setter) -> TzodMethod& {
        // One helper declares both kinds: a setter takes a String named Value, a getter returns a
        // String. ItemOf runs before the given function, which can thus rely on a valid item.
        TzodMethod& m = cls.Methods.Add(name);
        if (setter)
            m.Param(u"Value", u"String");
        else
            m.Returns(u"String");
        m.Visibility = visibility;
        m.Eval([run](TProgramInfo& info, TObject* ext) { run(info, ItemOf(ext)); });
        return m;
    };
    accessor(base, u"GetName", cvPrivate, [](TProgramInfo& info, TOrvelProjectFile& item) { info.SetResultAsString(U16(item.Name())); }, false);
    accessor(base, u"SetName", cvPrivate, [](TProgramInfo& info, TOrvelProjectFile& item) {
        std::string name = U8(info.GetParamAsString(0));
        item.SetName(name);
        // The root of a form carries the name as well, so both are changed together; for items
        // without a form Form() gives null.
        if (TOrvelForm* form = item.Form()) form->Root().SetName(name);
    }, true);
    accessor(base, u"GetNotes", cvPrivate, [](TProgramInfo& info, TOrvelProjectFile& item) { info.SetResultAsString(U16(item.Notes())); }, false);
    accessor(base, u"SetNotes", cvPrivate, [](TProgramInfo& info, TOrvelProjectFile& item) { item.SetNotes(U8(info.GetParamAsString(0))); }, true);
    base.Properties.Add(u"Name").Type(u"String").Read(u"GetName").Write(u"SetName");
    base.Properties.Add(u"Notes").Type(u"String").Read(u"GetNotes").Write(u"SetNotes");

    TzodClass& source = unit.Classes.Add(u"TCustomOrvelProjectItemSource").Inherits(u"TCustomOrvelProjectItem");
    accessor(source, u"GetSource", cvProtected, [](TProgramInfo& info, TOrvelProjectFile& item) {
        info.SetResultAsString(U16(item.Source()));
    }, false);
    accessor(source, u"SetSource", cvPrivate, [](TProgramInfo& info, TOrvelProjectFile& item) {
        item.SetSource(U8(info.GetParamAsString(0)));
    }, true);
    source.Properties.Add(u"Source").Type(u"String").Read(u"GetSource").Write(u"SetSource");
    TzodMethod& generate = source.Methods.Add(u"Generate");
    // Abstract here, so each concrete source class below needs an override before a script can
    // create it.
    generate.SetAttributes(MethodAttrs(maVirtual, maAbstract));

    auto override = [](TzodClass& cls, TMethodEvalEvent eval = {}) {
        TzodMethod& m = cls.Methods.Add(u"Generate");
        m.SetAttributes(MethodAttr(maOverride));
        // Without a given body the override does nothing, which is enough to make the class
        // concrete.
        m.Eval(eval ? eval : [](TProgramInfo&, TObject*) {});
    };

    // The item classes: bound to their item by TObject's constructor.
    TzodClass& itemUnit = unit.Classes.Add(u"TOrvelProjectItemUnit").Inherits(u"TCustomOrvelProjectItemSource");
    // Replaces the whole source with a fresh unit text for the item's current name and the target
    // chosen so far, so name and target should be set first.
    override(itemUnit, [project](TProgramInfo&, TObject* ext) {
        TOrvelProjectFile& item = ItemOf(ext);
        TSourceGeneratorUnit generator(&project().Project, project().Target);
        item.SetSource(generator.Generate(item.Name()));
    });
    TzodClass& form = unit.Classes.Add(u"TOrvelProjectItemForm").Inherits(u"TOrvelProjectItemUnit");
    form.IsSealed = true;
    // Form data has no host side: it reads as an empty text.
    accessor(form, u"GetFormData", cvProtected, [](TProgramInfo& info, TOrvelProjectFile&) { info.SetResultAsString(UnicodeString()); }, false);
    accessor(form, u"SetFormData", cvPrivate, [](TProgramInfo&, TOrvelProjectFile&) {}, true);
    form.Properties.Add(u"FormData").Type(u"String").Read(u"GetFormData").Write(u"SetFormData");
    // Needed although TOrvelProjectItemUnit has an override: without its own, a form would inherit
    // the unit's and have its source replaced by that of a plain unit.
    override(form);
    for (const char16_t* name : {u"TOrvelProjectItemTemplate", u"TOrvelProjectItemCSS", u"TOrvelProjectItemJavaScript"}) {
        TzodClass& cls = unit.Classes.Add(name).Inherits(u"TCustomOrvelProjectItemSource");
        cls.IsSealed = true;
        override(cls);
    }
    // Derives from the base without Source and Generate, as a resource holds data and not text.
    unit.Classes.Add(u"TOrvelProjectItemResource").Inherits(u"TCustomOrvelProjectItem").IsSealed = true;

    TzodClass& proj = unit.Classes.Add(u"TOrvelProject").Inherits(u"TCustomOrvelProjectItemSource");
    proj.Fields.Add(u"FProjectFiles").Type(u"TList").Visibility = cvPrivate;
    proj.Constructors.Add(u"Create").Param(u"Name", u"String", Variant(u"")).Param(u"Source", u"String", Variant(u""))
        .Eval([project](TProgramInfo& info, TObject*& ext) {
            TGeneratorProject& p = project();
            // The program goes to the front of the list. It starts with the project's name, or
            // "Project" if that is empty. AddFile allows a single program item, so creating a
            // second TOrvelProject in the same project throws.
            TOrvelProjectFile& item = p.AddFile(p.NewProgramFile(p.Project.Name().empty() ? std::string("Project") : p.Project.Name()), 0);
            std::string name = U8(info.GetParamAsString(0)), text = U8(info.GetParamAsString(1));
            // Both parameters default to an empty text, which means keeping what the item already
            // has.
            if (!name.empty()) item.SetName(name);
            if (!text.empty()) item.SetSource(text);
            // The list has to exist before the first Add function runs, because each of them
            // appends its result to it.
            RefPtr<IInfo> list = info.GetVars(u"TList")->GetConstructor(u"Create", nullptr)->Call();
            info.GetVars(u"Self")->Member(u"FProjectFiles")->SetValue(list->Value());
            // Binds the script object to the program item, so that the inherited Name, Notes and
            // Source work on it.
            ext = &item;
        });
    override(proj);

    struct TAdder {
        const char16_t* Function;
        const char16_t* ResultClass;
        TOrvelProjectFileType Type;
        const char* DefaultName;
        bool Numbered;
    };
    // One row for each Add function; the result classes are declared above. The closure keeps its
    // own copy of the row, as the table is gone once the loop ends.
    for (const TAdder& a : {TAdder{u"AddUnitFile", u"TOrvelProjectItemUnit", pftUnit, "Unit", true},
                            {u"AddFormFile", u"TOrvelProjectItemForm", pftForm, "Form", true},
                            {u"AddTemplateFile", u"TOrvelProjectItemTemplate", pftHtml, "Template", false},
                            {u"AddCssFile", u"TOrvelProjectItemCSS", pftCss, "Theme", true},
                            {u"AddJavaScriptFile", u"TOrvelProjectItemJavaScript", pftJS, "Script", true},
                            {u"AddResourceFile", u"TOrvelProjectItemResource", pftResource, "Res", true}}) {
        bool resource = a.Type == pftResource;
        proj.Methods.Add(a.Function).Param(u"Name", u"String", Variant(u""))
            .Param(resource ? u"FileName" : u"Source", u"String", Variant(u"")).Returns(a.ResultClass)
            .Eval([project, a, resource](TProgramInfo& info, TObject*) {
                TGeneratorProject& p = project();
                // Until AddFile takes it, the item belongs to this call, so an exception such as a
                // missing resource file leaves the project's list unchanged.
                auto item = std::make_unique<TOrvelProjectFile>(p.Project, a.Type);
                // The item first gets a default name, for example Unit2 when Unit1 exists, and a
                // non-empty parameter then replaces it as given. Templates are the one kind whose
                // default carries no number.
                item->SetName(a.Numbered ? p.GetNewName(a.DefaultName) : std::string(a.DefaultName));
                std::string name = U8(info.GetParamAsString(0)), second = U8(info.GetParamAsString(1));
                if (!name.empty()) item->SetName(name);
                // Done once the final name is known, so that the form's root matches its item.
                if (TOrvelForm* form = item->Form()) form->Root().SetName(item->Name());
                if (resource) {
                    // The content comes from the named file, as the environment's
                    // project adds a resource.
                    if (!second.empty()) {
                        // Binary mode keeps the bytes as they are, without conversion of line
                        // ends.
                        std::ifstream in(second, std::ios::binary);
                        if (!in) throw Exception(u"File not found (" + U16(second) + u")");
                        item->SetData(std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
                    }
                } else if (!second.empty()) {
                    item->SetSource(second);
                }
                // Built from the final name: a unit Unit1 becomes Unit1.pas, while a resource has
                // no extension added to its name.
                if (p.ExternalItems) item->SetFileName(item->Name() + (resource ? std::string() : ExtensionOf(a.Type)));
                if (TOrvelForm* form = item->Form()) {
                    form->AutoCreate.IsAutoCreate = true;
                    // Works only before the form is added: the search finds no form for the first
                    // one, which becomes the main form, and finds an earlier one for the others.
                    // The creation order continues after the highest in use, so 2 leads to 3.
                    form->AutoCreate.IsMainForm = !p.Project.Files.FindByType(pftForm);
                    form->AutoCreate.Order = p.Project.Files.GetMaxAutoCreateOrder() + 1;
                }
                // Ownership passes to the project here. If the target does not support the type
                // this throws, and neither the script object nor the list entry is made.
                TOrvelProjectFile& added = p.AddFile(std::move(item));
                // The script object is created around the added item, which is what ItemOf later
                // returns. The same object goes into the list and back to the script.
                RefPtr<IInfo> made = info.GetVars(a.ResultClass)->GetConstructor(u"Create", &added)->Call();
                info.GetVars(u"Self")->Member(u"FProjectFiles")->Method(u"Add")->Call({made->Value()});
                info.SetResultAsVariant(made->Value());
            });
    }
    proj.Methods.Add(u"LoadOptionsFromFile").Param(u"FileName", u"String", Variant(u"")).Eval([project](TProgramInfo& info, TObject*) {
        std::string name = U8(info.GetParamAsString(0));
        std::error_code ec;
        // An empty name or a missing file is passed over silently and the options stay as they
        // are. The error code form of the test reports failure as false and does not throw.
        if (!name.empty() && fs::is_regular_file(name, ec)) project().Project.Options.LoadFromFile(name);
    });
    proj.Methods.Add(u"LoadSourceFromFile").Param(u"FileName", u"String", Variant(u"")).Eval([this, project](TProgramInfo& info, TObject* ext) {
        std::string name = U8(info.GetParamAsString(0));
        std::string text;
        std::error_code ec;
        // A failure leaves the source untouched and is only reported through DoError, so the
        // script goes on; LoadFromFile below throws instead.
        if (!name.empty() && fs::is_regular_file(name, ec) && TryLoadTextFile(name, text))
            ItemOf(ext).SetSource(text);
        else
            DoError("File not found (" + name + ")");
        (void)project;
    });
    proj.Methods.Add(u"LoadFromFile").Param(u"FileName", u"String").Eval([project](TProgramInfo& info, TObject*) {
        std::string name = U8(info.GetParamAsString(0));
        // Only project files of the repository folder serve as templates.
        fs::path repository = fs::weakly_canonical(TGlobalFiles::GetRepositoryFolder());
        // Relative names count from the repository folder. Resolving links and dot segments first
        // makes the comparison work on real locations and not on spelling.
        fs::path full = fs::weakly_canonical(fs::path(name).is_absolute() ? fs::path(name) : repository / name);
        auto rel = full.lexically_relative(repository);
        // With "web/app.kpr" the relative path starts with "web" and is accepted; "../app.kpr"
        // leaves ".." in front and is refused. The path is empty when no relative form exists, as
        // between two drives on Windows.
        if (rel.empty() || *rel.begin() == "..")
            throw Exception(u"Project file " + U16(name) + u" is outside the repository folder");
        std::error_code ec;
        if (!fs::is_regular_file(full, ec)) throw Exception(u"Project file " + U16(full.string()) + u" not found");
        TGeneratorProject& p = project();
        // Comes after the checks, so a refused or missing file leaves the items in place. The
        // loaded project then replaces them and is not merged with them.
        p.Project.Files.Clear();
        p.ImportFromFile(full.string());
    });
    TzodMethod& setTarget = proj.Methods.Add(u"SetTarget").Param(u"Value", u"TTarget");
    setTarget.Visibility = cvPrivate;
    setTarget.Eval([project](TProgramInfo& info, TObject*) {
        int64_t v = info.GetParamAsInteger(0);
        // A number outside the enumeration is ignored and the target stays. The target counts from
        // the next call on, in AddFile's type check and in the unit generator, and is not applied
        // to items added earlier.
        if (v >= ptNone && v <= ptEspruino) project().Target = static_cast<TProjectTarget>(v);
    });
    // Scripts can set the target but not read it, as the property has no getter.
    proj.Properties.Add(u"Target").Type(u"TTarget").Write(u"SetTarget");
}

} // namespace orvel
