/*
 * Shortens JavaScript text in one pass by looking at two neighbouring characters, a_ and b_, and
 * deciding whether the first is written, dropped or kept waiting. Run makes that choice, Action
 * carries it out and refills the pair, and Next supplies characters with comments already replaced
 * by white space. String and regular expression literals are copied inside Action without going
 * through Run's rules. Offsets travel beside the characters, so a caller can map the result back
 * to the source.
 */
#include "zodJSMinifier.h"

#include <cstdio>
#include <string>

namespace zod {

namespace {

// Zero stands for the end of input, so a zero character inside the text ends the reading there as
// well.
constexpr char16_t kEnd = 0;

UnicodeString CodeMessage(const char* prefix, char16_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", unsigned(c));
    return UnicodeString(std::string(prefix) + buf);
}

bool IsAlphanum(char16_t c) noexcept {
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || c == u'_' ||
           c == u'$' || c == u'\\' || c >= 126;
}

bool OpensRegex(char16_t c) noexcept {
    switch (c) {
    case u'(': case u',': case u'=': case u':': case u'[': case u'!': case u'&':
    case u'|': case u'?': case u'{': case u'}': case u';': case u'\n':
        return true;
    default:
        return false;
    }
}

class TJSMin {
public:
    TJSMin(const UnicodeString& text, std::vector<int32_t>* origins)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.length()), origins_(origins) {
        out_.reserve(size_t(text.length()) + 1);
        if (origins_) origins_->reserve(size_t(text.length()) + 1);
    }

    std::u16string Run() {
        // Fills b_ while a_ keeps its initial newline. Text that begins with a letter therefore
        // comes out with a leading newline, whose origin is -1.
        Action(3);
        while (a_ != kEnd) {
            switch (a_) {
            case u' ':
                Action(IsAlphanum(b_) ? 1 : 2);
                break;
            case u'\n':
                switch (b_) {
                case u'{': case u'[': case u'(': case u'+': case u'-':
                    Action(1);
                    break;
                case u' ':
                    Drop();
                    break;
                default:
                    Action(IsAlphanum(b_) ? 1 : 2);
                }
                break;
            default:
                if (a_ == u';' && b_ == u'}') {
                    Action(2);
                } else if (b_ == u' ') {
                    if (IsAlphanum(a_)) Action(1);
                    else Drop();
                } else if (b_ == u'\n') {
                    // A newline after one of these may end a statement that has no semicolon, so
                    // it is kept for the next round to judge.
                    switch (a_) {
                    case u'}': case u']': case u')': case u'+': case u'-': case u'"': case u'\'':
                        Action(1);
                        break;
                    default:
                        if (IsAlphanum(a_)) Action(1);
                        else Drop();
                    }
                } else {
                    Action(1);
                }
            }
        }
        return std::move(out_);
    }

private:
    char16_t Get() noexcept {
        char16_t c = p_ < end_ ? *p_ : kEnd;
        if (c == kEnd) return kEnd;
        last_ = int32_t(p_ - begin_);
        ++p_;
        if (c == u'\r') return u'\n';
        if (c < u' ' && c != u'\n') return u' ';
        return c;
    }

    char16_t Peek() const noexcept { return p_ < end_ ? *p_ : kEnd; }

    char16_t Next() {
        char16_t c = Get();
        if (c != u'/') return c;
        if (Peek() == u'/') {
            for (;;) {
                c = Get();
                if (c == u'\n' || c == kEnd) return c;
            }
        }
        if (Peek() == u'*') {
            Get();
            for (;;) {
                c = Get();
                if (c == kEnd) throw EJSMinError(u"Error: JSMIN Unterminated comment.");
                if (c == u'*' && Peek() == u'/') {
                    Get();
                    return u' ';
                }
            }
        }
        return c;
    }

    // B is white space that goes: the operators on both sides of it must
    // not be joined into one ("a + +b" is not "a++b").
    void Drop() {
        gap_ = true;
        Action(3);
    }

