// Script objects (instances, dynamic arrays, interfaces), the run's object
// list, the guardian thread and the exception nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "zodOperatorsTestUtils.h"

#include "zodConvExprs.h"
#include "zodCoreExprs.h"
#include "zodScriptObjects.h"
#include "zodScriptTestUtils.h"

using namespace zod;
using namespace zodtest;

namespace {

using scripttest::Utf8;

// Base fixture for the array, instance, destructor and exception node tests. Symbols are built
// directly on the program P instead of compiled from script text, and X is the same execution as
// exec, seen as its concrete type so that tests can reach the object list, the stack and the
// runtime messages.
struct ScriptObjectsTest : ProgramFixture {
    TzodProgramExecution* X = As<TzodProgramExecution>(exec);

    // The class goes into the program's own symbol table, so the returned pointer is borrowed.
    // Inheritance is set here, before a test adds fields; without a parent the class descends from
    // TObject.
    TClassSymbol* NewClass(const char16_t* name, TClassSymbol* parent = nullptr) {
        auto* c = P->Table()->AddNew<TClassSymbol>(UnicodeString(name), nullptr);
        c->InheritFrom(parent ? parent : P->TypTObject);
        return c;
    }
    // Works for records and classes alike. The raw pointer is taken before detach() because f is
    // empty afterwards; from then on the owner holds the field and the caller merely borrows it.
    template <class S> TFieldSymbol* AddField(S* owner, const char16_t* name, TTypeSymbol* typ) {
        auto f = MakeRef<TFieldSymbol>(UnicodeString(name), typ, cvPublic);
        TFieldSymbol* r = f.get();
        owner->AddField(f.detach());
        return r;
    }
    // The length has to be set before the values are written, since SetAsInteger writes to cells
    // that exist. An empty list gives an array of length 0.
    RefPtr<TScriptDynamicArray> IntArray(std::initializer_list<int64_t> values) {
        auto a = TScriptDynamicArray::CreateNewArray(I());
        a->SetArrayLength(int32_t(values.size()));
        int32_t i = 0;
        for (int64_t v : values) a->SetAsInteger(i++, v);
        return a;
    }
    // Elements here are one cell wide, so the element index is also the cell index. The separator
    // is written before each element but the first: three elements give "0,1,2" and an empty array
    // gives an empty string.
    static std::string Ints(TScriptDynamicArray* a) {
        std::string r;
        for (int32_t i = 0; i < a->ArrayLength; ++i) r += (i ? "," : "") + std::to_string(a->GetAsInteger(i));
        return r;
    }
    // Each message ends in a newline, so comparing with one text also proves that there was
    // exactly one message, and an empty result means that none was logged.
    std::string RuntimeMessages() {
        std::string r;
        for (int32_t i = 0; i < X->RuntimeMsgs().Count(); ++i) r += Utf8(X->RuntimeMsgs().Msgs(i)->Text()) + "\n";
        return r;
    }
};

// ---------------------------------------------------------------------------
// Dynamic arrays

TEST_F(ScriptObjectsTest, DynamicArrayOfRecordsInitialisesNewElements) {
    auto* rec = P->Table()->AddNew<TRecordSymbol>(UnicodeString(u"TRec"), nullptr);
    AddField(rec, u"A", I());
    AddField(rec, u"B", S());
    // All index arithmetic below rests on this width: element i has A in cell i * 2 and B in cell
    // i * 2 + 1, which makes three elements fill six cells.
    ASSERT_EQ(rec->Size, 2);
    auto a = TScriptDynamicArray::CreateNewArray(rec);
    // An element of more than one cell selects the data array class; single-cell elements such as
    // Integer get TScriptDynamicValueArray, as the editing test shows.
    EXPECT_TRUE(a->IsExactly<TScriptDynamicDataArray>());
    a->SetArrayLength(3);
    ASSERT_EQ(a->DataRef().size(), 6u);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(a->CellRefAt(i * 2).IsInt64());
        EXPECT_TRUE(a->CellRefAt(i * 2 + 1).IsString());
    }
    // Cell 2 is field A of element 1. Shrinking to one element drops it, and growing back to two
    // must produce a fresh 0, not the 7 written here.
    a->SetAsInteger(2, 7);
    a->SetArrayLength(1);
    a->SetArrayLength(2);
    EXPECT_EQ(a->GetAsInteger(2), 0);
    EXPECT_EQ(a->ArrayLength, 2);

    // Swap and Reverse move whole elements.
    a->SetAsInteger(0, 1);
    a->SetAsString(1, u"one");
    // Element 0, holding 1 and "one", moves to element 1 and so to cells 2 and 3. The getters take
    // cell indexes, while IndexOfData below answers with an element index, hence 1; a search
    // starting at element 2 is past the end and gives -1.
    a->Reverse();
    EXPECT_EQ(a->GetAsInteger(2), 1);
    EXPECT_EQ(Utf8(a->GetAsString(3)), "one");
    EXPECT_EQ(a->IndexOfData(TData{Variant(int64_t(1)), Variant(u"one")}, 0), 1);
    EXPECT_EQ(a->IndexOfData(TData{Variant(int64_t(1)), Variant(u"one")}, 2), -1);
}

TEST_F(ScriptObjectsTest, DynamicArrayEditing) {
    auto a = IntArray({1, 2});
    EXPECT_TRUE(a->IsExactly<TScriptDynamicValueArray>());
    // Insert accepts any position from 0 up to the length. Position 0 shifts the others up, and
    // position 3 in an array of three appends; the new element starts as 0 both times.
    a->Insert(0);
    EXPECT_EQ(Ints(a.get()), "0,1,2");
    a->Insert(3);
    EXPECT_EQ(Ints(a.get()), "0,1,2,0");

    auto b = IntArray({1, 2, 3});
    // A count of 0 removes nothing. The next call removes two elements from the front, after which
    // the cell vector itself must have shrunk to one entry, not just ArrayLength.
    b->Delete(1, 0);
    EXPECT_EQ(Ints(b.get()), "1,2,3");
    b->Delete(0, 2);
    EXPECT_EQ(Ints(b.get()), "3");
    EXPECT_EQ(b->DataRef().size(), 1u);

    auto c = IntArray({1, 2, 3, 4});
    c->Reverse();
    EXPECT_EQ(Ints(c.get()), "4,3,2,1");
    // Source and target are the same array, so the range must be read before it is overwritten:
    // two elements from index 1 of 4,3,2,1 are 3,2.
    c->Copy(c.get(), 1, 2);
    EXPECT_EQ(Ints(c.get()), "3,2");
    // Appending an array to itself must use the length from before the call; 3,2 becomes 3,2,3,2
    // once and does not chase its own growing tail.
    c->Concat(c.get());
    EXPECT_EQ(Ints(c.get()), "3,2,3,2");
    auto empty = IntArray({});
    c->Concat(empty.get());
    EXPECT_EQ(c->ArrayLength, 4);

    // Replacing the cells makes the length follow them.
    c->AttachData(MakeRef<TSharedData>(TData{Variant(int64_t(9))}));
    EXPECT_EQ(c->ArrayLength, 1);
}

