/*
 * Compiles and runs small scripts, then reads and writes their variables, parameters, results and
 * objects from the host side through program information. An info object resolves a name in the
 * table of its function, or of the main program when it has none, and reaches the value through
 * the execution's stack, so it works between the program's start and its end. Where a test needs a
 * function call, a frame is laid out on the stack by hand instead of running one. Services that
 * create function views and script objects can be swapped for a recording version, which has to be
 * installed before the program is compiled and removed after it has ended.
 */
#include <gtest/gtest.h>

#include "zodClasses.h"
#include "zodComp.h"
#include "zodExprsProgramInfo.h"
#include "zodFunctions.h"
#include "zodScriptTestUtils.h"

using namespace zod;

namespace {

using scripttest::Utf8;

using scripttest::ErrorOf;

// A compiled program with one running execution; the run has ended its
// statements but not its program, so variables still hold their values.
struct Running {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog;
    RefPtr<IzodProgramExecution> exec;

    // Declarations go into the host's system table before compiling, so the script text can
    // already name them. Messages at compile time or run time fail the test with their text.
    explicit Running(const char* text, const std::function<void(TSystemSymbolTable*)>& declare = {}) {
        if (declare) declare(host.Config().GetSystemTable());
        prog = host.Compile(UnicodeString(text));
        EXPECT_EQ(prog->Msgs().Count(), 0) << Utf8(prog->Msgs().AllMessagesText());
        exec = prog->CreateNewExecution();
        EXPECT_TRUE(exec->BeginProgram());
        exec->RunProgram();
        EXPECT_EQ(exec->RuntimeMsgs().Count(), 0) << Utf8(exec->RuntimeMsgs().AllMessagesText());
    }
    // Ends the program the constructor left open. The destructor body runs before the members are
    // released, so the execution and the program still exist at this point.
    ~Running() { exec->EndProgram(); }

    // The execution object is returned as the base type; an execution created by a program is the
    // derived one, which has the stack and the info pool.
    TzodProgramExecution* Exec() { return static_cast<TzodProgramExecution*>(exec->ExecutionObject()); }
    TSymbolTable* Table() { return prog->Table(); }
    TTypeSymbol* Type(const char16_t* name) { return Table()->FindTypeSymbol(name, cvMagic); }
};

// The frame a call node sets up for a function called from the main
// program: frame cells above the stack pointer, base pointer at their top,
// the caller's base pointer saved on the caller's level.
struct CallFrame {
    TzodProgramExecution* exec;
    TFuncSymbol* func;
    int32_t savedBP, savedSP, size;

    CallFrame(TzodProgramExecution* e, TFuncSymbol* f) : exec(e), func(f) {
        TStackMixIn& st = exec->Stack;
        size = func->CellAllocator.CellsUsed;
        savedSP = st.StackPointer;
        savedBP = st.BasePointer;
        // The stack must have room before the pointer moves. With a stack pointer of 10 and a size
        // of 6, the frame takes cells 10 to 15 and the base pointer becomes 16, so a symbol at
        // address -1 is in cell 15.
        st.GrowTo(st.StackPointer + size);
        st.StackPointer += size;
        st.SetBasePointer(st.StackPointer);
        // The entry on level 0 lets code inside the call find the main program's frame, which is
        // how a global is read there.
        st.LevelBaseStacks[0].Push(savedBP);
    }
    ~CallFrame() {
        TStackMixIn& st = exec->Stack;
        st.LevelBaseStacks[0].Pop();
        // Clearing releases strings and interface references that would otherwise stay in the
        // abandoned cells. The positions are counted from savedSP, so the pointers can be restored
        // afterwards.
        for (int32_t i = 0; i < size; ++i) st.Cell(savedSP + i).Clear();
        st.SetBasePointer(savedBP);
        st.StackPointer = savedSP;
    }
    // Resolves a parameter or result the way a running function would, relative to the current
    // base pointer; it holds as long as this frame is the innermost one.
    Variant& Cell(const TDataSymbol* s) { return exec->Stack.Cell(exec->Stack.BasePointer + s->StackAddress); }
};

TParamRec Param(const char16_t* name, const char16_t* type, bool byRef = false) {
    TParamRec p;
    p.Name = name;
    p.TypeName = type;
    p.ByRef = byRef;
    return p;
}

// A script object over its own cells, standing for the script object model.
class TTestScriptObj : public TDataContext, public virtual IScriptObj {
    ZOD_CLASS(TTestScriptObj, TDataContext)
public:
    // Allocates its own cells at offset 0, so a field's index is its cell index. The class may be
    // null where a test needs no more than an object to point to.
    TTestScriptObj(TClassSymbol* cls, int32_t cells) : TDataContext(MakeRef<TSharedData>(TData(size_t(cells))), 0), Cls(cls) {}
    TClassSymbol* ClassSym() override { return Cls; }
    TObject* GetExternalObject() override { return External; }
    void SetExternalObject(TObject* obj) override { External = obj; }
    bool GetDestroyed() override { return false; }
    void SetDestroyed(bool) override {}

