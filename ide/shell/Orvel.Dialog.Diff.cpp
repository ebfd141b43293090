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
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::vector<TDiffRec> TDiff::Execute(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                     const TSame& same) {
    const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
    auto equal = [&](int i, int j) { return a[i] == b[j] && (!same || same(i, j)); };
    // Greedy forward search, keeping each round's furthest points so that
    // the path can be walked back.
    const int max = n + m, offset = max + 1;
    std::vector<int> v(2 * max + 3, 0);
    std::vector<std::vector<int>> trace;
    for (int d = 0; d <= max; ++d) {
        trace.push_back(v);
        bool done = false;
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                   : v[offset + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && equal(x, y)) ++x, ++y;
            v[offset + k] = x;
            if (x >= n && y >= m) { done = true; break; }
        }
        if (done) break;
    }
    // Walk back into edit steps, last first.
    std::vector<TDiffRec> steps;
    int x = n, y = m;
    for (int d = static_cast<int>(trace.size()) - 1; d >= 0; --d) {
        const std::vector<int>& pv = trace[d];
        int k = x - y;
        int prevK = (k == -d || (k != d && pv[offset + k - 1] < pv[offset + k + 1])) ? k + 1 : k - 1;
        int prevX = d == 0 ? 0 : pv[offset + prevK], prevY = prevX - prevK;
        if (d == 0) prevX = prevY = 0;
        while (x > prevX && y > prevY) steps.push_back({TChangeKind::ckNone, --x, --y});
        if (d == 0) break;
        if (x == prevX) steps.push_back({TChangeKind::ckAdd, -1, --y});
        else steps.push_back({TChangeKind::ckDelete, --x, -1});
    }
    std::vector<TDiffRec> ordered(steps.rbegin(), steps.rend());
    // A run of removed lines and the run of added lines beside it pair up
    // as far as both go.
    std::vector<TDiffRec> result;
    for (size_t i = 0; i < ordered.size();) {
        if (ordered[i].Kind == TChangeKind::ckNone) { result.push_back(ordered[i++]); continue; }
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