TEST_F(ScriptObjectsTest, DynamicArraySearchesAndOrder) {
    auto s = TScriptDynamicArray::CreateNewArray(S());
    s->SetArrayLength(2);
    s->SetAsString(0, u"a");
    s->SetAsString(1, u"B");
    EXPECT_EQ(s->IndexOfString(u"a", 0), 0);
    // The search is case-sensitive. The second argument is the start index: 5 is past the end and
    // finds nothing, while -3 is taken as the beginning.
    EXPECT_EQ(s->IndexOfString(u"A", 0), -1);
    EXPECT_EQ(s->IndexOfString(u"a", 5), -1);
    EXPECT_EQ(s->IndexOfString(u"B", -3), 1);
    EXPECT_EQ(s->CompareString(0, 1), 1); // ordinal: 'B' < 'a'
    EXPECT_EQ(s->CompareString(1, 0), -1);
    EXPECT_EQ(s->CompareString(0, 0), 0);
    EXPECT_EQ(Utf8(s->ToString()), "array of String");

    auto n = IntArray({5, -2, 5});
    // Starting at index 1 skips the match at index 0, so the second 5 at index 2 is found.
    EXPECT_EQ(n->IndexOfInteger(5, 1), 2);
    EXPECT_EQ(n->IndexOfValue(Variant(int64_t(-2)), 0), 1);
    EXPECT_EQ(n->CompareInteger(1, 0), -1);
    EXPECT_EQ(n->CompareInteger(0, 2), 0);
    EXPECT_EQ(Utf8(n->ToString()), "array of Integer");

    auto f = TScriptDynamicArray::CreateNewArray(F());
    f->SetArrayLength(2);
    // NaN is neither equal to nor greater than 1.0, so comparing it gives -1 in both directions. A
    // sort over such values therefore has no consistent order to rely on.
    f->SetAsFloat(0, std::nan(""));
    f->SetAsFloat(1, 1.0);
    EXPECT_EQ(f->CompareFloat(0, 1), -1);
    EXPECT_EQ(f->CompareFloat(1, 0), -1);

    // Function pointers: nil finds the first nil element.
    auto fp = TScriptDynamicArray::CreateNewArray(V());
    fp->SetArrayLength(2);
    // Only element 1 is set to a nil interface. The untouched element 0 of this Variant array must
    // not count as nil, which is why the search from 0 answers 1.
    fp->CellRefAt(1) = EmptyInterfaceCell();
    EXPECT_EQ(fp->IndexOfFuncPtr(EmptyInterfaceCell(), 0), 1);
}

TEST_F(ScriptObjectsTest, DynamicArrayCellsOfArrayTypesAreArrays) {
    // The symbol layer initialises dynamic array cells through the factory.
    auto ints = MakeRef<TDynamicArraySymbol>(UnicodeString(), I(), I());
    TData cells(1);
    // InitData must leave a real array object in the cell, empty but with its element type set, so
    // that code using the variable never has to create the array first.
    ints->InitData(cells, 0);
    TScriptDynamicArray* a = TScriptDynamicArray::From(cells[0].AsInterfaceUnchecked());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ElementTyp, I());
    EXPECT_EQ(a->ArrayLength, 0);
    ASSERT_TRUE(ScriptObjectModel().NewDynArray);
    // The factory takes ready-made cells and derives the length from them: two cells of a one-cell
    // element type give length 2.
    RefPtr<IScriptDynArray> made = ScriptObjectModel().NewDynArray(ints.get(), TData{Variant(int64_t(1)), Variant(int64_t(2))});
    EXPECT_EQ(made->GetArrayLength(), 2);
}

// ---------------------------------------------------------------------------
// Instances

TEST_F(ScriptObjectsTest, InstanceFieldsTextAndRegistration) {
    TClassSymbol* foo = NewClass(u"TFoo");
    AddField(foo, u"Count", I());
    AddField(foo, u"Name", S());
    auto ints = MakeRef<TDynamicArraySymbol>(UnicodeString(), I(), I());
    AddField(foo, u"Items", ints.get());
    EXPECT_EQ(X->ObjectCount(), 0);
    {
        auto obj = TScriptObjInstance::Create(foo, X);
        EXPECT_EQ(Utf8(obj->ToString()), "TFoo");
        EXPECT_EQ(obj->ClassSym(), foo);
        ASSERT_EQ(obj->CellCount(), 3);
        EXPECT_TRUE(obj->CellRefAt(0).IsInt64());
        EXPECT_TRUE(obj->CellRefAt(1).IsString());
        // A field of dynamic array type starts with an array object in its cell, not with a nil
        // interface.
        EXPECT_NE(TScriptDynamicArray::From(obj->CellRefAt(2).AsInterfaceUnchecked()), nullptr);
        // New instances join at the tail of the run's list, so the first one created stays
        // FirstObject. The list does not keep them alive: both leave it when their last reference
        // goes at the end of this block.
        auto other = TScriptObjInstance::Create(foo, X);
        EXPECT_EQ(X->ObjectCount(), 2);
        EXPECT_EQ(X->FirstObject(), obj.get());
    }
    EXPECT_EQ(X->ObjectCount(), 0);
    EXPECT_EQ(X->FirstObject(), nullptr);

    // Unregistering from the middle keeps the links right.
    auto a = TScriptObjInstance::Create(foo, X);
    auto b = TScriptObjInstance::Create(foo, X);
    auto c = TScriptObjInstance::Create(foo, X);
    // Dropping the last reference to b takes it out of the list a, b, c. Its neighbours must then
    // point at each other in both directions.
    b = nullptr;
    EXPECT_EQ(X->ObjectCount(), 2);
    EXPECT_EQ(a->NextObject, c.get());
    EXPECT_EQ(c->PrevObject, a.get());
}