    TClassSymbol* Cls;
    // A plain pointer without ownership: the host object has to outlive its use through this
    // wrapper.
    TObject* External = nullptr;
};

// Records what program information asks of the views and script objects.
class TTestServices : public TProgramInfoServices {
public:
    // The libraries install their own services when first registered: do
    // that first, so that these stay in place for the test.
    TTestServices() {
        RegisterInternalFunctions();
        previous = SetProgramInfoServices(this);
    }
    // Puts the earlier services back, since the installed pointer would otherwise refer to a
    // destroyed object.
    ~TTestServices() override { SetProgramInfoServices(previous); }

    // Records the request and returns no view; the test looks at the recorded arguments, not at
    // the result.
    RefPtr<IInfo> CreateFuncInfo(TProgramInfo*, TFuncSymbol* func, IScriptObj* scriptObj) override {
        funcAsked = func;
        funcBoundTo = scriptObj;
        return nullptr;
    }
    // Keeps the execution it was given, so a test can tell registration with an execution from
    // registration without one.
    RefPtr<IScriptObj> CreateScriptObjInstance(TClassSymbol* cls, TzodProgramExecution* exec) override {
        registeredWith = exec;
        return MakeRef<TTestScriptObj>(cls, 0);
    }

    TProgramInfoServices* previous;
    TFuncSymbol* funcAsked = nullptr;
    IScriptObj* funcBoundTo = nullptr;
    TzodProgramExecution* registeredWith = nullptr;
};

// Host classes for registration by class name: a script declares a class for the parent alone, so
// an object of the child has to be matched through its ancestor.
class THostParent : public TObject {
    ZOD_CLASS(THostParent, TObject)
};
class THostChild : public THostParent {
    ZOD_CLASS(THostChild, THostParent)
};

} // namespace

// ---------------------------------------------------------------------------

TEST(ZodProgramInfo, HostReadsScriptVariables) {
    Running r("var x := 1 + 2 * 3; x += 1; var s := 'a' + 'b'; PrintLn(x); PrintLn(s);");
    // x is 1 + 2 * 3 = 7, and the increment makes it 8.
    EXPECT_EQ(r.exec->Result()->ToUTF8String(), "8\r\nab\r\n");
    TProgramInfo* info = r.exec->Info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Execution(), r.Exec());
    EXPECT_EQ(info->FuncSym(), nullptr);
    EXPECT_EQ(info->GetValueAsInteger(u"x"), 8);
    // The script declares s and the host asks for S: names are found regardless of case.
    EXPECT_EQ(Utf8(info->GetValueAsString(u"S")), "ab");
    EXPECT_EQ(info->GetValueAsChar(u"s"), u'a');
    EXPECT_EQ(info->GetValueAsFloat(u"x"), 8.0);
    EXPECT_EQ(info->GetValueAsVariant(u"x").ToInt64(), 8);
    EXPECT_EQ(info->GetValueAsDataString(u"s"), "ab");

    // Writes land in the script's variables.
    info->SetValueAsInteger(u"x", 41);
    info->SetValueAsString(u"s", u"");
    EXPECT_EQ(info->GetValueAsInteger(u"x"), 41);
    // An empty string has no first character, and the answer is then a null character, not an
    // error.
    EXPECT_EQ(info->GetValueAsChar(u"s"), u'\0');
    // The length is passed explicitly and the second byte is not valid UTF-8. Each byte becomes
    // one character, so 0xFF comes back as U+00FF and the length stays 2.
    info->SetValueAsDataString(u"s", std::string("\x01\xff", 2));
    UnicodeString s = info->GetValueAsString(u"s");
    ASSERT_EQ(s.length(), 2);
    EXPECT_EQ(s[1], char16_t(0xFF));
    TData whole = info->GetData(u"x");
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].ToInt64(), 41);

    EXPECT_EQ(ErrorOf([&] { info->GetVars(u"nope"); }), "Variable \"nope\" not found");
    EXPECT_EQ(ErrorOf([&] { info->GetValueAsInteger(u"nope"); }), "Variable \"nope\" not found");
    EXPECT_EQ(ErrorOf([&] { info->GetFunc(u"nope"); }), "Function/Method \"nope\" not found");
    // The symbol exists but is data, so the message names the accessor to use and differs from the
    // one for an unknown name.
    EXPECT_EQ(ErrorOf([&] { info->GetFunc(u"x"); }),
              ".Func[] cannot handle this symbol: \"" + Utf8(r.Table()->FindSymbol(u"x", cvMagic)->Caption()) +
                  "\". Use .Vars[] instead");
}

