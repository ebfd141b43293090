/*
 * Feeds a stream that collects writes in a chain of blocks and compares what comes back through
 * ToRawBytes, StoreData, ToString or JoinedText with text built beside it in ordinary strings.
 * Pattern supplies bytes that change with position and seed, and kBlock ties the write sizes to
 * block boundaries, so the writes end before, on and past them. The pool tests share one static
 * slot: one empties it first, the other relies only on a stream coming out empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zodUtilsBlockStream.h"

using namespace zod;

namespace {

// Byte i is (i * 131 + seed) mod 256, so seed 1 starts 1, 132, 7. As 131 is odd, 256 neighbouring
// bytes all differ, and a shift by fewer than 256 places changes the text.
std::string Pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) & 0xFF);
    return s;
}

constexpr int64_t kBlock = TWriteOnlyBlockStream::cWriteOnlyBlockStreamBlockSize;

} // namespace

TEST(WriteOnlyBlockStream, SplitWritesEqualOneWrite) {
    // Fills the first block exactly, spills one byte, then a write that is
    // more than half a block but not past a block boundary.
    std::string a = Pattern(static_cast<std::size_t>(kBlock), 1), b = Pattern(1, 2), c = Pattern(5000, 3);
    TWriteOnlyBlockStream split;
    split.Write(a.data(), int64_t(a.size()));
    split.Write(b.data(), int64_t(b.size()));
    split.Write(c.data(), int64_t(c.size()));

    std::string all = a + b + c;
    TWriteOnlyBlockStream whole;
    whole.Write(all.data(), int64_t(all.size()));

    EXPECT_EQ(split.ToRawBytes(), all);
    EXPECT_EQ(whole.ToRawBytes(), all);
    EXPECT_EQ(split.GetSize(), int64_t(all.size()));
    EXPECT_EQ(split.Seek(0, soCurrent), int64_t(all.size()));
}

TEST(WriteOnlyBlockStream, SpillAcrossBlocksKeepsOrder) {
    // Rests below and above half a block after filling a partly used block.
    for (int64_t second : {int64_t(100), kBlock - 10 + 4000, kBlock - 10 + 5000, 3 * kBlock}) {
        // After a the first block has kBlock - 10 bytes left. The second write either fits (100),
        // fills the block with 4000 or 5000 bytes over, or leaves 2 * kBlock + 10 over. d then
        // shows that the block left current still takes writes in the right place.
        std::string a = Pattern(10, 4), b = Pattern(static_cast<std::size_t>(second), 5), d = Pattern(7, 6);
        TWriteOnlyBlockStream s;
        s.Write(a.data(), 10);
        s.Write(b.data(), second);
        s.Write(d.data(), 7);
        EXPECT_EQ(s.ToRawBytes(), a + b + d) << second;
        std::string stored(static_cast<std::size_t>(s.GetSize()), '\0');
        s.StoreData(stored.data());
        EXPECT_EQ(stored, a + b + d) << second;
    }
}

TEST(WriteOnlyBlockStream, BigWriteGetsItsOwnBlock) {
    std::string big = Pattern(10000, 7);
    TWriteOnlyBlockStream s;
    s.Write(big.data(), 10000);
    EXPECT_EQ(s.GetSize(), 10000);
    ASSERT_EQ(s.BlockCount(), 2);
    // The big block is exactly as large as the write, so it has no room left and later text goes
    // to the block after it.
    EXPECT_EQ(s.BlockCapacity(0), 10000);
    EXPECT_EQ(s.BlockUsed(0), 10000);
    // The current block is empty and takes the next write.
    EXPECT_EQ(s.BlockCapacity(1), kBlock);
    EXPECT_EQ(s.BlockUsed(1), 0);
    s.WriteChar(u'x');
    // A UTF-16 unit takes two bytes, low byte first, so 'x' is stored as 78 00.
    EXPECT_EQ(s.BlockUsed(1), 2);
    EXPECT_EQ(s.ToRawBytes(), big + std::string("x\0", 2));
}

TEST(WriteOnlyBlockStream, Text) {
    TWriteOnlyBlockStream s;
    EXPECT_TRUE(s.ToString().empty());
    s.WriteString(u"h\u00e9llo");
    s.WriteChar(u' ');
    // The UTF-8 input is stored as UTF-16: c3 b6 becomes one unit and f0 9f 98 80 a surrogate
    // pair.
    s.WriteUtf8("w\xc3\xb6rld \xf0\x9f\x98\x80!");
    s.WriteCRLF();
    s.WriteString(UnicodeString(u"abcdef"));
    EXPECT_EQ(s.ToString(), UnicodeString(u"h\u00e9llo w\u00f6rld \U0001F600!\r\nabcdef"));
    EXPECT_EQ(s.ToRawBytes().size(), std::size_t(s.GetSize()));

    TWriteOnlyBlockStream sub;
    UnicodeString t(u"abcdef");
    // Positions count from 1. A start past the end writes nothing, but a start below 1 raises
    // EAssertionFailed.
    sub.WriteSubString(t, 2, 3);     // bcd
    sub.WriteSubString(t, 5, 100);   // ef, clipped
    sub.WriteSubString(t, 7, 1);     // past the end: nothing
    sub.WriteSubString(t, 1, 0);     // nothing
    sub.WriteSubStringToEnd(t, 6);   // f
    EXPECT_EQ(sub.ToString(), UnicodeString(u"bcdeff"));
    EXPECT_THROW(sub.WriteSubString(t, 0, 1), EAssertionFailed);

    // A long text crossing many blocks comes back whole.
    UnicodeString longText;
    for (int i = 0; i < 3000; ++i) longText += std::u16string_view(u"line of text\r\n");
    TWriteOnlyBlockStream ls;
    for (int i = 0; i < 3000; ++i) ls.WriteString(u"line of text\r\n");
    EXPECT_EQ(ls.ToString(), longText);
}

TEST(WriteOnlyBlockStream, OddSizeTextIsAnAssertion) {
    TWriteOnlyBlockStream s;
    s.Write("a", 1);
    // Text consists of two-byte units, so a stream of one byte cannot be read as text; ToRawBytes
    // has no such rule.
    EXPECT_THROW(s.ToString(), EAssertionFailed);
}

TEST(WriteOnlyBlockStream, ReadAndSeekNotAllowed) {
    TWriteOnlyBlockStream s;
    s.WriteString(u"ab");
    char buf[4];
    try {
        s.Read(buf, 1);
        FAIL();
    } catch (const EStreamError& e) {
        EXPECT_EQ(e.Message(), UnicodeString(u"not allowed"));
    }
    EXPECT_EQ(s.Seek(0, soCurrent), 4);
    EXPECT_EQ(s.GetPosition(), 4);
    // Seek(0, soEnd) is refused as well, although it would not move the position.
    EXPECT_THROW(s.Seek(0, soBeginning), EStreamError);
    EXPECT_THROW(s.Seek(1, soCurrent), EStreamError);
    EXPECT_THROW(s.Seek(0, soEnd), EStreamError);
    // Negative counts write nothing.
    EXPECT_EQ(s.Write(buf, -5), 0);
    EXPECT_EQ(s.GetSize(), 4);
}

TEST(WriteOnlyBlockStream, ClearStartsAgain) {
    std::string big = Pattern(20000, 8);
    TWriteOnlyBlockStream s;
    s.Write(big.data(), 20000);
    s.Write("abcd", 4);
    s.Clear();
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.BlockCount(), 1);
    EXPECT_EQ(s.BlockUsed(0), 0);
    s.Write("xy", 2);
    EXPECT_EQ(s.ToRawBytes(), "xy");
}

TEST(WriteOnlyBlockStream, Pool) {
    // Empty the slot whatever earlier code parked there.
    TWriteOnlyBlockStream::AllocFromPool().reset();

    auto a = TWriteOnlyBlockStream::AllocFromPool();
    auto b = TWriteOnlyBlockStream::AllocFromPool();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    a->WriteString(u"left over");
    TWriteOnlyBlockStream* parked = a.get();
    // The slot holds one stream: a goes into it, b finds it taken, and a null pointer is accepted
    // without disturbing what is parked.
    TWriteOnlyBlockStream::ReturnToPool(std::move(a));
    TWriteOnlyBlockStream::ReturnToPool(std::move(b)); // slot taken: destroyed
    TWriteOnlyBlockStream::ReturnToPool(nullptr);

    auto c = TWriteOnlyBlockStream::AllocFromPool();
    EXPECT_EQ(c.get(), parked);
    EXPECT_EQ(c->GetSize(), 0); // cleared when parked
    // c took the parked stream, so the slot is empty and d has to be another one.
    auto d = TWriteOnlyBlockStream::AllocFromPool();
    EXPECT_NE(d.get(), c.get());
    TWriteOnlyBlockStream::ReturnToPool(std::move(c));
    TWriteOnlyBlockStream::ReturnToPool(std::move(d));
}

TEST(WriteOnlyBlockStream, PoolFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Eight threads make 16000 round trips through the one slot. Each writes its own
            // letter, so a stream handed to two threads at once can show up as a wrong size or
            // text.
            for (int i = 0; i < 2000; ++i) {
                auto s = TWriteOnlyBlockStream::AllocFromPool();
                ASSERT_EQ(s->GetSize(), 0);
                s->WriteChar(static_cast<char16_t>(u'a' + t));
                ASSERT_EQ(s->ToString(), UnicodeString::fromChar(static_cast<char16_t>(u'a' + t)));
                TWriteOnlyBlockStream::ReturnToPool(std::move(s));
            }
        });
    for (auto& th : threads) th.join();
}

TEST(WriteOnlyBlockStream, WriteStreamAppendsEveryBlockInOrder) {
    // Sources: empty, small, spilling over several blocks, and one with a
    // big block between ordinary ones; the destination already holds text
    // that does not end on a block boundary.
    const std::string big = Pattern(3 * kBlock + 10, 7);
    struct TCase {
        const char* name;
        std::vector<std::string> writes;
    };
    // The spilling writes end 2 bytes before a block boundary, then 4 bytes past the next one,
    // then at 2 * kBlock + 104.
    const TCase cases[] = {
        {"empty", {}},
        {"small", {"ab"}},
        {"spilling", {Pattern(kBlock - 2, 1), Pattern(kBlock + 6, 2), Pattern(100, 3)}},
        {"big block", {"xy", big, "z!"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TWriteOnlyBlockStream source;
        std::string expected = "head";
        for (const std::string& w : c.writes) {
            source.WriteBytes(w.data(), int64_t(w.size()));
            expected += w;
        }
        const std::string sourceBytes = source.ToRawBytes();
        TWriteOnlyBlockStream dest;
        // These 4 bytes put the destination out of step with the source's blocks, so the copied
        // text has to be split at other places than in the source.
        dest.WriteBytes("head", 4);
        dest.WriteStream(source);
        EXPECT_EQ(dest.GetSize(), int64_t(expected.size()));
        EXPECT_EQ(dest.ToRawBytes(), expected);
        EXPECT_EQ(source.ToRawBytes(), sourceBytes); // the source keeps its text
        dest.WriteBytes("tail", 4);
        EXPECT_EQ(dest.ToRawBytes(), expected + "tail");
    }
}

TEST(WriteOnlyBlockStream, WriteStreamIntoItselfIsRefused) {
    TWriteOnlyBlockStream s;
    s.WriteString(u"abc");
    EXPECT_THROW(s.WriteStream(s), EStreamError);
    EXPECT_EQ(s.ToString(), UnicodeString(u"abc"));
}

TEST(WriteOnlyBlockStream, CountCharAcrossBlocks) {
    TWriteOnlyBlockStream s;
    EXPECT_EQ(s.CountChar(u'\n'), 0);
    std::u16string text;
    // One piece in seven has a line break, 429 of the 3000. The text is 429 * 6 + 2571 * 3 = 10287
    // units long, and the carriage return count below comes to 429.
    for (int i = 0; i < 3000; ++i) text += i % 7 == 0 ? u"\r\nline" : u"abc";
    s.WriteString(std::u16string_view(text)); // spans several blocks, then a big one
    std::u16string big(size_t(kBlock), u'\n');
    s.WriteString(std::u16string_view(big));
    int64_t expected = 0;
    for (char16_t c : text) expected += c == u'\n';
    expected += int64_t(big.size());
    EXPECT_EQ(s.CountChar(u'\n'), expected);
    EXPECT_EQ(s.CountChar(u'\r'), expected - int64_t(big.size()));

    // An odd raw byte first shifts every unit after it, so that units
    // straddle block boundaries: they count as the stream's bytes pair up.
    TWriteOnlyBlockStream odd;
    const uint8_t lead = 1;
    // The lead byte pairs with the low byte of the first unit, so the bytes 01 0D 00 0A read as
    // the units 0D01 and 0A00. That is why the codes searched below have the character in the high
    // byte.
    odd.WriteBytes(&lead, 1);
    odd.WriteBytes(text.data(), int64_t(text.size()) * 2);
    // This pairs with the last text byte, the zero high byte of a unit, to form the unit 0000, and
    // makes the size even again.
    const uint8_t last = 0;
    odd.WriteBytes(&last, 1);
    std::string raw = odd.ToRawBytes();
    for (char16_t c : {char16_t(0x0A00), char16_t(0x0D00), char16_t(0x6100)}) {
        int64_t pairs = 0;
        for (std::size_t i = 0; i + 1 < raw.size(); i += 2)
            pairs += (uint8_t(raw[i]) | uint8_t(raw[i + 1]) << 8) == c;
        EXPECT_GT(pairs, 0);
        EXPECT_EQ(odd.CountChar(c), pairs);
    }
    // The only zero unit is the last one, whose bytes lie in two blocks.
    EXPECT_EQ(odd.CountChar(0), 1);
}

TEST(WriteOnlyBlockStream, JoinedTextIsBothStreamsInOrder) {
    // Each side empty, small, or spilling over several blocks with a big block among them.
    auto fill = [](TWriteOnlyBlockStream& s, int kind, char16_t mark) {
        // Kind 0 writes nothing. Kind 2 writes 3 * kBlock bytes unit by unit, then 2 * kBlock
        // bytes in one go, then one more unit.
        if (kind == 1) s.WriteString(u"ab");
        if (kind == 2) {
            for (int i = 0; i < 3 * int(kBlock) / 2; ++i) s.WriteChar(char16_t(mark + i % 7));
            s.WriteString(UnicodeString(std::u16string(size_t(kBlock), mark)));
            s.WriteChar(u'!');
        }
    };
    for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) {
            SCOPED_TRACE(testing::Message() << "first " << a << ", second " << b);
            TWriteOnlyBlockStream first, second, appended;
            fill(first, a, u'a');
            fill(second, b, u'K');
            fill(appended, a, u'a');
            // Appending the second stream to a copy of the first gives the reference text. The
            // marks run a to g and K to Q, so large streams joined in the wrong order would
            // differ.
            appended.WriteStream(second);
            const UnicodeString joined = TWriteOnlyBlockStream::JoinedText(first, second);
            EXPECT_EQ(joined, appended.ToString());
            EXPECT_EQ(int64_t(joined.length()) * 2, first.Size() + second.Size());
        }
    }
}