// An instance made where another of its size went (and may be made again
// from it) starts as a new one: its own class and fields, live, counted
// once, bound to no host object, registered with its run or with none.
TEST_F(ScriptObjectsTest, InstancesOfTheSameSizeStartAnew) {
    TClassSymbol* first = NewClass(u"TFirst");
    AddField(first, u"Count", I());
    AddField(first, u"Name", S());
    // Two cells like TFirst, but with an array and an object where TFirst has an integer and a
    // string, so a cell kept from the other class would show up as the wrong type.
    TClassSymbol* second = NewClass(u"TSecond");
    auto ints = MakeRef<TDynamicArraySymbol>(UnicodeString(), I(), I());
    AddField(second, u"Items", ints.get());
    AddField(second, u"Other", P->TypTObject);
    TObject host;
    // Repeated so that instances are also made in storage that has already changed class in an
    // earlier round.
    for (int round = 0; round < 3; ++round) {
        {
            auto obj = TScriptObjInstance::Create(first, X);
            // These four calls change everything a later instance could wrongly inherit: both
            // cells, the host object and the destroyed flag.
            obj->SetAsInteger(0, 42);
            obj->SetAsString(1, u"used");
            obj->SetExternalObject(&host);
            obj->SetDestroyed(true);
            // Held from another cell as a run's objects hold each other.
            auto other = TScriptObjInstance::Create(second, X);
            other->SetAsInterface(1, static_cast<IScriptObj*>(obj.get()));
        }
        EXPECT_EQ(X->ObjectCount(), 0);
        // The same checks run with a run and with none. Without a run the instance is neither
        // listed in X nor confined to a thread.
        for (TzodProgramExecution* run : {X, static_cast<TzodProgramExecution*>(nullptr)}) {
            auto obj = TScriptObjInstance::Create(second, run);
            EXPECT_EQ(obj->ClassSym(), second);
            EXPECT_FALSE(obj->GetDestroyed());
            EXPECT_EQ(obj->GetExternalObject(), nullptr);
            // The count excludes the first holder: with obj as the sole owner it reads 0, so a
            // reference left over from an earlier instance would show as a different number.
            EXPECT_EQ(obj->GetRefCount(), 0);
            EXPECT_EQ(obj->ThreadConfined(), run != nullptr);
            EXPECT_EQ(X->ObjectCount(), run ? 1 : 0);
            ASSERT_EQ(obj->CellCount(), 2);
            auto* items = TScriptDynamicArray::From(obj->CellRefAt(0).AsInterfaceUnchecked());
            ASSERT_NE(items, nullptr);
            EXPECT_EQ(items->ArrayLength, 0);
            EXPECT_TRUE(obj->CellRefAt(1).IsClear());
        }
        // Back to the first class: the 42 and "used" stored earlier in the round must have been
        // replaced by 0 and an empty string.
        auto again = TScriptObjInstance::Create(first, X);
        EXPECT_EQ(again->GetAsInteger(0), 0);
        EXPECT_EQ(Utf8(again->GetAsString(1)), "");
    }
}

TEST_F(ScriptObjectsTest, HostDestroyHandlerRunsOnce) {
    TClassSymbol* hostBase = NewClass(u"THostBase");
    TClassSymbol* derived = NewClass(u"TDerived", hostBase);
    int calls = 0;
    TObject host;
    // The handler is set on the base class and must be found for an instance of TDerived, so the
    // lookup goes up through the ancestors.
    SetObjectDestroyHandler(hostBase, [&](TObject* o) {
        EXPECT_EQ(o, &host);
        ++calls;
    });
    {
        auto obj = TScriptObjInstance::Create(derived, X);
        obj->SetExternalObject(&host);
        // Marking the instance destroyed calls the handler at once and unbinds the host object.
        // The release at the end of the block then finds nothing left to free, and calls stays at
        // 1.
        obj->SetDestroyed(true);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(obj->GetDestroyed());
        EXPECT_EQ(obj->GetExternalObject(), nullptr);
    }
    EXPECT_EQ(calls, 1);
    {
        // Here nothing marks the instance destroyed, so its last release calls the handler. That
        // works without a run too, unlike a script destructor.
        auto obj = TScriptObjInstance::Create(derived, nullptr);
        obj->SetExternalObject(&host);
    }
    EXPECT_EQ(calls, 2);
    // The handler captures calls and host by reference, so it is removed before these locals go
    // out of scope.
    ClearObjectDestroyHandler(hostBase);
}

// A script destructor: counts its runs and checks what it sees.
class TTestDestructor : public TInterfacedSelfObject, public virtual ICallable {
    ZOD_CLASS(TTestDestructor, TInterfacedSelfObject)
public:
    int Runs = 0;
    bool Raise = false;
    TClassSymbol* SeenClass = nullptr;
    // Starts as true so that a later false proves the body ran and saw an object not yet marked
    // destroyed.
    bool SeenDestroyed = true;

    // Stands in for a compiled destructor body. Self is read from the frame at the address given
    // by the method's SelfSym, so the caller must have set up the base pointer and the Self
    // argument first. Runs is raised before DoStep, so a call counts even if that step raises.
    void Call(TzodExecution* exec, TFuncSymbol* func) override {
        ++Runs;
        // An ordinary statement step, which gives a pending stop request the chance to interrupt
        // the destructor as it would script code.
        exec->DoStep(nullptr);
        auto* m = static_cast<TMethodSymbol*>(func);
        Variant& self = exec->Stack.Cell(exec->Stack.BasePointer + m->SelfSym->StackAddress);
        auto* obj = dynamic_cast<IScriptObj*>(self.AsInterfaceUnchecked());
        SeenClass = obj ? obj->ClassSym() : nullptr;
        SeenDestroyed = obj ? obj->GetDestroyed() : true;
        if (Raise) throw EScriptError(u"destructor failed");
    }
    void InitSymbol(TSymbol*, TzodCompileMessageList&) override {}
    void InitExpression(TExprBase*) override {}
    TExprBase* SubExpr(int32_t) override { return nullptr; }
    int32_t SubExprCount() override { return 0; }
};

// Adds a class whose destructor is the native Body above, and starts the run, since instances run
// their script destructor while the run is going. Tests read the results from Body after the
// instance is gone.
struct DestructorTest : ScriptObjectsTest {
    TClassSymbol* Cls = nullptr;
    RefPtr<TTestDestructor> Body = MakeRef<TTestDestructor>();