TEST(ZodProgramInfo, InfoBelongsToTheRun) {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(u"var i := 1;");
    RefPtr<IzodProgramExecution> exec = prog->CreateNewExecution();
    // Information is tied to a started program: asking before the start or after the end raises an
    // assertion.
    EXPECT_THROW(exec->Info(), EAssertionFailed);
    ASSERT_TRUE(exec->BeginProgram());
    exec->RunProgram();
    EXPECT_EQ(exec->Info()->GetValueAsInteger(u"i"), 1);
    exec->EndProgram();
    EXPECT_THROW(exec->Info(), EAssertionFailed);
    // A second run gets its own information over its own stack.
    ASSERT_TRUE(exec->BeginProgram());
    exec->RunProgram();
    EXPECT_EQ(exec->Info()->GetValueAsInteger(u"i"), 1);
    exec->EndProgram();
}

TEST(ZodProgramInfo, LentInfosAreRecycled) {
    Running r("var i := 1;");
    TzodProgramExecution* exec = r.Exec();
    auto func = TFuncSymbol::CreateFromSpec(r.Table(), u"F", {Param(u"a", u"Integer")}, u"Integer");

    std::unique_ptr<TProgramInfo> a = exec->AcquireProgramInfo(func.get());
    EXPECT_EQ(a->FuncSym(), func.get());
    // With a function given, level and table are the function's own, so names are looked up among
    // its parameters first.
    EXPECT_EQ(a->Level(), func->Level());
    EXPECT_EQ(a->Table(), func->Params.get());
    // A nested host call while the first one runs gets another one.
    std::unique_ptr<TProgramInfo> b = exec->AcquireProgramInfo(nullptr);
    EXPECT_NE(a.get(), b.get());
    // Without a function the info stands for the main program: level 0 and the program's table.
    EXPECT_EQ(b->Level(), 0);
    EXPECT_EQ(b->Table(), r.Table());

    auto obj = MakeRef<TTestScriptObj>(nullptr, 0);
    TProgramInfo* kept = b.get();
    b->SetScriptObj(obj.get());
    // The order matters: b is released first and becomes the one spare that is kept, so a finds
    // the place taken. The next acquisition therefore returns b's object, recognised by the
    // address saved in kept.
    exec->ReleaseProgramInfo(std::move(b));
    exec->ReleaseProgramInfo(std::move(a)); // the spare is taken: freed
    std::unique_ptr<TProgramInfo> c = exec->AcquireProgramInfo(func.get());
    EXPECT_EQ(c.get(), kept);
    // The object set before the release must not carry over to the next borrower.
    EXPECT_EQ(c->ScriptObj(), nullptr);
    EXPECT_EQ(c->FuncSym(), func.get());
    exec->ReleaseProgramInfo(std::move(c));
}

