// One fixture project: a unit with a small class hierarchy and a main
// program using it. A "|" marks each caret; the marks are removed before
// compiling and remembered by number.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InsightTestSupport.h"

namespace orvel::insighttest {

// Line and column count from 1 once filled by TakeCarets; 0 means not set.
struct TCaret {
    std::string file;
    int32_t line = 0;
    int32_t col = 0;
};

// Removes the marks of text, appending their positions in order.
inline std::string TakeCarets(const std::string& file, const std::string& text, std::vector<TCaret>& carets) {
    std::string out;
    int32_t line = 1, col = 1;
    for (char c : text) {
        if (c == '|') {
            // The column is not advanced for a mark, so the caret gets the position of the next
            // character in the cleaned text. In a line of two spaces followed by x.|Run; the mark
            // is recorded at column 5, where Run starts.
            carets.push_back({file, line, col});
            continue;
        }
        out += c;
        if (c == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return out;
}

// Each mark here is matched to the enum below by its order alone. Adding, moving or removing one
// shifts all later numbers, including those of the main program. A bar cannot be used as ordinary
// source text.
inline const char* const cUnitA = R"(unit UnitA;
interface
type
  TColor = (clRed, clGreen, clBlue);
  TBase = class
  private
    FHidden: Integer;
  protected
    FShared: Integer;
    procedure Prot; virtual;
  public
    procedure Pub;
    procedure Walk(a: Integer); overload;
  end;
  TFoo = class(TBase)
  private
    FSecret: Integer;
    procedure Hidden;
  public
    class var Counter: Integer;
    const Max = 10;
    class function Make: TFoo;
    procedure Prot; override;
    procedure Run;
    procedure Walk(a, b: Integer); overload;
    procedure Go; overload;
    procedure Go(a: Integer); overload;
    function GetValue: Integer;
    property Value: Integer read GetValue;
    property Secret: Integer read FSecret write FSecret;
  end;
  TRec = record
    A: Integer;
    B: String;
  end;
  IShape = interface
    procedure Draw;
  end;

implementation

procedure TBase.Prot; begin end;
procedure TBase.Pub; begin end;
procedure TBase.Walk(a: Integer); begin end;
class function TFoo.Make: TFoo; begin Result := TFoo.Create; end;
procedure TFoo.Hidden; begin end;
procedure TFoo.Prot; begin end;
procedure TFoo.|Run;
var
  x: TFoo;
begin
  |x := Self;
  x.|Run;
  Go(|);
  Walk(1, |2);
end;
procedure TFoo.Walk(a, b: Integer); begin end;
procedure TFoo.Go; begin end;
procedure TFoo.Go(a: Integer); begin end;
function TFoo.GetValue: Integer; begin Result := FSecret; end;

end.
)";

// TChild adds a third Walk overload to those of TBase and TFoo, giving a chain of one, two and
// three parameters over three levels.
inline const char* const cMain = R"(uses |UnitA;

type
  TChild = class(TFoo)
    procedure Walk(a, b, c: Integer); overload;
  end;

procedure TChild.Walk(a, b, c: Integer);
begin
  PrintLn(a);
end;

var s: String;
var arr: array of TRec;
var o: TFoo;
var c: TChild;
var col: TColor;
o := new T|Foo;
TFoo.|Make;
arr[0].|A := 1;
s := 'x';
PrintLn(s.|Length);
PrintLn(arr.|Length);
c := TChild.Create;
c.|Walk(1, 2, 3);
|col := clRed;
PrintLn(col.|Name);
)";

// Caret numbers of the two texts above, in order.
enum {
    // The five unit marks take 0 to 4 and the nine marks of the main program 5 to 13.
    caUnitImplHeader, caUnitBodyFirst, caUnitXDot, caUnitGoCall, caUnitWalkCall,
    caMainUses, caMainNew, caMainClassDot, caMainRecordDot, caMainStringDot, caMainArrayDot, caMainChildWalk,
    caMainColVar, caMainEnumDot,
};

// Compiles the project once per test suite and shares it between the tests, so a test that changes
// the program affects those after it.
class InsightFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        compiled = new TCompiled();
        carets = new std::vector<TCaret>();
        // The unit must go before the main program, because both calls append to the same list and
        // the enum counts in that order.
        compiled->units["UnitA"] = TakeCarets("UnitA", cUnitA, *carets);
        std::string main = TakeCarets("*MainModule*", cMain, *carets);
        compiled->Compile(main);
    }
    static void TearDownTestSuite() {
        delete compiled;
        delete carets;
        compiled = nullptr;
        carets = nullptr;
    }
    // Runs before each test, so a fixture that does not compile fails every test with the
    // compiler's messages.
    void SetUp() override { ASSERT_EQ(compiled->prog->Msgs().ErrorCount(), 0) << compiled->Messages(); }

    // The suite keeps ownership; the pointer is valid until TearDownTestSuite.
    static zod::IzodProgram* Prog() { return compiled->prog.get(); }
    // Takes one of the ca numbers. The index is not checked, so it must be within the list.
    static const TCaret& At(int n) { return (*carets)[static_cast<size_t>(n)]; }

    static inline TCompiled* compiled = nullptr;
    static inline std::vector<TCaret>* carets = nullptr;
};

} // namespace orvel::insighttest