    DestructorTest() {
        Cls = NewClass(u"TWithDestructor");
        // Fetched before the new method is added, so this is the destructor inherited from
        // TObject; the override below links the new method to it.
        TMethodSymbol* root = RootDestroyMethod(Cls);
        auto m = MakeRef<TMethodSymbol>(UnicodeString(u"Destroy"), fkDestructor, Cls, cvPublic, false, int16_t(1));
        m->SetOverride(root);
        // Share adds a reference and leaves Body with its own, so the counters stay readable
        // whatever happens to the symbol.
        m->Executable = RefPtr<IExecutable>::Share(Body.get());
        Cls->AddMethod(m.detach());
        AddField(Cls, u"Ref", P->TypTObject);
        // Called after the method and the field are in place, because it completes the class from
        // what has been added so far.
        Cls->Initialize(P->Msgs());
        EXPECT_TRUE(run->BeginProgram());
    }
    ~DestructorTest() override {
        // Some tests end the run themselves, so it is ended here only if it is still going. A test
        // that changes ProgramState must put psRunning back for this to work.
        if (X->ProgramState == psRunning) run->EndProgram();
    }
};

TEST_F(DestructorTest, RunsOnceOnLastRelease) {
    ASSERT_NE(RootDestroyMethod(Cls), nullptr);
    // The destructor call pushes its own frame; the stack pointer must come back to this value
    // afterwards.
    int32_t sp = X->Stack.StackPointer;
    // The returned reference is a temporary, so it is released at the end of this statement. That
    // one release runs the destructor and takes the object off the run's list.
    TScriptObjInstance::Create(Cls, X);
    EXPECT_EQ(Body->Runs, 1);
    EXPECT_EQ(Body->SeenClass, Cls);
    EXPECT_FALSE(Body->SeenDestroyed);
    EXPECT_EQ(X->Stack.StackPointer, sp);
    EXPECT_EQ(X->ObjectCount(), 0);

    // Destroyed explicitly before the last reference went: not again.
    {
        auto obj = TScriptObjInstance::Create(Cls, X);
        obj->SetDestroyed(true);
    }
    EXPECT_EQ(Body->Runs, 1);

    // Not registered with a run: no destructor.
    TScriptObjInstance::Create(Cls, nullptr);
    EXPECT_EQ(Body->Runs, 1);

    // A class with TObject's own destructor runs nothing.
    TScriptObjInstance::Create(NewClass(u"TPlain"), X);
    EXPECT_EQ(Body->Runs, 1);
}

TEST_F(DestructorTest, FailureBecomesRuntimeMessage) {
    Body->Raise = true;
    // Stands for the control flow of the code in which the release happens. The destructor call
    // must put this status back, or a pending break would be lost.
    X->Status = esrBreak;
    // The release happens inside a C++ destructor, so the script error must be caught there and
    // logged as a message instead of leaving this statement.
    EXPECT_NO_THROW(TScriptObjInstance::Create(Cls, X));
    EXPECT_EQ(Body->Runs, 1);
    EXPECT_EQ(RuntimeMessages(), "destructor failed\n");
    EXPECT_EQ(X->Status, esrBreak);
    X->Status = esrNone;
}

TEST_F(DestructorTest, StopRequestIsNotReportedPerDestructor) {
    // With a stop pending, the body is still entered, so Runs becomes 1, but no message is logged:
    // a run that releases many objects while stopping would otherwise log one for each.
    X->ProgramState = psStopRequested;
    TScriptObjInstance::Create(Cls, X);
    EXPECT_EQ(Body->Runs, 1);
    EXPECT_EQ(RuntimeMessages(), "");
    X->ProgramState = psRunning;
}

TEST_F(DestructorTest, EndOfRunBreaksCyclesWithoutDestructors) {
    TClassSymbol* node = NewClass(u"TNode");
    AddField(node, u"Other", node);
    int freed = 0;
    SetObjectDestroyHandler(node, [&](TObject*) { ++freed; });
    TObject hostA, hostB;
    {
        auto a = TScriptObjInstance::Create(node, X);
        auto b = TScriptObjInstance::Create(node, X);
        a->SetExternalObject(&hostA);
        b->SetExternalObject(&hostB);
        // a and b now hold each other, and d below holds itself, so their counts cannot reach zero
        // when the local references go. All three stay on the run's list until EndProgram breaks
        // the cycles.
        a->SetAsInterface(0, static_cast<IScriptObj*>(b.get()));
        b->SetAsInterface(0, static_cast<IScriptObj*>(a.get()));
        // A cycle through a destructor object too.
        auto d = TScriptObjInstance::Create(Cls, X);
        d->SetAsInterface(0, static_cast<IScriptObj*>(d.get()));
    }
    EXPECT_EQ(X->ObjectCount(), 3);
    EXPECT_EQ(freed, 0);
    run->EndProgram();
    EXPECT_EQ(X->ObjectCount(), 0);
    // One call for each of the two nodes bound to a host object. The handler belongs to TNode, so
    // the third object adds nothing.
    EXPECT_EQ(freed, 2);
    // Survivors of a run get no script destructor after it.
    EXPECT_EQ(Body->Runs, 0);
    ClearObjectDestroyHandler(node);
}