TEST(ZodProgramInfo, LeasesForProgramAndCompilerExecutions) {
    Running r("var i := 3;");
    auto func = TFuncSymbol::CreateFromSpec(r.Table(), u"F", {}, u"Integer");
    TProgramInfo* first;
    {
        // The lease acquires an info and gives it back at the end of the scope. The pointer saved
        // in first is later compared, not followed.
        TProgramInfoLease info(r.Exec(), func.get());
        first = info.get();
        EXPECT_EQ(info->ProgramExecution(), r.Exec());
        EXPECT_EQ(info->FuncSym(), func.get());
    }
    {
        TProgramInfoLease again(r.Exec(), nullptr);
        EXPECT_EQ(again.get(), first); // the spare came back
        EXPECT_EQ(again->GetValueAsInteger(u"i"), 3);
    }

    // Constant calls folded while compiling run on the compiler's execution.
    auto compiler = MakeRef<TzodCompiler>();
    // This execution has no running program, so Program() answers with the compiler's current one,
    // which has to be set before the lease.
    compiler->CurrentProg = r.prog->ProgramObject();
    TzodExecution* compileExec = compiler->CompilerExecution.get();
    TProgramInfoLease info(compileExec, func.get());
    EXPECT_EQ(info->Execution(), compileExec);
    // Null tells a function that it is being evaluated at compile time, so code using this pointer
    // has to allow for it.
    EXPECT_EQ(info->ProgramExecution(), nullptr);
    EXPECT_EQ(info->Program(), r.prog->ProgramObject());
    EXPECT_EQ(info->Table(), func->Params.get());
    EXPECT_EQ(info->Level(), func->Level());
}

TEST(ZodProgramInfo, ParametersAndResultOfACall) {
    Running r("var g := 'global';");
    TzodProgramExecution* exec = r.Exec();
    auto func = TFuncSymbol::CreateFromSpec(r.Table(), u"F",
                                            {Param(u"i", u"Integer"), Param(u"f", u"Float"), Param(u"b", u"Boolean"),
                                             Param(u"s", u"String"), Param(u"v", u"String", true)},
                                            u"Integer");
    // Makes the program's table a parent of the parameter table; the lookup of g from inside the
    // call depends on it.
    func->Params->AddParent(r.Table());

    // The caller's variable behind the var parameter.
    auto callerCells = MakeRef<TSharedData>(TData{Variant(u"caller")});
    auto callerVar = MakeRef<TDataContext>(callerCells, 0);

    CallFrame frame(exec, func.get());
    frame.Cell(func->GetParam(0)) = Variant(int64_t(7));
    frame.Cell(func->GetParam(1)) = Variant(int64_t(3)); // converted on reading
    frame.Cell(func->GetParam(2)) = Variant(true);
    // The cells deliberately hold kinds other than the declared ones, an integer in a String
    // parameter here, so that the readers have to convert: "12" as text, 12 as a number.
    frame.Cell(func->GetParam(3)) = Variant(int64_t(12));
    // A var parameter's cell holds a reference to the caller's data and not a value, and reads and
    // writes have to follow it.
    frame.Cell(func->GetParam(4)) = Variant(static_cast<IDataContext*>(callerVar.get()));

    std::unique_ptr<TProgramInfo> info = exec->AcquireProgramInfo(func.get());
    EXPECT_EQ(info->GetParamAsInteger(0), 7);
    EXPECT_EQ(info->GetParamAsFloat(1), 3.0);
    EXPECT_TRUE(info->GetParamAsBoolean(2));
    EXPECT_EQ(Utf8(info->GetParamAsString(3)), "12");
    EXPECT_EQ(info->GetParamAsInteger(3), 12);
    EXPECT_EQ(Utf8(info->GetParamAsString(4)), "caller");
    EXPECT_EQ(info->GetParamAsVariant(0).ToInt64(), 7);

    // Writes: integers in place, the var parameter through to the caller.
    info->SetParamAsInteger(0, -1);
    EXPECT_EQ(frame.Cell(func->GetParam(0)).AsInt64Unchecked(), -1);
    info->SetParamAsInteger(3, 5);
    // The parameter is declared String, yet the cell now holds an integer: a write stores the kind
    // it is given and leaves conversion to the reader.
    EXPECT_TRUE(frame.Cell(func->GetParam(3)).IsInt64());
    info->SetParamAsString(4, u"changed");
    EXPECT_EQ(Utf8(callerCells->Cells[0].ToString()), "changed");
    info->SetParamAsDataString(4, "xy");
    EXPECT_EQ(info->GetParamAsDataString(4), "xy");
    info->SetParamAsVariant(1, Variant(2.5));
    EXPECT_EQ(info->GetParamAsFloat(1), 2.5);

    // Views by position and by name reach the same cells.
    EXPECT_EQ(info->GetParams(0)->ValueAsInteger(), -1);
    EXPECT_EQ(Utf8(info->GetVars(u"v")->ValueAsString()), "xy");
    // The name v leads to the same reference as position 4, so the caller's cell changes here as
    // well.
    info->GetVars(u"v")->SetValueAsString(u"by name");
    EXPECT_EQ(Utf8(callerCells->Cells[0].ToString()), "by name");
    // A global seen from inside the call: its own level's frame.
    EXPECT_EQ(Utf8(info->GetValueAsString(u"g")), "global");

    // The function has five parameters, so the valid positions are 0 to 4 and these two lie just
    // outside either end.
    for (int32_t bad : {-1, 5}) {
        std::string text = "Incorrect parameter index " + std::to_string(bad);
        EXPECT_EQ(ErrorOf([&] { info->GetParams(bad); }), text);
        EXPECT_EQ(ErrorOf([&] { info->GetParamAsPVariant(bad); }), text);
    }

    info->SetResultAsInteger(42);
    EXPECT_EQ(frame.Cell(func->Result).ToInt64(), 42);
    EXPECT_EQ(info->GetResultVars()->ValueAsInteger(), 42);
    info->SetResultAsString(u"r");
    // The result type is Integer, but the text is stored unchanged, as with parameters.
    EXPECT_EQ(Utf8(frame.Cell(func->Result).ToString()), "r");
    info->SetResultAsBoolean(false);
    info->SetResultAsVariant(Variant(int64_t(9)));
    EXPECT_EQ(info->GetResultAsPVariant()->ToInt64(), 9);
    exec->ReleaseProgramInfo(std::move(info));
}

