// The source page's commands that work on the newest compiled program:
// normalizing the letter case of references, class completion, rename and
// the uses-clause services. None of them compiles; without a program they
// do nothing.
#include <algorithm>
#include <functional>

#include "Orvel.Common.FileUtils.h"
#include "Orvel.Common.Utils.h"
#include "Orvel.Editors.Position.h"
#include "Orvel.Editors.Utf16.h"
#include "Orvel.Frame.EditorSource.h"
#include "Orvel.IDE.Interfaces.h"
#include "Orvel.IDE.Refactor.h"
#include "Orvel.IDE.UnitScanner.h"
#include "zodExprsDictionary.h"
#include "zodUnitSymbols.h"

namespace orvel {

using namespace zod;

namespace {

using SB = QsciScintillaBase;

// Groups the edits made during its lifetime into one undo action. The destructor closes the group,
// so a method that returns early after creating one still leaves the editor's undo nesting
// balanced.
struct UndoStep {
    QsciScintilla* e;
    explicit UndoStep(QsciScintilla* editor) : e(editor) { e->beginUndoAction(); }
    ~UndoStep() { e->endUndoAction(); }
};

// The editor text with CR LF breaks, as the offset helpers count them.
std::u16string CrLfText(QsciScintilla* editor) {
    // Breaks are first reduced to LF and then widened. Going straight to CR LF would turn an
    // existing CR LF into CR CR LF and shift each later offset by one.
    QString text = editor->text();
    text.replace("\r\n", "\n");
    text.replace("\n", "\r\n");
    return text.toStdU16String();
}

UnicodeString U(const std::string& s) { return UnicodeString::fromUtf8(s); }

// The routine heading and empty body that class completion writes.
std::string BodyText(TFuncSymbol* f, bool withClass) {
    // For a method Bar of TFoo without parameters or result this gives "procedure TFoo.Bar;",
    // "begin", an empty line, "end;" and a closing empty line. ClassCompletion counts on that
    // shape: the empty line inside the body is two lines below the heading, and that is where it
    // puts the caret.
    std::string text;
    auto* m = As<TMethodSymbol>(f);
    if (withClass && m && m->IsClassMethod()) text += "class ";
    text += FuncKindToString(f->Kind).toUtf8() + " " + (m ? m->QualifiedName() : f->Name).toUtf8();
    if (f->Params && f->ParamCount() > 0) text += f->ParamsDescription().toUtf8();
    if (f->Typ) text += ": " + f->Typ->Name.toUtf8();
    return text + ";\nbegin\n\nend;\n\n";
}

// The context of a routine's body in the file (the latest when several).
TzodSourceContext* BodyContext(IzodProgram* program, TSymbol* routine, const UnicodeString& file) {
    TzodSourceContext* found = nullptr;
    if (TzodSourceContextMap* map = program->SourceContextMap())
        map->EnumerateContextsOfSymbol(routine, [&](TzodSourceContext* c) {
            if (c->StartPos.SourceFile && FastSameText(c->StartPos.SourceFile->Name, file) &&
                (!found || c->StartPos.Line > found->StartPos.Line))
                found = c;
        });
    return found;
}

// Searches the context tree depth first for the implementation section of one file. A context that
// starts in another file is dropped together with its children, and an interface section is not
// entered, so the walk stays short. Callers must be ready for null.
TzodSourceContext* ImplementationContext(IzodProgram* program, const UnicodeString& file) {
    std::function<TzodSourceContext*(TzodSourceContext*)> scan = [&](TzodSourceContext* c) -> TzodSourceContext* {
        if (!c->StartPos.SourceFile || !FastSameText(c->StartPos.SourceFile->Name, file)) return nullptr;
        if (c->Token == ttIMPLEMENTATION) return c;
        if (c->Token == ttINTERFACE) return nullptr;
        for (int32_t i = 0; i < c->Count(); ++i)
            if (TzodSourceContext* found = scan(c->SubContexts(i))) return found;
        return nullptr;
    };
    TzodSourceContextMap* map = program->SourceContextMap();
    for (int32_t i = 0; map && i < map->Count(); ++i)
        if (TzodSourceContext* found = scan(map->Items(i))) return found;
    return nullptr;
}

} // namespace

bool TfrmEditorSource::FetchProgram(RefPtr<IzodProgram>& program) const { return FetchCompiledProgram(program); }

// ---------------------------------------------------------------------------
// Normalize

int TfrmEditorSource::NormalizeReferences(IzodProgram* program) {
    // Walks the symbol dictionary and rewrites references in this page to the spelling held in the
    // symbol's name. Returns the number of places changed, which is 0 without a program or a
    // dictionary.
    TzodSymbolDictionary* dict = program ? program->SymbolDictionary() : nullptr;
    if (!dict) return 0;
    const UnicodeString file = U(ProgramUnitName());
    int count = 0;
    // One step around the whole run, so a single undo takes back all replacements.
    UndoStep step(editor_);
    for (int32_t i = 0; i < dict->Count(); ++i) {
        TSymbolPositionList* list = dict->Items(i);
        TSymbol* symbol = list->Symbol();
        // A symbol recorded at a single place has no other reference to bring into line with it.
        if (!symbol || symbol->Name.empty() || list->Count() <= 1) continue;
        const QString name = QString::fromStdU16String(std::u16string(symbol->Name.view()));
        for (TSymbolPosition* pos : *list) {
            if (pos->SymbolUsages.Contains(suImplicit)) continue;
            const TScriptPos& at = pos->ScriptPos;
            // Unit names compare alike everywhere, whatever case a uses clause wrote.
            if (!at.SourceFile || !FastSameText(at.SourceFile->Name, file)) continue;
            // The text may have been edited since the compile, so a recorded line can lie beyond
            // the end of the page.
            if (at.Line < 1 || at.Line > LineCount()) continue;
            // Positions are worked out afresh for each reference from line and column, because
            // earlier replacements are already in the text.
            const long from = EditorPosition(editor_, at.Line, at.Col);
            const long to = EditorPosition(editor_, at.Line, at.Col + static_cast<int>(name.size()));
            const QString written = EditorRangeText(editor_, from, to);
            // Only a different letter case is corrected. With the name "Count", a written "COUNT"
            // is replaced, "Count" is left alone, and "Total", found there because the text moved
            // after the compile, is skipped. As the length stays the same, later columns on the
            // line remain valid.
            if (written == name || written.compare(name, Qt::CaseInsensitive) != 0) continue;
            ReplaceEditorRange(editor_, from, to, name);
            ++count;
        }
    }
    return count;
}

void TfrmEditorSource::Normalize() {
    RefPtr<IzodProgram> program;
    if (destroying_ || !FetchProgram(program)) return;
    if (!ConfirmProgramErrors(program.get(), mbYes | mbNo | mbCancel)) return;
    // The page is reported as modified only when at least one reference really changed.
    if (NormalizeReferences(program.get()) > 0) NotifyModified();
}

// ---------------------------------------------------------------------------
// Uses clause

namespace {

// Where the uses clause of the page's unit starts; the main program has none
// of its own symbols, so it is looked up as the program's clause.
bool UsesClauseStart(IzodProgram* program, const std::string& unit, int32_t& column, int32_t& line) {
    // The end of the clause is not needed here, so ec and el only satisfy the call. Column and
    // line start at -1, and callers use them only when the result is true.
    int32_t ec = -1, el = -1;
    column = line = -1;
    if (U(unit) == cMainModuleName) return GetUsesClause(program, nullptr, column, line, ec, el, nullptr);
    auto* symbol = program->Table() ? As<TUnitSymbol>(program->Table()->FindSymbol(U(unit), cvMagic,
                                                                                     TUnitSymbol::StaticClass()))
                                    : nullptr;
    return symbol && GetUsesClauseStart(symbol, program, column, line);
}

bool Listed(const std::vector<std::u16string>& names, const std::string& unit) {
    // Compares without regard to letter case, as Pascal names do: "sysutils" is found in a list
    // holding "SysUtils".
    const UnicodeString wanted = U(unit);
    return std::any_of(names.begin(), names.end(),
                       [&](const std::u16string& n) { return FastSameText(UnicodeString(n), wanted); });
}

} // namespace

bool TfrmEditorSource::IsUnitInUses(const std::string& unitName) {
    RefPtr<IzodProgram> program;
    if (destroying_ || !FetchProgram(program)) return false;
    int32_t column = -1, line = -1;
    if (!UsesClauseStart(program.get(), ProgramUnitName(), column, line)) return false;
    std::vector<std::u16string> names;
    // The clause's start comes from the compiled program but the names are read from the current
    // text. A unit typed in after the last compile is thus seen, as long as the start of the
    // clause has not moved.
    ParseUsesClauseAt(CrLfText(editor_), column, line, names);
    return Listed(names, unitName);
}

void TfrmEditorSource::AddUnitToUses(const std::string& unitName) {
    RefPtr<IzodProgram> program;
    if (destroying_ || !FetchProgram(program)) return;
    if (!ConfirmProgramErrors(program.get(), mbYes | mbNo)) return;
    int32_t column = -1, line = -1;
    if (!UsesClauseStart(program.get(), ProgramUnitName(), column, line)) return;
    const std::u16string text = CrLfText(editor_);
    // This offset counts two characters per line break, so it fits only the text made by CrLfText
    // and must not be used as an editor position.
    const int start = LineColToOffset(text, column, line);
    // An offset below 1 is taken as no usable place in the text.
    if (start < 1) return;
    std::vector<std::u16string> names;
    ParseUsesClause(text, start, names);
    // A unit already in the clause, in whatever letter case, is not added twice.
    if (Listed(names, unitName)) return;
    int semiColumn = 0, semiLine = 0;
    // The semicolon's offset goes back to line and column before it reaches the editor, whose own
    // line breaks may be shorter than CR LF.
    OffsetToLineCol(text, FindSemicolon(text, start), semiColumn, semiLine);
    const long at = EditorPosition(editor_, semiLine, semiColumn);
    // Makes sure that the character found really is the semicolon before anything is written. This
    // also stops when the clause has no end or the text has shifted.
    if (at >= editor_->length() || editor_->SendScintilla(SB::SCI_GETCHARAT, at) != ';') return;
    editor_->SendScintilla(SB::SCI_GOTOPOS, at);
    editor_->insert(QString::fromStdString(", " + unitName));
    // Puts the caret behind the new name. With the semicolon at column 10 and the unit Foo, ",
    // Foo" fills columns 10 to 14 and the caret goes to 10 + 2 + 3 = 15, where the semicolon now
    // stands.
    editor_->SendScintilla(SB::SCI_GOTOPOS, EditorPosition(editor_, semiLine, semiColumn + 2 +
                                                                                 static_cast<int>(QString::fromStdString(unitName).size())));
}

// ---------------------------------------------------------------------------
// Class completion

void TfrmEditorSource::ClassCompletion() {
    // Adds what is missing for the thing at the caret. Inside a structured type or one of its
    // methods, that means absent declarations and absent bodies; on a routine heading in the
    // interface section, its body. Positions come from the last compile, so lines added on the way
    // have to be counted in by hand.
    RefPtr<IzodProgram> program;
    if (destroying_ || !FetchProgram(program)) return;
    TzodSourceContextMap* map = program->SourceContextMap();
    if (!map) return;
    const std::string unit = ProgramUnitName();
    const UnicodeString file = U(unit);
    const int caretColumn = CaretX(), caretLine = CaretY();
    const int tab = std::max(1, EditorServices().TabWidth);

    // From the outermost context inwards along the caret.
    TStructuredTypeSymbol* type = nullptr;
    TFuncSymbol* routine = nullptr;
    int32_t count = map->Count();
    // The top level is read from the map itself, the deeper ones from the context entered last.
    auto at = [&](TzodSourceContext* parent, int32_t i) { return parent ? parent->SubContexts(i) : map->Items(i); };
    TzodSourceContext* parent = nullptr;
    // Each round enters the first child that holds the caret. The walk ends at the first type or
    // unimplemented routine, or when no child contains the caret.
    while (!type && !routine) {
        TzodSourceContext* entered = nullptr;
        for (int32_t i = 0; i < count && !entered; ++i)
            if (TzodSourceContext* c = at(parent, i); c->IsPositionInContext(caretColumn, caretLine, file)) entered = c;
        if (!entered) break;
        TSymbol* s = entered->ParentSym;
        if (auto* st = As<TStructuredTypeSymbol>(s)) {
            type = st;
        } else if (auto* m = As<TMethodSymbol>(s); m && m->StructSymbol) {
            type = As<TStructuredTypeSymbol>(m->StructSymbol);
        } else if (TFuncSymbol* f = s ? s->AsFuncSymbol() : nullptr;
                   f && s->Is<TFuncSymbol>() && entered->Parent && entered->Parent->Token == ttINTERFACE) {
            int32_t c = 0, l = 0;
            // A routine that already has a body is not picked, and the walk simply goes on
            // inwards.
            if (!GetImplementationPos(f, program.get(), c, l)) routine = f;
        }
        parent = entered;
        count = entered->Count();
    }

    if (type) {
        // Interfaces and abstract classes are left without completion.
        if (type->Is<TInterfaceSymbol>()) return;
        if (auto* cls = As<TClassSymbol>(type); cls && cls->IsAbstract()) return;
        std::vector<std::string> declarations;
        std::vector<TMethodSymbol*> bodies;
        // Stays 0 when no method of the type has a declaration in the source, which later selects
        // the branch that writes a private section.
        int lastDeclared = 0;
        TzodSourceContext* lastBody = nullptr;
        for (int32_t i = 0; type->Members && i < type->Members->Count(); ++i) {
            auto* m = As<TMethodSymbol>(type->Members->GetSymbol(i));
            // Abstract methods need no body, and members whose owner is another type are not
            // completed here.
            if (!m || m->IsAbstract() || m->Name.empty() || m->StructSymbol != type) continue;
            int32_t c = 0, l = 0;
            if (GetDeclarationPos(m, program.get(), c, l)) {
                lastDeclared = std::max(lastDeclared, static_cast<int>(l));
            } else {
                std::string description = m->GetDescription().toUtf8();
                // A method without parameters is declared without brackets: "procedure Foo()"
                // becomes "procedure Foo".
                for (size_t p; (p = description.find("()")) != std::string::npos;) description.erase(p, 2);
                declarations.push_back(std::string(static_cast<size_t>(tab * 2), ' ') + description + ";");
            }
            if (GetImplementationPos(m, program.get(), c, l)) {
                TzodSourceContext* body = BodyContext(program.get(), m, file);
                // Keeps the body that ends furthest down, so that new bodies follow all the
                // existing ones of the type.
                if (body && (!lastBody || body->EndPos.Line > lastBody->EndPos.Line)) lastBody = body;
            } else {
                bodies.push_back(m);
            }
        }
        if (declarations.empty() && bodies.empty()) return;
        std::sort(declarations.begin(), declarations.end());
        // Covers the declarations and the bodies together, so one undo removes both.
        UndoStep step(editor_);
        // Number of lines written into the type so far. The program's line numbers below that
        // point are too small by this amount.
        int inserted = 0;
        if (!declarations.empty()) {
            int line = lastDeclared + 1;
            QString text;
            if (lastDeclared == 0) {
                TzodSourceContext* context = nullptr;
                FindTypeDeclarationContext(program.get(), type, context);
                if (!context) return;
                line = context->StartPos.Line + 1;
                text += QString(tab, ' ') + "private\n";
                ++inserted;
            }
            for (const std::string& d : declarations) text += QString::fromStdString(d) + "\n";
            inserted += static_cast<int>(declarations.size());
            editor_->SendScintilla(SB::SCI_GOTOPOS, EditorPosition(editor_, line, 1));
            editor_->insert(text);
        }
        if (!bodies.empty()) {
            int line = 0;
            QString text;
            if (lastBody) {
                line = lastBody->EndPos.Line + 2 + inserted;
            } else {
                // The type's comment line heads its methods.
                const QString head = "{ " + QString::fromStdU16String(std::u16string(type->Name.view())) + " }";
                TzodSourceContext* impl = ImplementationContext(program.get(), file);
                if (!impl) return;
                // The search for the type's comment reads the live text, which already holds the
                // new declarations, so it starts from the shifted line.
                const int from = impl->StartPos.Line + inserted;
                for (int l = from; l <= LineCount() && !line; ++l)
                    if (EditorLineText(editor_, l - 1).startsWith(head)) {
                        line = l + 1;
                        // An empty line below the comment is kept, and the bodies start after it.
                        if (line <= LineCount() && EditorLineText(editor_, line - 1).trimmed().isEmpty()) ++line;
                    }
                // No body and no comment line yet: both go to the end of the implementation
                // section, the comment and an empty line first.
                if (!line) {
                    int32_t endColumn = 0, endLine = 0;
                    if (!FindImplementationEnd(program.get(), unit, endColumn, endLine)) return;
                    line = endLine + inserted;
                    text = head + "\n\n";
                }
            }
            for (TMethodSymbol* m : bodies) text += QString::fromStdString(BodyText(m, true));
            // Past the end: the text gets the lines it lacks.
            while (line > editor_->lines()) editor_->append("\n");
            editor_->SendScintilla(SB::SCI_GOTOPOS, EditorPosition(editor_, line, 1));
            editor_->insert(text);
            // The text begins with a brace only if the type's comment was just put in front. Those
            // two lines push the first body down: inserted at 50, the heading is at 52 and the
            // caret goes to the empty line at 54.
            const int headLines = text.startsWith('{') ? 2 : 0;
            ShowLine(1, line + headLines + 2);
            // Indents the caret by one tab width in virtual space, so the empty line gets no
            // blanks unless something is typed. The anchor is moved by the same amount, otherwise
            // a selection would appear.
            editor_->SendScintilla(SB::SCI_SETSELECTIONNCARETVIRTUALSPACE, 0L, static_cast<long>(tab));
            editor_->SendScintilla(SB::SCI_SETSELECTIONNANCHORVIRTUALSPACE, 0L, static_cast<long>(tab));
        }
        NotifyModified();
        return;
    }

    if (!routine) return;
    TzodSourceContext* impl = ImplementationContext(program.get(), file);
    if (!impl) return;
    // Before the first implemented routine with a greater name, else before
    // the initialization section or the end of the implementation section.
    int line = 0;
    // Keeps a sorted implementation section sorted. Methods and contexts that are not routines are
    // passed over, and names are compared by their exact characters, so upper case sorts before
    // lower case.
    for (int32_t i = 0; i < impl->Count() && !line; ++i) {
        TzodSourceContext* c = impl->SubContexts(i);
        TSymbol* s = c->ParentSym;
        if (!s || !s->AsFuncSymbol() || As<TMethodSymbol>(s)) continue;
        if (s->Name.toUtf8() > routine->Name.toUtf8()) line = c->StartPos.Line;
    }
    if (!line) {
        if (TzodSourceContext* init = impl->Parent ? impl->Parent->FindContextByToken(ttINITIALIZATION) : nullptr)
            line = init->StartPos.Line;
    }
    if (!line) {
        int32_t endColumn = 0, endLine = 0;
        if (!FindImplementationEnd(program.get(), unit, endColumn, endLine)) return;
        line = endLine;
    }
    {
        // The inner block ends the undo step before the caret is moved.
        UndoStep step(editor_);
        editor_->SendScintilla(SB::SCI_GOTOPOS, EditorPosition(editor_, line, 1));
        editor_->insert(QString::fromStdString(BodyText(routine, false)));
    }
    // The heading stands at the insertion line and the empty line of the body two lines below it.
    ShowLine(1, line + 2);
    editor_->SendScintilla(SB::SCI_SETSELECTIONNCARETVIRTUALSPACE, 0L, static_cast<long>(tab));
    editor_->SendScintilla(SB::SCI_SETSELECTIONNANCHORVIRTUALSPACE, 0L, static_cast<long>(tab));
    NotifyModified();
}

// ---------------------------------------------------------------------------
// Rename

void TfrmEditorSource::Rename() {
    RefPtr<IzodProgram> program;
    if (destroying_ || !FetchProgram(program)) return;
    // The refactoring asks about errors in the program itself.
    TzodSymbolDictionary* dict = program->SymbolDictionary();
    if (!dict) return;
    // The dictionary records a symbol where its name starts.
    const int line = CaretY();
    long pos = editor_->SendScintilla(SB::SCI_GETCURRENTPOS);
    // Start of the word around the caret, needed when the caret stands in the middle or at the end
    // of a name.
    long start = editor_->SendScintilla(SB::SCI_WORDSTARTPOSITION, pos, 1L);
    const UnicodeString file = U(ProgramUnitName());
    // The exact caret position is tried first, the word start only when nothing is recorded there.
    TSymbol* symbol = dict->FindSymbolAtPosition(CaretX(), line, file);
    if (!symbol) symbol = dict->FindSymbolAtPosition(CaretOfPosition(editor_, start).Column, line, file);
    if (!symbol) return;
    // The project stays null for a page without a project file or with another kind of project,
    // and is passed on like that.
    TOrvelProject* project = ProjectFile() ? dynamic_cast<TOrvelProject*>(&ProjectFile()->Project()) : nullptr;
    // Without a window the page still edits itself.
    TPageInfoList own;
    // The window's list lets the refactoring reach the other open pages. The local list holds just
    // this page and lives until the rename has returned.
    TPageInfoList* pages = IDEService() ? IDEService()->GetPageInfoList() : nullptr;
    if (!pages) {
        own.AddPage(0, this);
        pages = &own;
    }
    CreateRefactor(project, pages)->RenameSymbol(symbol, {});
}

} // namespace orvel
