/*
 * Splits two texts into lines, finds the shortest difference between them within a memory bound,
 * and turns it into rows for side-by-side display. Compare hashes both sides and hands the hashes
 * to Execute, which strips the common ends, searches the middle, walks the kept trace back and
 * pairs the changes. The rows hold only indexes into the two line lists, so Compare has to run
 * again after either text or either box changes.
 */
#include "Orvel.Dialog.Diff.h"

#include "zodString.h"
#include "zodXPlatform.h"

namespace orvel {

std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.push_back(text.substr(start, i - start));
        // CR LF is one break; without this skip it would yield an additional empty line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A final break opens no further line: "a\n" gives one line, "a\n\n" gives "a" and an empty
    // one.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<TDiffRec> TDiff::Execute(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                     const TSame& same) {
    // The hashes are compared first, so the costlier text comparison runs only for pairs that
    // probably match.
    auto equal = [&](int i, int j) { return a[i] == b[j] && (!same || same(i, j)); };
    // The common head and tail need no search.
    int head = 0, endA = static_cast<int>(a.size()), endB = static_cast<int>(b.size());
    while (head < endA && head < endB && equal(head, head)) ++head;
    while (endA > head && endB > head && equal(endA - 1, endB - 1)) --endA, --endB;
    const int n = endA - head, m = endB - head;
    std::vector<TDiffRec> steps; // last first
    for (int i = static_cast<int>(a.size()) - 1, j = static_cast<int>(b.size()) - 1; i >= endA; --i, --j)
        steps.push_back({TChangeKind::ckNone, i, j});
    // Greedy forward search over the middle, keeping each round's band of
    // furthest points so that the path can be walked back. The bands grow
    // with the square of the differences: past a bound the middle is shown
    // as one changed block, still a true (if not the shortest) difference.
    constexpr size_t cMaxTraceCells = size_t(1) << 25;
    const int max = n + m;
    // Entry offset + k holds the furthest x reached on diagonal k = x - y. The spare cell at each
    // end keeps k - 1 and k + 1 inside the vector, and the zeros let round 0 start at x = 0.
    std::vector<int> v(2 * static_cast<size_t>(max) + 3, 0);
    const int offset = max + 1;
    std::vector<std::vector<int>> trace; // round d: v[offset - d .. offset + d] before the round
    size_t cells = 0;
    bool found = max == 0, bounded = true;
    for (int d = 0; d <= max && !found; ++d) {
        // The sum of the bands up to round d is (d + 1) squared. Rounds up to 5791 fit the bound
        // (5792 squared is 33547264 of 33554432 cells); round 5792 gives up.
        cells += 2 * static_cast<size_t>(d) + 1;
        if (cells > cMaxTraceCells) { bounded = false; break; }
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        for (int k = -d; k <= d; k += 2) {
            // Coming from diagonal k + 1 keeps x and consumes a line of b (an addition); coming
            // from k - 1 advances x past a line of a (a removal). The neighbour that got further
            // is taken.
            int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                   : v[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && equal(head + x, head + y)) ++x, ++y;
            v[offset + k] = x;
            if (x >= n && y >= m) { found = true; break; }
        }
    }
    if (!bounded) {
        // The steps are reversed later, so pushing the additions first puts the removals ahead of
        // them.
        for (int j = m - 1; j >= 0; --j) steps.push_back({TChangeKind::ckAdd, -1, head + j});
        for (int i = n - 1; i >= 0; --i) steps.push_back({TChangeKind::ckDelete, head + i, -1});
    } else {
        int x = n, y = m;
        for (int d = static_cast<int>(trace.size()) - 1; d >= 0 && max > 0; --d) {
            const std::vector<int>& band = trace[static_cast<size_t>(d)];
            auto at = [&](int k) { return band[static_cast<size_t>(k + d)]; };
            const int k = x - y;
            // This must make the same choice as the forward search, on the values from before
            // round d, or the walk leaves the path that was found.
            const int prevK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
            const int prevX = d == 0 ? 0 : at(prevK), prevY = d == 0 ? 0 : prevX - prevK;
            while (x > prevX && y > prevY) --x, --y, steps.push_back({TChangeKind::ckNone, head + x, head + y});
            if (d == 0) break;
            if (x == prevX) steps.push_back({TChangeKind::ckAdd, -1, head + --y});
            else steps.push_back({TChangeKind::ckDelete, head + --x, -1});
        }
    }
    for (int i = head - 1; i >= 0; --i) steps.push_back({TChangeKind::ckNone, i, i});
    std::vector<TDiffRec> ordered(steps.rbegin(), steps.rend());
    // A run of removed lines and the run of added lines beside it pair up
    // as far as both go.
    std::vector<TDiffRec> result;
    for (size_t i = 0; i < ordered.size();) {
        if (ordered[i].Kind == TChangeKind::ckNone) { result.push_back(ordered[i++]); continue; }
        // Three removed and two added lines become two ckModify rows followed by one ckDelete row.
        std::vector<int> deleted, added;
        while (i < ordered.size() && ordered[i].Kind != TChangeKind::ckNone) {
            if (ordered[i].Kind == TChangeKind::ckDelete) deleted.push_back(ordered[i].EditorIndex);
            else added.push_back(ordered[i].DiskIndex);
            ++i;
        }
        size_t paired = std::min(deleted.size(), added.size());
        for (size_t p = 0; p < paired; ++p) result.push_back({TChangeKind::ckModify, deleted[p], added[p]});
        for (size_t p = paired; p < deleted.size(); ++p) result.push_back({TChangeKind::ckDelete, deleted[p], -1});
        for (size_t p = paired; p < added.size(); ++p) result.push_back({TChangeKind::ckAdd, -1, added[p]});
    }
    return result;
}

namespace {

std::u16string Folded(const std::string& line, bool ignoreCase) {
    zod::UnicodeString text(line);
    if (ignoreCase) text = zod::LowerCaseText(text);
    return std::u16string(text.view());
}

bool IsBlank(char16_t c) { return c == 9 || c == 32; }

} // namespace

// Lines that SameLine calls equal must hash equal here, or they would show as changed. Hence the
// length seeds the hash only when blanks count: with blanks ignored, "a b" and "ab" have different
// lengths but must agree.
uint32_t TFileCompare::HashLine(const std::string& line) const {
    std::u16string text = Folded(line, IgnoreCase);
    uint32_t h;
    if (IgnoreBlanks) {
        h = 1;
        for (char16_t c : text)
            if (!IsBlank(c)) h = (h ^ c) * 16777619u;
    } else {
        h = static_cast<uint32_t>(text.size());
        for (char16_t c : text) h = (h ^ c) * 16777619u;
    }
    return h;
}

bool TFileCompare::SameLine(const std::string& a, const std::string& b) const {
    std::u16string x = Folded(a, IgnoreCase), y = Folded(b, IgnoreCase);
    if (IgnoreBlanks) {
        std::erase_if(x, IsBlank);
        std::erase_if(y, IsBlank);
    }
    return x == y;
}

void TFileCompare::Compare() {
    std::vector<uint32_t> a, b;
    a.reserve(editor_.size());
    b.reserve(disk_.size());
    for (const std::string& line : editor_) a.push_back(HashLine(line));
    for (const std::string& line : disk_) b.push_back(HashLine(line));
    rows_ = TDiff::Execute(a, b, [this](int i, int j) { return SameLine(editor_[i], disk_[j]); });
}

} // namespace orvel