TEST(ZodProgramInfo, ProcedureHasNoResult) {
    Running r("");
    // An empty result type makes a procedure, which has no Result symbol; reading or writing a
    // result therefore fails like an unknown variable.
    auto proc = TFuncSymbol::CreateFromSpec(r.Table(), u"P", {}, u"");
    CallFrame frame(r.Exec(), proc.get());
    std::unique_ptr<TProgramInfo> info = r.Exec()->AcquireProgramInfo(proc.get());
    EXPECT_EQ(ErrorOf([&] { info->SetResultAsInteger(1); }), "Variable \"Result\" not found");
    EXPECT_EQ(ErrorOf([&] { info->GetResultVars(); }), "Variable \"Result\" not found");
    EXPECT_EQ(ErrorOf([&] { info->GetParamAsInteger(0); }), "Incorrect parameter index 0");
    r.Exec()->ReleaseProgramInfo(std::move(info));
}

TEST(ZodProgramInfo, SymbolsByClass) {
    Running r("var n := 5;");
    TProgramInfo* info = r.exec->Info();
    TSymbolTable* table = r.Table();
    TTypeSymbol* integer = r.Type(u"Integer");
    // These symbols are added after the run, which works because names are looked up at the moment
    // of the call.
    table->AddNew<TConstSymbol>(u"Answer", Variant(int64_t(42)), integer);
    table->AddNew<TResourceStringSymbol>(u"Greeting", u"hello");

    EXPECT_EQ(info->GetValueAsInteger(u"answer"), 42);
    // A constant's view is a copy: writing it leaves the constant alone.
    info->SetValueAsInteger(u"Answer", 1);
    EXPECT_EQ(info->GetValueAsInteger(u"Answer"), 42);

    // A type that is not a class has no view, hence no value.
    EXPECT_EQ(info->GetVars(u"Integer"), nullptr);
    EXPECT_EQ(ErrorOf([&] { info->GetValueAsInteger(u"Integer"); }), "Variable \"Integer\" not found");
    EXPECT_EQ(info->GetValueAsObject(u"Integer"), nullptr);

    // A resource string exists but is not data, so GetVars refuses it with a message pointing to
    // the other accessors.
    EXPECT_EQ(ErrorOf([&] { info->GetVars(u"Greeting"); }),
              ".Vars[] cannot handle this symbol: \"" + Utf8(table->FindLocal(u"Greeting")->Caption()) +
                  "\". Use .Func[] or .Method[] instead");
}