    // Whether the output followed by A ends with the keyword "return", after
    // which a "/" starts a regular expression.
    bool AfterReturn() const noexcept {
        // The last letter may still be waiting in a_, in which case the output must end with
        // "retur". The character before the keyword is checked too, so a name such as myreturn
        // does not count.
        static constexpr std::u16string_view kw = u"return";
        std::u16string_view done(out_);
        size_t n = kw.size();
        if (a_ == u' ') {
            // nothing: the keyword is all written
        } else if (a_ == u'n') {
            --n;
        } else {
            return false;
        }
        if (done.size() < n || done.substr(done.size() - n) != kw.substr(0, n)) return false;
        return done.size() == n || !IsAlphanum(done[done.size() - n - 1]);
    }

    void Put(char16_t c, int32_t origin) {
        out_.push_back(c);
        if (origins_) origins_->push_back(origin);
    }

    void GetA() {
        a_ = Get();
        oa_ = last_;
    }

    void NextB() {
        b_ = Next();
        ob_ = last_;
    }

    // The steps build on each other: 1 writes a_, moves b_ into a_ and reads a new b_; 2 leaves
    // out the writing; 3 leaves a_ alone and replaces b_.
    void Action(int d) {
        if (d == 1) {
            Put(a_, oa_);
            if (gap_ && (a_ == u'+' || a_ == u'-') && b_ == a_) Put(u' ', -1);
        }
        if (d <= 2) {
            a_ = b_;
            oa_ = ob_;
            gap_ = false;
            // b_ still holds the opening quote here, so the loop ends at the same kind of quote.
            // The closing one stays in a_ for the next Action to write.
            if (a_ == u'\'' || a_ == u'"') {
                for (;;) {
                    Put(a_, oa_);
                    GetA();
                    if (a_ == b_) break;
                    if (a_ == u'\n' || a_ == kEnd)
                        throw EJSMinError(CodeMessage("Error: JSMIN unterminated AnsiString literal: #$", a_));
                    if (a_ == u'\\') {
                        Put(a_, oa_);
                        GetA();
                        if (a_ == kEnd)
                            throw EJSMinError(CodeMessage("Error: JSMIN unterminated AnsiString literal: #$", a_));
                    }
                }
            }
        }
        NextB();
        // The body is read with GetA, so two slashes in it are not taken for a comment. A slash
        // within square brackets does not end the literal, as in /[/]/.
        if (b_ == u'/' && (OpensRegex(a_) || AfterReturn())) {
            Put(a_, oa_);
            Put(b_, ob_);
            bool inClass = false;
            for (;;) {
                GetA();
                if (a_ == u'/' && !inClass) break;
                if (a_ == u'[') inClass = true;
                else if (a_ == u']') inClass = false;
                else if (a_ == u'\\') {
                    Put(a_, oa_);
                    GetA();
                }
                if (a_ == u'\n' || a_ == kEnd)
                    throw EJSMinError(CodeMessage("Error: JSMIN unterminated Regular Expression literal : #$", a_));
                Put(a_, oa_);
            }
            gap_ = false;
            NextB();
        }
    }

    const char16_t* begin_;
    const char16_t* p_;
    const char16_t* end_;
    std::vector<int32_t>* origins_;
    std::u16string out_;
    int32_t last_ = -1; // offset of the character Get returned last
    int32_t oa_ = -1;   // offsets of a_ and b_
    int32_t ob_ = -1;
    char16_t a_ = u'\n';
    char16_t b_ = kEnd;
    bool gap_ = false;
};

} // namespace

void JSMinify(const UnicodeString& text, TWriteOnlyBlockStream& output) {
    if (text.empty()) return;
    std::u16string result = TJSMin(text, nullptr).Run();
    output.WriteString(std::u16string_view(result));
}

UnicodeString JSMinify(const UnicodeString& text, std::vector<int32_t>& origins) {
    origins.clear();
    if (text.empty()) return {};
    return UnicodeString(TJSMin(text, &origins).Run());
}

} // namespace zod
