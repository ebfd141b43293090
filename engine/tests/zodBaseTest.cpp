/*
 * Checks the object model the engine builds on: class identity at run time, intrusive reference
 * counts, smart pointers across interfaces, and exceptions that know their class. Small classes
 * count their destruction in one shared counter, and the reference tests reset it before they
 * compare it. An object's count holds the references beyond the first, so a sole owner sees 0 and
 * the release made at 0 destroys the object.
 */
#include <gtest/gtest.h>

#include "zodBase.h"

using namespace zod;

namespace {

int destroyed = 0;

class TNodeA : public TRefCountedObject {
    ZOD_CLASS(TNodeA, TRefCountedObject)
public:
    ~TNodeA() override { ++destroyed; }
};
// Has no destructor of its own; releasing one adds a single destruction through TNodeA.
class TNodeB : public TNodeA {
    ZOD_CLASS(TNodeB, TNodeA)
};

// Both interfaces derive virtually from IInterface, so that within TThing they share one base
// object for it.
class IThing : public virtual IInterface {
public:
    virtual int Value() = 0;
};
class IOther : public virtual IInterface {
public:
    virtual int Other() = 0;
};
class TThing : public TInterfacedSelfObject, public IThing, public IOther {
    ZOD_CLASS(TThing, TInterfacedSelfObject)
public:
    int Value() override { return 7; }
    int Other() override { return 8; }
    ~TThing() override { ++destroyed; }
};

} // namespace

TEST(ClassIdentity, ExactIsAndName) {
    auto b = MakeRef<TNodeB>();
    TObject* o = b.get();
    EXPECT_STREQ(o->ClassName(), "TNodeB");
    // IsExactly matches the object's own class only, while Is also accepts its ancestors. As gives
    // null for an unrelated class instead of failing.
    EXPECT_TRUE(o->IsExactly<TNodeB>());
    EXPECT_FALSE(o->IsExactly<TNodeA>());
    EXPECT_TRUE(o->Is<TNodeA>());
    EXPECT_TRUE(o->Is<TRefCountedObject>());
    EXPECT_TRUE(o->Is<TObject>());
    EXPECT_NE(As<TNodeA>(o), nullptr);
    EXPECT_EQ(As<TThing>(o), nullptr);
    EXPECT_FALSE(Is<TNodeA>(static_cast<TObject*>(nullptr)));
}

TEST(RefCounted, ExtraReferenceKeepsObject) {
    // Counting must give the same results whether or not the object was confined to a thread.
    for (bool confined : {false, true}) {
        destroyed = 0;
        auto* a = new TNodeA;
        if (confined) a->ConfineToThread();
        // A new object starts at 0, and each call returns the new count: 1, 2, then 1. The first
        // Free only takes that back to 0; the second finds no further reference and destroys the
        // object.
        EXPECT_EQ(a->IncRefCount(), 1);
        EXPECT_EQ(a->IncRefCount(), 2);
        EXPECT_EQ(a->DecRefCount(), 1);
        TRefCountedObject::Free(a);
        EXPECT_EQ(destroyed, 0);
        TRefCountedObject::Free(a);
        EXPECT_EQ(destroyed, 1);
    }
    TRefCountedObject::Free(nullptr);
}

TEST(RefCounted, RefPtrAdoptShareAndInterfaces) {
    destroyed = 0;
    {
        RefPtr<TThing> t = MakeRef<TThing>();
        RefPtr<IThing> i = t;
        // Supports crosses from one interface to the other on the same object, and Share takes a
        // reference of its own. Together with t and i that makes three pointers, hence the count
        // of 2 below.
        RefPtr<IOther> j = RefPtr<IOther>::Share(Supports<IOther>(i.get()));
        EXPECT_EQ(i->Value(), 7);
        EXPECT_EQ(j->Other(), 8);
        EXPECT_EQ(t->GetRefCount(), 2);
        // With t and i gone, j alone keeps the object alive, although it only knows it as IOther.
        t.reset();
        i.reset();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
    {
        // A copy counts itself, not the original.
        auto t = MakeRef<TThing>();
        RefPtr<TThing> copy = MakeRef<TThing>(*t);
        RefPtr<IThing> c = copy;
        EXPECT_EQ(copy->GetRefCount(), 1);
        EXPECT_EQ(t->GetRefCount(), 0);
    }
    // One object from the first block and two from the second, the original and its copy.
    EXPECT_EQ(destroyed, 3);
}

TEST(Exceptions, CarryMessageAndClass) {
    try {
        throw EConvertError(UnicodeString(u"bad"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), u"bad");
        EXPECT_STREQ(e.what(), "bad");
        // The exception is caught as its base class but still reports the class that was thrown.
        // Message is the UTF-16 text and what() the narrow form of it.
        EXPECT_STREQ(e.ClassName(), "EConvertError");
    }
    EXPECT_THROW(ZOD_ASSERT(1 == 2), EAssertionFailed);
}