TEST(ZodProgramInfo, BuiltinViewRules) {
    Running r("var n := 5;");
    TProgramInfo* info = r.exec->Info();
    auto rec = MakeRef<TRecordSymbol>(u"TPair", nullptr);
    TTypeSymbol* integer = r.Type(u"Integer");
    // Two Integer fields of one cell each give the record a size of 2, the number the size check
    // below compares with.
    rec->AddField(MakeRef<TFieldSymbol>(u"A", integer, cvPublic).detach());
    rec->AddField(MakeRef<TFieldSymbol>(u"B", integer, cvPublic).detach());
    auto cells = MakeRef<TSharedData>(TData{Variant(int64_t(1)), Variant(int64_t(2))});
    // The built-in services themselves, not the typed views installed at
    // start-up.
    TProgramInfoServices builtin;
    RefPtr<IInfo> view = builtin.CreateInfo(info, nullptr, MakeRef<TDataContext>(cells, 0), rec.get());

    // A record has no single value, so reading one gives the type's name, and writing one is
    // refused in favour of the data accessor.
    EXPECT_EQ(Utf8(view->Value().ToString()), "TPair");
    EXPECT_EQ(ErrorOf([&] { view->SetValue(Variant(int64_t(3))); }), "To write values of type \"record TPair\" use .Data");
    // The number of cells must match exactly: one is offered where the record has two.
    EXPECT_EQ(ErrorOf([&] { view->SetData(TData{Variant(int64_t(3))}); }), "Input data of invalid size: 1 instead of 2");
    view->SetData(TData{Variant(int64_t(3)), Variant(int64_t(4))});
    // The view writes into the cells it was created over and not into a copy.
    EXPECT_EQ(cells->Cells[1].ToInt64(), 4);
    EXPECT_EQ(view->Data().size(), 2u);
    EXPECT_EQ(ErrorOf([&] { view->Member(u"A"); }),
              "Operation \"IInfo.Member\" not possible on a symbol of type \"record TPair\"");

    // Values keep their kind; other ordinal and float kinds are normalised.
    RefPtr<IInfo> n = info->GetVars(u"n");
    // n is declared Integer, yet the cell keeps a floating value. Single is widened to Double, and
    // the byte below becomes a 64-bit integer, so scripts meet one kind for each family.
    n->SetValue(Variant::FromSingle(1.5f));
    EXPECT_TRUE(info->GetValueAsVariant(u"n").IsDouble());
    n->SetValue(Variant::OfInteger(varByte, 7));
    EXPECT_TRUE(info->GetValueAsVariant(u"n").IsInt64());
    info->SetValueAsBoolean(u"n", true);
    EXPECT_TRUE(info->GetValueAsBoolean(u"n"));
    info->SetValueAsFloat(u"n", 0.25);
    EXPECT_EQ(info->GetValueAsFloat(u"n"), 0.25);
}

TEST(ZodProgramInfo, FieldsOfTheRunningObject) {
    Running r("");
    TTypeSymbol* integer = r.Type(u"Integer");
    auto cls = MakeRef<TClassSymbol>(u"TCounter", nullptr);
    cls->AddField(MakeRef<TFieldSymbol>(u"FFirst", integer, cvPrivate).detach());
    // The second field takes the second cell, which is why the object's cell 1 is used below.
    cls->AddField(MakeRef<TFieldSymbol>(u"FCount", integer, cvPrivate).detach());
    auto meth = MakeRef<TMethodSymbol>(u"Bump", fkProcedure, cls.get(), cvPublic, false, int16_t(1));

    std::unique_ptr<TProgramInfo> info = r.Exec()->AcquireProgramInfo(meth.get());
    // A field can be found by name through the method's class, but without an object there are no
    // cells to read it from.
    EXPECT_EQ(ErrorOf([&] { info->GetValueAsInteger(u"FCount"); }), "Field \"FCount\" has no object to read from");

    auto obj = MakeRef<TTestScriptObj>(cls.get(), 2);
    obj->CellRefAt(1) = Variant(int64_t(10));
    // The cast goes through IScriptObj first, so the slot receives the IInterface that belongs to
    // that interface.
    r.Exec()->SelfObjectSlot = Variant(static_cast<IInterface*>(static_cast<IScriptObj*>(obj.get())));
    // Takes the object over from the execution's self slot; until this call the info knows nothing
    // of it.
    info->PrepareScriptObj();
    EXPECT_EQ(info->ScriptObj(), static_cast<IScriptObj*>(obj.get()));
    EXPECT_EQ(info->GetValueAsInteger(u"FCount"), 10);
    info->SetValueAsInteger(u"fcount", 11);
    EXPECT_EQ(obj->CellRefAt(1).ToInt64(), 11);
    // An occupied slot would go on holding a reference to the object after the test has finished
    // with it.
    r.Exec()->SelfObjectSlot.Clear();
    r.Exec()->ReleaseProgramInfo(std::move(info));
}