// A run's objects count without atomics while the run lasts; those that
// outlive it may be shared by threads, whose counts must then add up.
TEST_F(DestructorTest, ObjectsOutlivingTheRunCountAcrossThreads) {
    TClassSymbol* node = NewClass(u"TKept");
    AddField(node, u"Other", node);
    auto kept = TScriptObjInstance::Create(node, X);
    auto loose = TScriptObjInstance::Create(node, nullptr);
    EXPECT_TRUE(kept->ThreadConfined());
    EXPECT_FALSE(loose->ThreadConfined());
    kept->SetAsInterface(0, static_cast<IScriptObj*>(loose.get()));
    run->EndProgram();
    // Ending the run must lift the confinement of every survivor; from here on its count has to be
    // changed atomically. The instance made without a run was never confined.
    EXPECT_FALSE(kept->ThreadConfined());
    EXPECT_EQ(kept->GetRefCount(), 0);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&kept] {
            for (int i = 0; i < 20000; ++i) {
                // Takes references both through a Variant and through a RefPtr and drops them at
                // the end of each pass. With 4 threads of 20000 passes, a lost update would leave
                // the count off 0, or free the object too early.
                Variant v(static_cast<IInterface*>(static_cast<IScriptObj*>(kept.get())));
                RefPtr<IScriptObj> r = RefPtr<IScriptObj>::Share(InterfaceCast<IScriptObj>(v.AsInterfaceUnchecked()));
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(kept->GetRefCount(), 0);
}

TEST_F(ScriptObjectsTest, InterfacesAndWrappers) {
    TClassSymbol* foo = NewClass(u"TFoo");
    auto* intf = P->Table()->AddNew<TInterfaceSymbol>(UnicodeString(u"IFoo"), nullptr);
    auto obj = TScriptObjInstance::Create(foo, X);
    // The resolved interface has an empty method list, so GetVMTMethod(0) must answer nullptr
    // instead of reading past its end.
    auto i = MakeRef<TScriptInterface>(obj.get(), X, TResolvedInterface{intf, {}});
    EXPECT_EQ(Utf8(i->ToString()), "IFoo");
    EXPECT_EQ(i->Instance(), obj.get());
    EXPECT_EQ(i->GetVMTMethod(0), nullptr);
    // The instance and the interface object each take a place in the run's list, hence 2.
    EXPECT_EQ(X->ObjectCount(), 2);
    RefPtr<IScriptObj> back = ScriptObjectModel().InstanceOf(i.get());
    EXPECT_EQ(back.get(), static_cast<IScriptObj*>(obj.get()));
    RefPtr<IScriptObjInterface> cast = ScriptObjectModel().NewInterface(obj.get(), TResolvedInterface{intf, {}});
    EXPECT_EQ(X->ObjectCount(), 2); // casts register nothing
    // This interface was registered, so releasing it brings the count from 2 to 1. The cast made
    // above is still held but was never counted.
    i = nullptr;
    EXPECT_EQ(X->ObjectCount(), 1);

    // A wrapper outliving its instance reads as destroyed.
    RefPtr<TScriptObjectWrapper> w = MakeRef<TScriptObjectWrapper>(obj.get());
    EXPECT_EQ(Utf8(w->ToString()), "TFoo");
    EXPECT_FALSE(w->GetDestroyed());
    w->Orphan();
    EXPECT_TRUE(w->GetDestroyed());
}

TEST(ExceptionContext, SkipAndPushInnermost) {
    TzodExceptionContext c({{nullptr, nullptr}, {nullptr, nullptr}, {nullptr, nullptr}});
    c.Skip(2);
    EXPECT_EQ(c.CallStack.size(), 1u);
    // Skipping more frames than remain empties the call stack and is not an error.
    c.Skip(5);
    EXPECT_TRUE(c.CallStack.empty());
    auto e = MakeRef<TNullExpr>(NullScriptPos);
    auto f = MakeRef<TNullExpr>(NullScriptPos);
    c.PushInnermost(e.get(), nullptr);
    // Each push goes to the front, so index 0 is the frame added last and older frames move back.
    c.PushInnermost(f.get(), nullptr);
    ASSERT_EQ(c.CallStack.size(), 2u);
    EXPECT_EQ(c.CallStack[0].Expr, f.get());
    EXPECT_EQ(c.CallStack[1].Expr, e.get());
}

// ---------------------------------------------------------------------------
// Guardian

std::string RunTexts(IzodProgramExecution* e) {
    std::string r;
    for (int32_t i = 0; i < e->RuntimeMsgs().Count(); ++i) r += Utf8(e->RuntimeMsgs().Msgs(i)->Text()) + "\n";
    return r;
}

TEST(Guardian, StopsAnEndlessLoopAndTheRunCanGoAgain) {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(u"while True do ;"));
    ASSERT_FALSE(prog->Msgs().HasErrors());
    RefPtr<IzodProgramExecution> e = prog->CreateNewExecution();
    e->Execute(100);
    EXPECT_EQ(RunTexts(e.get()), "Script was stopped.\n");
    EXPECT_EQ(e->GetProgramState(), psReadyToRun);
    EXPECT_EQ(GuardedExecutionCount(), 0);
    // The result must again be a single message: a new run starts with an empty message list and
    // gets its own time-out.
    e->Execute(100);
    EXPECT_EQ(RunTexts(e.get()), "Script was stopped.\n");

    // The program's default time-out applies when the run gives none.
    prog->SetTimeoutMilliseconds(50);
    RefPtr<IzodProgramExecution> e2 = prog->Execute();
    EXPECT_EQ(RunTexts(e2.get()), "Script was stopped.\n");
}

// The time-out also covers what runs before and after the main block.
TEST(Guardian, StopsInitializationsFinalizationsAndDestructorsAtTheEnd) {
    // The endless loop sits in the initialization, in a finalization that follows a completed
    // initialization, and in the destructor of a global object that is released when the run ends.
    const char* scripts[] = {
        "unit Main; interface implementation initialization while True do ; end.",
        "unit Main; interface implementation initialization PrintLn('x'); finalization while True do ; end.",
        "type T = class destructor Destroy; override; end;\n"
        "destructor T.Destroy; begin while True do ; end;\n"
        "var o := T.Create;",
    };
    for (const char* text : scripts) {
        SCOPED_TRACE(text);
        TDadadaVizAvador host;
        RefPtr<IzodProgram> prog = host.Compile(UnicodeString(text));
        ASSERT_FALSE(prog->Msgs().HasErrors());
        RefPtr<IzodProgramExecution> e = prog->CreateNewExecution();
        // The second pass shows that a run stopped in one of these phases leaves the execution
        // able to start again, with the same single message.
        for (int run = 0; run < 2; ++run) {
            e->Execute(50);
            EXPECT_EQ(RunTexts(e.get()), "Script was stopped.\n");
            EXPECT_EQ(e->GetProgramState(), psReadyToRun);
        }
        EXPECT_EQ(GuardedExecutionCount(), 0);
    }
    // A time-out in the main block while a unit has a finalization: the run
    // stops there and the finalization does not run.
    {
        TDadadaVizAvador host;
        // The callback supplies the unit as source text and returns no unit object, so Fin is
        // compiled from that text.
        host.Config().OnNeedUnit = [](const UnicodeString&, UnicodeString& source) -> RefPtr<IzodUnit> {
            source = u"unit Fin; interface implementation finalization PrintLn('final'); end.";
            return nullptr;
        };
        RefPtr<IzodProgram> prog = host.Compile(UnicodeString(u"uses Fin; while True do ;"));
        ASSERT_FALSE(prog->Msgs().HasErrors());
        RefPtr<IzodProgramExecution> e = prog->Execute(50);
        EXPECT_EQ(RunTexts(e.get()), "Script was stopped.\n");
        EXPECT_EQ(e->Result()->ToUTF8String(), "");
        EXPECT_EQ(e->GetProgramState(), psReadyToRun);
    }
    // A host that ends the run itself gets the program's time-out there.
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog =
        host.Compile(UnicodeString(u"unit Main; interface implementation finalization while True do ; end."));
    prog->SetTimeoutMilliseconds(50);
    RefPtr<IzodProgramExecution> e = prog->CreateNewExecution();
    // The host calls the three phases one by one and passes no time-out. The loop runs inside
    // EndProgram, which must then take the 50 ms set on the program.
    ASSERT_TRUE(e->BeginProgram());
    e->RunProgram();
    e->EndProgram();
    EXPECT_EQ(RunTexts(e.get()), "Script was stopped.\n");
    EXPECT_EQ(GuardedExecutionCount(), 0);
}

