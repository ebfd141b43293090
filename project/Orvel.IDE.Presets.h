// Screen-size presets: named sizes (a phone held upright, an advertising
// banner) in which the preview shows the running page. Kept in
// "presets.xml" of the data folder, a document of its own (no "ORVEL"
// root): "presets" with one "preset" per entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvel {

class TIDEPresetSize {
public:
    std::string Name;
    int32_t Width = 0;  // pixels
    int32_t Height = 0; // pixels
    // "Name (Width x Height)": how lists show a preset.
    std::string ToString() const;
};

class TIDEPresetSizes {
public:
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    TIDEPresetSize& operator[](int index) { return *items_.at(static_cast<std::size_t>(index)); }
    const TIDEPresetSize& operator[](int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    void Clear() { items_.clear(); }
    void Delete(int index) { items_.erase(items_.begin() + index); }
    void Exchange(int a, int b) { std::swap(items_.at(static_cast<std::size_t>(a)), items_.at(static_cast<std::size_t>(b))); }

    // The preset of that name, unchanged, or a new one appended.
    TIDEPresetSize& AddPreset(const std::string& name, int32_t width, int32_t height);
    // The first preset whose name or list text equals the trimmed text,
    // ignoring case; null when none.
    TIDEPresetSize* FindPreset(const std::string& text);
    // The preview's own presets, used when there is no presets file.
    void AddBuiltInPresets();

    // Clears, then reads the file. A missing or unreadable file, or one that
    // does not parse completely, leaves the list empty; entries of another
    // class are skipped.
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<std::unique_ptr<TIDEPresetSize>> items_;
};

} // namespace orvel
