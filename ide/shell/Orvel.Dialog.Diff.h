// The line comparison behind "File Compare": every line becomes one hash,
// an O(ND) difference runs over the two hash sequences, and runs of removed
// and added lines next to each other are paired into modified rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Orvel.IDE.Prompt.h"

namespace orvel {

enum class TChangeKind { ckNone, ckAdd, ckDelete, ckModify };

// One row of the result. ckAdd: the line exists only in the second text
// (EditorIndex is -1); ckDelete: only in the first (DiskIndex is -1).
struct TDiffRec {
    TChangeKind Kind = TChangeKind::ckNone;
    int EditorIndex = -1;
    int DiskIndex = -1;
    bool operator==(const TDiffRec&) const = default;
};

// Myers' difference of two integer sequences. Equal values count as equal
// only when same(i, j) agrees, so a hash collision never hides a change.
class TDiff {
public:
    using TSame = std::function<bool(int, int)>;
    static std::vector<TDiffRec> Execute(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                         const TSame& same = {});
};

// Lines split at CR, LF or CR LF; an empty text has no lines.
std::vector<std::string> SplitTextLines(const std::string& text);

// The model of the compare dialog: the two texts, the two boxes and the
// result rows.
class TFileCompare : public IModalDialog {
public:
    static constexpr const char* cClassName = "TfrmFileCompare";
    std::string DialogClassName() const override { return cClassName; }
    int ExecuteModal() override { return mrClose; }

    bool IgnoreBlanks = true;
    bool IgnoreCase = true;

    void SetEditorText(const std::string& text) { editor_ = SplitTextLines(text); }
    void SetDiskText(const std::string& text) { disk_ = SplitTextLines(text); }
    const std::vector<std::string>& EditorLines() const { return editor_; }
    const std::vector<std::string>& DiskLines() const { return disk_; }

    // Hashes both sides with the boxes as they are and compares. An empty
    // side has no lines: every line of the other side shows.
    void Compare();
    const std::vector<TDiffRec>& Rows() const { return rows_; }

    uint32_t HashLine(const std::string& line) const;
    bool SameLine(const std::string& a, const std::string& b) const;

private:
    std::vector<std::string> editor_, disk_;
    std::vector<TDiffRec> rows_;
};

} // namespace orvel