// The first instances of a class make the cells every later one starts
// from: runs of one program on several threads make them at once.
TEST(InstanceTemplates, FirstInstancesOnSeveralThreads) {
    TDadadaVizAvador host;
    // Each pass adds i + 1.5 + 1.5 + 1 + i + 0, that is 2i + 4. Over 2000 passes this gives 2 *
    // 2001000 + 8000 = 4010000. If instances shared one array cell, Length(o.D) would grow and
    // D[0] would stay at the first value, changing the sum. The text is 'text' from o.S followed
    // by 'textx'.
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(u"type TPlain = class A: Integer; B: TObject; F: Float = 1.5; end;\n"
                                                          u"type TText = class(TPlain) S: String = 'text'; end;\n"
                                                          u"type TOwn = class(TText) D: array of Integer; end;\n"
                                                          u"var sum := 0.0; var text := '';\n"
                                                          u"for var i := 1 to 2000 do begin\n"
                                                          u"  var p := TPlain.Create; var t := TText.Create; var o := TOwn.Create;\n"
                                                          u"  o.D.Add(i); p.A := i; t.S := t.S + 'x';\n"
                                                          u"  sum := sum + p.A + p.F + o.F + Length(o.D) + o.D[0] + Ord(Assigned(p.B));\n"
                                                          u"  text := o.S + Copy(t.S, 1, 5);\n"
                                                          u"end;\n"
                                                          u"PrintLn(FloatToStr(sum) + ' ' + text);"));
    ASSERT_FALSE(prog->Msgs().HasErrors());
    std::vector<RefPtr<IzodProgramExecution>> runs;
    // All executions exist before a thread starts, so the vector no longer grows while the threads
    // hold references to its elements.
    for (int i = 0; i < 4; ++i) runs.push_back(prog->CreateNewExecution());
    std::vector<std::thread> threads;
    // The time-out is merely an upper bound; an empty message list below shows that no run came
    // near it.
    for (auto& r : runs) threads.emplace_back([&r] { r->Execute(60000); });
    for (auto& t : threads) t.join();
    for (auto& r : runs) {
        EXPECT_EQ(RunTexts(r.get()), "");
        EXPECT_EQ(r->Result()->ToUTF8String(), "4010000 texttextx\r\n");
    }
}

TEST(Guardian, StopsRunsOnSeveralThreads) {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(u"while True do ;"));
    std::vector<RefPtr<IzodProgramExecution>> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(prog->CreateNewExecution());
    std::vector<std::thread> threads;
    // The guardian has to watch three executions at once and stop each of them; afterwards none
    // may still be listed.
    for (auto& r : runs) threads.emplace_back([&r] { r->Execute(80); });
    for (auto& t : threads) t.join();
    for (auto& r : runs) EXPECT_EQ(RunTexts(r.get()), "Script was stopped.\n");
    EXPECT_EQ(GuardedExecutionCount(), 0);
}