TEST(ZodProgramInfo, FunctionsAndHostObjects) {
    // Declared before the run, so the services are in place while the script compiles and are
    // removed after the program has ended.
    TTestServices services;
    Running r("var o: TStringList; var p := 0;", [](TSystemSymbolTable* sys) {
        sys->AddNew<TClassSymbol>(u"TStringList", nullptr);
        sys->AddNew<TClassSymbol>(u"THostParent", nullptr);
    });
    TProgramInfo* info = r.exec->Info();

    // Functions go to the function views, bound to the running object.
    info->GetFunc(u"PrintLn");
    EXPECT_EQ(services.funcAsked, As<TFuncSymbol>(r.Table()->FindSymbol(u"PrintLn", cvMagic)));
    // The main program runs without an object, so there is none to bind the function to.
    EXPECT_EQ(services.funcBoundTo, nullptr);

    // A class type is viewed without an object.
    RefPtr<IInfo> classView = info->GetVars(u"TStringList");
    ASSERT_TRUE(classView);
    EXPECT_EQ(classView->TypeSym()->Name, UnicodeString(u"TStringList"));
    // The view describes the class itself, so it has a type but no object behind it.
    EXPECT_FALSE(classView->Obj());

    // Null in, null out: a host without an object needs no check of its own before registering.
    EXPECT_EQ(info->RegisterExternalObject(nullptr), nullptr);
    THostChild child;
    EXPECT_EQ(ErrorOf([&] { info->RegisterExternalObject(&child, true, true); }),
              "Unable to register external object of type \"THostChild\". Class not found");
    // With both flags false the missing class THostChild is replaced by its ancestor THostParent,
    // and no execution is passed to the services. With both true, as above, a class of the
    // object's own name was required.
    RefPtr<IScriptObj> wrapped = info->RegisterExternalObject(&child, false, false);
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(Utf8(wrapped->ClassSym()->Name), "THostParent");
    EXPECT_EQ(wrapped->GetExternalObject(), &child);
    EXPECT_EQ(services.registeredWith, nullptr);

    TStringList list;
    // The default arguments do pass the execution on, unlike the call before.
    RefPtr<IScriptObj> listObj = info->RegisterExternalObject(&list);
    EXPECT_EQ(services.registeredWith, r.Exec());
    // The variable has not been assigned yet, and an empty object variable reads as null through
    // both accessors.
    EXPECT_EQ(info->GetValueAsObject(u"o"), nullptr);
    EXPECT_EQ(info->GetValueAsTStrings(u"o"), nullptr);
    info->SetValueAsVariant(u"o", Variant(static_cast<IInterface*>(listObj.get())));
    // The variable holds the script object; the accessor returns the host object wrapped inside
    // it.
    EXPECT_EQ(info->GetValueAsObject(u"o"), &list);
    EXPECT_EQ(info->GetValueAsTStrings(u"o"), &list);
    info->SetValueAsVariant(u"o", Variant(static_cast<IInterface*>(wrapped.get())));
    // A host object of the wrong class raises an error here and is not reported as null.
    EXPECT_EQ(ErrorOf([&] { info->GetValueAsTStrings(u"o"); }), "Invalid class typecast");
    // The variable lets go of the wrapper now, because child is declared after the run and is
    // therefore destroyed before it.
    info->SetValueAsVariant(u"o", Variant(nullptr));

    // Objects passed as parameters.
    auto func = TFuncSymbol::CreateFromSpec(r.Table(), u"Take", {Param(u"obj", u"TStringList")}, u"");
    CallFrame frame(r.Exec(), func.get());
    std::unique_ptr<TProgramInfo> call = r.Exec()->AcquireProgramInfo(func.get());
    frame.Cell(func->GetParam(0)) = Variant(nullptr);
    EXPECT_EQ(call->GetParamAsObject(0), nullptr);
    frame.Cell(func->GetParam(0)) = Variant(static_cast<IInterface*>(listObj.get()));
    EXPECT_EQ(call->GetParamAsObject(0), &list);
    frame.Cell(func->GetParam(0)) = Variant(int64_t(1));
    // An integer in the cell is neither null nor an object, so reading it as an object raises an
    // assertion.
    EXPECT_THROW(call->GetParamAsObject(0), EAssertionFailed);
    frame.Cell(func->GetParam(0)).Clear();
    r.Exec()->ReleaseProgramInfo(std::move(call));
}
