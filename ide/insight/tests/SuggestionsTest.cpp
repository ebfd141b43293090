// Completion lists at carets of the fixture project.
#include <algorithm>
#include <functional>

#include "InsightFixture.h"
#include "Orvel.IDE.UnitScanner.h"

using namespace zod;
using namespace orvel;
using namespace orvel::insighttest;

namespace {

// Codes come back in list order, so a check can assert the order of the batches as well as what
// they hold.
std::vector<std::string> Names(IzodSuggestions* s) {
    std::vector<std::string> r;
    for (int32_t i = 0; i < s->Count(); ++i) r.push_back(s->GetCode(i).toUtf8());
    return r;
}

bool Has(const std::vector<std::string>& v, const char* name) { return std::find(v.begin(), v.end(), name) != v.end(); }

// Compares neighbours in the half-open range [from, to) with FastCompareText, the comparison
// AddBatch sorts by. Equal names pass, and so does a range of fewer than two entries.
bool SortedIgnoringCase(const std::vector<std::string>& v, size_t from, size_t to) {
    for (size_t i = from + 1; i < to; ++i)
        if (FastCompareText(UnicodeString::fromUtf8(v[i - 1]), UnicodeString::fromUtf8(v[i])) > 0) return false;
    return true;
}

// With a negated predicate and an expected 0 this shows that nothing of another kind slipped into
// the list.
int32_t CountOf(IzodSuggestions* s, const std::function<bool(TSymbol*)>& pred) {
    int32_t n = 0;
    for (int32_t i = 0; i < s->Count(); ++i) n += pred(s->GetSymbol(i)) ? 1 : 0;
    return n;
}

// Entries of the built-in pseudo-method tables (not methods of any type).
bool IsPseudoMethod(TSymbol* s) { return s->IsExactly<TFuncSymbol>(); }

// One caret and the check of its list. The name also becomes part of the test's name, so two names
// must still differ once their punctuation has turned into underscores.
struct SuggestionCase {
    const char* name;
    int caret;
    std::function<void(IzodSuggestions*)> check;
};

const SuggestionCase suggestionCases[] = {
    {"instance in own method: own batch, then ancestors, no keywords", caUnitXDot,
     [](IzodSuggestions* s) {
         std::vector<std::string> n = Names(s);
         // Private members come first; the instance side leaves class vars and consts out.
         std::vector<std::string> own(n.begin(), n.begin() + std::min<size_t>(n.size(), 9));
         // Private names are in because the caret lies in a method of the same class, which gives
         // the level cvPrivate. Go is overloaded yet listed once, since AddBatch keeps one symbol
         // per name.
         EXPECT_EQ(own, (std::vector<std::string>{"FSecret", "GetValue", "Go", "Hidden", "Make", "Prot", "Run",
                                                 "Secret", "Value"}));
         ASSERT_GT(n.size(), 9u);
         // Walk is the tenth and last name of the class's own batch; the ancestors' batch starts
         // its own alphabet at index 10.
         EXPECT_EQ(n[9], "Walk");
         EXPECT_TRUE(SortedIgnoringCase(n, 10, n.size()));
         EXPECT_TRUE(Has(n, "FShared"));
         EXPECT_TRUE(Has(n, "Pub"));
         EXPECT_TRUE(Has(n, "Free"));
         // Above the class itself the level drops to cvProtected, which keeps private members of
         // ancestors out.
         EXPECT_FALSE(Has(n, "FHidden"));
         EXPECT_FALSE(Has(n, "Counter"));
         EXPECT_EQ(CountOf(s, [](TSymbol* x) { return x->Is<TReservedWordSymbol>(); }), 0);
         EXPECT_EQ(s->GetPreviousSymbol()->Name.toUtf8(), "x");
     }},
    {"class name: the class side only", caMainClassDot,
     [](IzodSuggestions* s) {
         std::vector<std::string> n = Names(s);
         EXPECT_TRUE(Has(n, "Make"));
         // TFoo does not declare Create itself; the walk up the ancestors reaches it, and it is
         // kept as a constructor.
         EXPECT_TRUE(Has(n, "Create"));
         EXPECT_TRUE(Has(n, "Counter"));
         EXPECT_TRUE(Has(n, "Max"));
         EXPECT_FALSE(Has(n, "Run"));
         // Secret reads and writes the instance field FSecret, so neither accessor is on the class
         // side and the property is left out.
         EXPECT_FALSE(Has(n, "Secret"));
         EXPECT_FALSE(Has(n, "FSecret"));
         EXPECT_FALSE(Has(n, "Pub"));
     }},
    {"implementation header: functions of the type", caUnitImplHeader,
     [](IzodSuggestions* s) {
         // The routine keyword before the type name sets the filter to function symbols. Class
         // methods such as Make stay, since a header can implement them too.
         std::vector<std::string> n = Names(s);
         EXPECT_TRUE(Has(n, "Hidden"));
         EXPECT_TRUE(Has(n, "Run"));
         EXPECT_TRUE(Has(n, "Make"));
         EXPECT_FALSE(Has(n, "FSecret"));
         EXPECT_FALSE(Has(n, "Value"));
         EXPECT_EQ(CountOf(s, [](TSymbol* x) { return !x->IsFuncSymbol(); }), 0);
     }},
    {"after new: classes only", caMainNew,
     [](IzodSuggestions* s) {
         std::vector<std::string> n = Names(s);
         // The caret stands behind the T, so the list is cut to names starting with it. TRec and
         // TColor start with it too; it is the class filter that removes them.
         EXPECT_EQ(s->GetPartialToken().toUtf8(), "T");
         EXPECT_TRUE(Has(n, "TFoo"));
         EXPECT_TRUE(Has(n, "TChild"));
         EXPECT_FALSE(Has(n, "TRec"));
         EXPECT_FALSE(Has(n, "TColor"));
         // Same rule as the filter in AddBatch: the symbol is a class, or its type is one.
         EXPECT_EQ(CountOf(s, [](TSymbol* x) {
                       return !x->Is<TClassSymbol>() && !(x->Typ && x->Typ->Is<TClassSymbol>());
                   }),
                   0);
     }},
    {"indexed array of records: the record's members", caMainRecordDot,
     [](IzodSuggestions* s) { EXPECT_EQ(Names(s), (std::vector<std::string>{"A", "B"})); }},
    {"inside a uses clause: units only", caMainUses,
     [](IzodSuggestions* s) {
         std::vector<std::string> n = Names(s);
         EXPECT_TRUE(Has(n, "UnitA"));
         // AddBatch drops everything but units in this context, so the keywords are gone as well.
         EXPECT_EQ(CountOf(s, [](TSymbol* x) { return !x->Is<TUnitSymbol>(); }), 0);
     }},
    {"string: Low, High, Length beside the string helpers", caMainStringDot,
     [](IzodSuggestions* s) {
         std::vector<std::string> n = Names(s);
         // Low, High and Length are exactly TFuncSymbol objects; helper methods such as ToUpper
         // are not, so they do not count here.
         EXPECT_EQ(CountOf(s, IsPseudoMethod), 3);
         EXPECT_TRUE(Has(n, "Low"));
         EXPECT_TRUE(Has(n, "High"));
         EXPECT_TRUE(Has(n, "Length"));
         // The engine's helpers of String (ToUpper and the like) come in the same batch.
         EXPECT_TRUE(Has(n, "ToUpper"));
         EXPECT_TRUE(SortedIgnoringCase(n, 0, n.size()));
     }},
    {"dynamic array: the 19 pseudo-methods", caMainArrayDot,
     [](IzodSuggestions* s) {
         std::vector<std::string> n = Names(s);
         // 16 come from DynArrayHelpers and 3 from StringArrayHelpers.
         EXPECT_EQ(CountOf(s, IsPseudoMethod), 19);
         for (const char* m : {"Count", "Add", "Push", "Pop", "Peek", "Delete", "IndexOf", "Insert", "SetLength",
                               "Clear", "Remove", "Reverse", "Swap", "Copy", "Sort", "Map", "Low", "High", "Length"})
             EXPECT_TRUE(Has(n, m)) << m;
         EXPECT_TRUE(SortedIgnoringCase(n, 0, n.size()));
     }},
    {"enumeration value: Name and Value", caMainEnumDot,
     [](IzodSuggestions* s) {
         std::vector<std::string> n = Names(s);
         EXPECT_TRUE(Has(n, "Name"));
         EXPECT_TRUE(Has(n, "Value"));
         EXPECT_EQ(CountOf(s, IsPseudoMethod), 2);
     }},
    {"statement start: scope, units, keywords and special functions", caMainColVar,
     [](IzodSuggestions* s) {
         std::vector<std::string> n = Names(s);
         // Without a symbol before the caret the constructor goes on to add the scope and unit
         // batches.
         EXPECT_EQ(s->GetPreviousSymbol(), nullptr);
         EXPECT_TRUE(Has(n, "col"));
         EXPECT_TRUE(Has(n, "TFoo"));
         // An element of a classic enumeration is listed beside its type, as it can be written
         // unqualified.
         EXPECT_TRUE(Has(n, "clRed"));
         EXPECT_TRUE(Has(n, "PrintLn"));
         EXPECT_EQ(CountOf(s, [](TSymbol* x) { return x->Is<TReservedWordSymbol>(); }), 60);
         EXPECT_EQ(CountOf(s, [](TSymbol* x) { return x->Is<TSpecialFunctionSymbol>(); }), 19);
         // Names are unique across batches.
         std::vector<std::string> sorted = n;
         std::sort(sorted.begin(), sorted.end());
         EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
         // The keywords, then the special functions, each batch sorted.
         size_t words = static_cast<size_t>(std::find(n.begin(), n.end(), "and") - n.begin());
         // "and" and "Abs" sort first in their batches, so their indexes mark where the batches
         // begin. For a missing name find yields n.size(), and the sums below fail.
         size_t specials = static_cast<size_t>(std::find(n.begin(), n.end(), "Abs") - n.begin());
         EXPECT_EQ(specials, words + 60);
         EXPECT_EQ(specials, n.size() - 19);
         EXPECT_TRUE(SortedIgnoringCase(n, words, specials));
         EXPECT_TRUE(SortedIgnoringCase(n, specials, n.size()));
         EXPECT_EQ(s->GetCaption(static_cast<int32_t>(specials)).toUtf8(), "Abs ( special )");
         // The entry just before Abs is the last keyword; a keyword's caption is its bare name.
         EXPECT_EQ(s->GetCaption(static_cast<int32_t>(specials) - 1).toUtf8(), "xor");
     }},
};

class SuggestionsTest : public InsightFixture, public ::testing::WithParamInterface<SuggestionCase> {};

TEST_P(SuggestionsTest, List) {
    const SuggestionCase& c = GetParam();
    const TCaret& at = At(c.caret);
    RefPtr<IzodSuggestions> s;
    // Fatal on failure, because the check dereferences s.
    ASSERT_TRUE(GetCodeSuggestions(Prog(), at.file, at.col, at.line, s));
    c.check(s.get());
}

// Test names may hold just letters, digits and underscores, so "after new: classes only" becomes
// "after_new__classes_only". The cast matters because isalnum is undefined for negative char
// values.
INSTANTIATE_TEST_SUITE_P(Carets, SuggestionsTest, ::testing::ValuesIn(suggestionCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

} // namespace