TEST(Guardian, FinishedRunsLeave) {
    TDadadaVizAvador host;
    RefPtr<IzodProgram> prog = host.Compile(UnicodeString(u"var i := 1;"));
    RefPtr<IzodProgramExecution> e = prog->CreateNewExecution();
    e->Execute(10000);
    EXPECT_EQ(RunTexts(e.get()), "");
    // The run ends long before its 10 seconds, and it must leave the guardian at that moment, not
    // when the time-out would have passed.
    EXPECT_EQ(GuardedExecutionCount(), 0);
    // A guarded execution released by the guardian only.
    GuardExecution(e.get(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(GuardedExecutionCount(), 0);
    EXPECT_EQ(e->GetProgramState(), psReadyToRun); // Stop leaves an idle run alone
}

// ---------------------------------------------------------------------------
// Exception nodes

// A statement that logs a text and may raise.
class TLogExpr : public TNoResultExpr {
    ZOD_CLASS(TLogExpr, TNoResultExpr)
public:
    TLogExpr(std::string& log, std::string text, std::function<void(TzodExecution*)> action = {})
        : TNoResultExpr(NullScriptPos), Log(log), Text(std::move(text)), Action(std::move(action)) {}
    // The text is logged before the action runs, so a statement that raises still shows in the log
    // that it was reached.
    void EvalNoResult(TzodExecution* exec) override {
        Log += Text;
        if (Action) Action(exec);
    }
    std::string& Log;
    std::string Text;
    std::function<void(TzodExecution*)> Action;
};

// Builds try, raise and handler nodes by hand and evaluates them directly on a started run. The
// log records which statements ran and in what order; the state left on X shows whether a node
// cleaned up after itself.
struct ExceptNodesTest : ScriptObjectsTest {
    std::string Log;
    TClassSymbol* EMy = NewClass(u"EMyError", P->TypException);
    TClassSymbol* EOther = NewClass(u"EOtherError", P->TypException);
    TScriptPos RaisePos = TScriptPos::Create(nullptr, 3, 5);
    // One cell for the handler variable. As a member initializer this runs before the constructor
    // body, so the address is reserved before BeginProgram.
    int32_t VarAddr = P->GetTempAddr(1);

    ExceptNodesTest() { EXPECT_TRUE(run->BeginProgram()); }
    ~ExceptNodesTest() override {
        if (X->ProgramState == psRunning) run->EndProgram();
    }

    RefPtr<TProgramExpr> LogStmt(std::string text, std::function<void(TzodExecution*)> action = {}) {
        return MakeRef<TLogExpr>(Log, std::move(text), std::move(action));
    }
    // The exception object is created now, not when the node is evaluated, and the node holds it
    // as a constant. Cell 0 is the message field inherited from Exception.
    RefPtr<TProgramExpr> Raise(TClassSymbol* cls, const UnicodeString& msg) {
        auto obj = TScriptObjInstance::Create(cls, X);
        obj->SetAsString(0, msg);
        return MakeRef<TRaiseExpr>(P, RaisePos, Value(cls, Variant(static_cast<IScriptObj*>(obj.get()))));
    }
    // The class to match is given solely by the type of the variable E. The address is assigned by
    // hand, and all handlers can share one cell because at most one of them runs for an error.
    RefPtr<TExceptDoExpr> On(TClassSymbol* cls, RefPtr<TProgramExpr> statement) {
        auto d = MakeRef<TExceptDoExpr>(P, NullScriptPos);
        auto* var = d->Table->AddNew<TScriptDataSymbol>(UnicodeString(u"E"), cls);
        var->StackAddress = VarAddr;
        d->DoBlockExpr = std::move(statement);
        return d;
    }
    // A handler passed here becomes the plain except part. For on-handlers it stays null, and the
    // test adds them with AddDoExpr.
    RefPtr<TExceptExpr> TryExcept(RefPtr<TProgramExpr> body, RefPtr<TProgramExpr> handler = nullptr) {
        auto t = MakeRef<TExceptExpr>(std::move(body));
        t->HandlerExpr = std::move(handler);
        return t;
    }
    RefPtr<TFinallyExpr> TryFinally(RefPtr<TProgramExpr> body, RefPtr<TProgramExpr> handler) {
        auto t = MakeRef<TFinallyExpr>(std::move(body));
        t->HandlerExpr = std::move(handler);
        return t;
    }
    RefPtr<TProgramExpr> Block(std::initializer_list<RefPtr<TProgramExpr>> statements) {
        auto b = MakeRef<TBlockExprNoTable>(NullScriptPos);
        for (auto& s : statements) b->AddStatement(s);
        return b;
    }
    // The message of the script exception the node raises.
    std::string Raised(TProgramExpr* node) {
        try {
            node->EvalNoResult(exec);
        } catch (const EScriptException& e) {
            return Utf8(e.Message());
        } catch (const Exception& e) {
            return std::string(e.ClassName()) + ": " + Utf8(e.Message());
        }
        return "none";
    }
    // Computed from the current base pointer on each call, so it is valid inside a handler as well
    // as after the node has finished.
    Variant& VarCell() { return X->Stack.Cell(X->Stack.BasePointer + VarAddr); }
};

TEST_F(ExceptNodesTest, RaiseTexts) {
    EXPECT_EQ(Raised(Raise(EMy, u"boom").get()), "User defined exception: boom");
    // With an empty message the colon is left out too. EDelphi, tested next, is the exception to
    // the prefix: its message passes through unchanged.
    EXPECT_EQ(Raised(Raise(EMy, u"").get()), "User defined exception");
    TClassSymbol* delphi = As<TClassSymbol>(P->SystemTable->FindLocal(u"EDelphi"));
    EXPECT_EQ(Raised(Raise(delphi, u"plain").get()), "plain");
    // Raising nil is an error of the raise statement itself, reported as EScriptError and not as a
    // script exception; an object already marked destroyed is refused the same way.
    EXPECT_EQ(Raised(MakeRef<TRaiseExpr>(P, RaisePos, Value(EMy, EmptyInterfaceCell())).get()),
              "EScriptError: Object not instantiated");
    auto gone = TScriptObjInstance::Create(EMy, X);
    gone->SetDestroyed(true);
    EXPECT_EQ(Raised(MakeRef<TRaiseExpr>(P, RaisePos, Value(EMy, Variant(static_cast<IScriptObj*>(gone.get())))).get()),
              "EScriptError: Object already destroyed");
    EXPECT_TRUE(MakeRef<TRaiseExpr>(P, RaisePos, Value(EMy, EmptyInterfaceCell()))->InterruptsFlow());

    // The error carries the node's position and the script object.
    try {
        Raise(EMy, u"x")->EvalNoResult(exec);
        FAIL();
    } catch (const EScriptException& e) {
        EXPECT_EQ(e.ErrorPos.Line, 3);
        auto* obj = dynamic_cast<IScriptObj*>(e.ScriptObject.AsInterfaceUnchecked());
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(obj->ClassSym(), EMy);
        EXPECT_NE(ExceptionContextOf(obj), nullptr);
    }
    EXPECT_NE(X->LastErrorExpr, nullptr);
}

TEST_F(ExceptNodesTest, HandlersAreChosenByClass) {
    // The first handler that accepts the class runs, with the object in
    // its variable.
    auto t = TryExcept(Raise(EMy, u"m"));
    // EOther does not accept an EMy object and is passed over. The Exception handler added last
    // would accept it, but EMy stands before it, so the log holds "my;" alone.
    t->AddDoExpr(On(EOther, LogStmt("other;")));
    t->AddDoExpr(On(EMy, LogStmt("my;", [&](TzodExecution* e) {
                        EXPECT_EQ(e->ScriptExceptionStack.size(), 1u);
                        EXPECT_TRUE(VarCell().IsInterface() && VarCell().AsInterfaceUnchecked());
                    })));
    t->AddDoExpr(On(P->TypException, LogStmt("exception;")));
    t->ElseExpr = LogStmt("else;");
    // The children are the try body, the unset HandlerExpr, three on-handlers and the else part,
    // which comes last at index 5.
    EXPECT_EQ(t->GetSubExprCount(), 6);
    EXPECT_EQ(t->GetSubExpr(5), t->ElseExpr.get());
    t->EvalNoResult(exec);
    EXPECT_EQ(Log, "my;");
    // After the handler the variable no longer holds the exception object, the exception stack is
    // popped and the error position is forgotten, so nothing of a handled error stays behind.
    EXPECT_TRUE(VarCell().IsClear());
    EXPECT_TRUE(X->ScriptExceptionStack.empty());
    EXPECT_EQ(X->LastErrorExpr, nullptr);

    // No match: the else part; without one the error goes on.
    Log.clear();
    auto e = TryExcept(Raise(EOther, u"o"));
    e->AddDoExpr(On(EMy, LogStmt("my;")));
    e->ElseExpr = LogStmt("else;");
    e->EvalNoResult(exec);
    EXPECT_EQ(Log, "else;");
    auto n = TryExcept(Raise(EOther, u"o"));
    n->AddDoExpr(On(EMy, LogStmt("my;")));
    EXPECT_EQ(Raised(n.get()), "User defined exception: o");
    EXPECT_TRUE(X->ScriptExceptionStack.empty());
}

TEST_F(ExceptNodesTest, ReraiseKeepsTheFirstError) {
    auto t = TryExcept(Raise(EMy, u"first"));
    t->AddDoExpr(On(EMy, Block({LogStmt("handler;"), MakeRef<TReraiseExpr>(NullScriptPos)})));
    try {
        t->EvalNoResult(exec);
        FAIL();
    } catch (const EScriptException& e) {
        EXPECT_EQ(Utf8(e.Message()), "User defined exception: first");
        EXPECT_EQ(e.ErrorPos.Line, 3);
    }
    EXPECT_EQ(Log, "handler;");
    EXPECT_TRUE(X->ScriptExceptionStack.empty());

    // An error raised in a handler replaces the one handled.
    auto r = TryExcept(Raise(EMy, u"first"), Raise(EOther, u"second"));
    EXPECT_EQ(Raised(r.get()), "User defined exception: second");
    EXPECT_TRUE(X->ScriptExceptionStack.empty());
}

TEST_F(ExceptNodesTest, HostErrorsBecomeScriptObjects) {
    // A C++ exception from host code has no script object, so the except node has to make one: an
    // EDelphi instance with the message in cell 0 and the C++ class name in FExceptionClass.
    auto t = TryExcept(LogStmt("try;", [](TzodExecution*) { throw EDivByZero(u"Division by zero"); }));
    t->AddDoExpr(On(P->TypException, LogStmt("caught;", [&](TzodExecution* e) {
                        auto* obj = dynamic_cast<TScriptObjInstance*>(e->ScriptExceptionStack.back().AsInterfaceUnchecked());
                        // A failed ASSERT returns from the lambda and not from the test, which
                        // keeps the null pointer from being used below.
                        ASSERT_NE(obj, nullptr);
                        EXPECT_EQ(Utf8(obj->ToString()), "EDelphi");
                        EXPECT_EQ(Utf8(obj->GetAsString(0)), "Division by zero");
                        EXPECT_NE(ExceptionContextOf(obj), nullptr);
                        // Looked up by name because the field's cell index depends on what the
                        // ancestors declare.
                        TFieldSymbol* cls = As<TFieldSymbol>(obj->ClassSym()->Members->FindLocal(u"FExceptionClass"));
                        ASSERT_NE(cls, nullptr);
                        EXPECT_EQ(Utf8(obj->GetAsString(cls->Offset)), "EDivByZero");
                    })));
    t->EvalNoResult(exec);
    EXPECT_EQ(Log, "try;caught;");

    // A script error names the function and its position.
    X->ClearErrorExpr();
    Variant made = X->CreateHostExceptionObject(u"EFoo", u"bar");
    auto* obj = dynamic_cast<IScriptObj*>(made.AsInterfaceUnchecked());
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(Utf8(obj->GetAsString(0)), "bar");
}

TEST_F(ExceptNodesTest, StackOverflowAndStopRequests) {
    auto overflow = [](TzodExecution*) { throw EScriptStackOverflow(u"Maximal recursion exceeded (3 calls)"); };
    // On-handlers never see a stack overflow; a plain except part does.
    auto t = TryExcept(LogStmt("try;", overflow));
    // The handler names the base class Exception, the widest match there is among script
    // exceptions, and is still passed over.
    t->AddDoExpr(On(P->TypException, LogStmt("on;")));
    EXPECT_EQ(Raised(t.get()), "EScriptStackOverflow: Maximal recursion exceeded (3 calls)");
    auto plain = TryExcept(LogStmt("try;", overflow), LogStmt("except;"));
    plain->EvalNoResult(exec);
    // The log is not cleared between the two nodes: the first adds "try;" alone, the second
    // "try;except;".
    EXPECT_EQ(Log, "try;try;except;");

    // A stop request passes every except part and skips finally blocks.
    Log.clear();
    auto stop = [](TzodExecution* e) { e->RaiseStop(nullptr); };
    auto s = TryFinally(TryExcept(LogStmt("try;", stop), LogStmt("except;")), LogStmt("finally;"));
    EXPECT_EQ(Raised(s.get()), "EScriptStopped: Script was stopped.");
    EXPECT_EQ(Log, "try;");
}

TEST_F(ExceptNodesTest, ExceptionDepthIsLimited) {
    // The loop includes the limit, so it leaves one entry more than MaxExceptionDepth. The try
    // node must then raise the overflow error instead of entering its except part.
    for (int i = 0; i <= X->Stack.MaxExceptionDepth; ++i) X->ScriptExceptionStack.push_back(EmptyInterfaceCell());
    auto t = TryExcept(Raise(EMy, u"deep"), LogStmt("except;"));
    EXPECT_EQ(Raised(t.get()),
              "EScriptExceptionOverflow: Maximal exception depth exceeded (" +
                  std::to_string(X->Stack.MaxExceptionDepth) + " nested exceptions)");
    EXPECT_EQ(Log, "");
    // The entries were pushed by hand, so they are removed by hand before the fixture ends the
    // run.
    X->ScriptExceptionStack.clear();
}

TEST_F(ExceptNodesTest, FinallyRunsAndKeepsTheFlow) {
    // exit in the try block: the finally block runs, then the exit holds.
    auto f = TryFinally(Block({LogStmt("try;"), MakeRef<TExitExpr>(NullScriptPos), LogStmt("never;")}),
                        LogStmt("finally;", [](TzodExecution* e) { EXPECT_EQ(e->Status, esrNone); }));
    f->EvalNoResult(exec);
    EXPECT_EQ(Log, "try;finally;");
    EXPECT_EQ(X->Status, esrExit);
    X->Status = esrNone;

    // exit in the finally block leaves too.
    Log.clear();
    // The try block ends normally here, so the exit comes from the finally block alone and must
    // not be overwritten by the status saved before it.
    auto g = TryFinally(LogStmt("try;"), Block({LogStmt("finally;"), MakeRef<TExitExpr>(NullScriptPos)}));
    g->EvalNoResult(exec);
    EXPECT_EQ(X->Status, esrExit);
    X->Status = esrNone;

    // With an error in flight the finally block runs inside an exception
    // block and the error goes on; an error of the finally block replaces it.
    Log.clear();
    auto h = TryFinally(Raise(EMy, u"first"), LogStmt("finally;", [](TzodExecution* e) {
                            EXPECT_EQ(e->ScriptExceptionStack.size(), 1u);
                        }));
    EXPECT_EQ(Raised(h.get()), "User defined exception: first");
    EXPECT_EQ(Log, "finally;");
    auto r = TryFinally(Raise(EMy, u"first"), Raise(EOther, u"second"));
    EXPECT_EQ(Raised(r.get()), "User defined exception: second");
    EXPECT_TRUE(X->ScriptExceptionStack.empty());
}

TEST_F(ExceptNodesTest, UnhandledRaiseIsARuntimeMessage) {
    RefPtr<TProgramExpr> body = P->Expr;
    // The raise node replaces the program's main block, whose reference is kept in body and put
    // back at the end. RunProgram, unlike a direct EvalNoResult, catches the error and logs it.
    P->Expr = Raise(EMy, u"out");
    run->RunProgram();
    EXPECT_EQ(RuntimeMessages(), "User defined exception: out\n");
    P->Expr = body;
}

} // namespace
