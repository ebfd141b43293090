/*
 * Answers source lookups from two folder repositories and passes their change reports on through
 * one event. Either pointer can be null, so the methods test it before use and a lookup goes on
 * with the other folder. Reports travel from a folder repository through the handler set in the
 * constructor to OnChange, with a flag for the folder they came from.
 */
#include "Orvel.IDE.Repository.h"

#include "Orvel.Common.GlobalFiles.h"
#include <filesystem>

namespace orvel {

TLibraryRepository::TLibraryRepository(TRepositorySite site)
    : TCustomSourceCodeRepository(TGlobalFiles::GetLibrariesFolder(), std::move(site)) {}

TRTLRepository::TRTLRepository(TRepositorySite site)
    : TCustomSourceCodeRepository(TGlobalFiles::GetRTLFolder(), std::move(site)) {}

namespace {

template <class T> std::unique_ptr<T> MakeRepository(const std::string& folder, const TRepositorySite& site) {
    // With an error code, a failed creation does not throw; the message comes from the constructor
    // below when it cannot use the folder.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    try {
        return std::make_unique<T>(site);
    } catch (const std::exception& e) {
        if (site.ShowMessage) site.ShowMessage(e.what());
        return nullptr;
    }
}

} // namespace

TSourceCodeRepository::TSourceCodeRepository(TRepositorySite site) {
    library_ = MakeRepository<TLibraryRepository>(TGlobalFiles::GetLibrariesFolder(), site);
    rtl_ = MakeRepository<TRTLRepository>(TGlobalFiles::GetRTLFolder(), site);
    // The handlers hold this object's address, and read Enabled and OnChange at the time of a
    // report, so both may be set after construction.
    if (library_)
        library_->OnChange = [this](TCustomSourceCodeRepository&, const std::string& file, const std::string& source) {
            if (Enabled && OnChange) OnChange(*this, file, true, source);
        };
    if (rtl_)
        rtl_->OnChange = [this](TCustomSourceCodeRepository&, const std::string& file, const std::string& source) {
            if (Enabled && OnChange) OnChange(*this, file, false, source);
        };
}

TSourceCodeRepository::~TSourceCodeRepository() {
    // The repositories go while OnChange and Enabled, which their handlers read, still exist.
    library_.reset();
    rtl_.reset();
}

bool TSourceCodeRepository::GetSource(const std::string& unitName, std::string& source) const {
    if (rtl_ && rtl_->GetSource(unitName, source)) return true;
    if (library_ && library_->GetSource(unitName, source)) return true;
    source.clear();
    return false;
}

bool TSourceCodeRepository::GetFileName(const std::string& unitName, std::string& fileName) const {
    if (rtl_ && rtl_->GetFileName(unitName, fileName)) return true;
    if (library_ && library_->GetFileName(unitName, fileName)) return true;
    fileName.clear();
    return false;
}

std::optional<TSourceCodeData> TSourceCodeRepository::FindData(const std::string& name) const {
    // An entry found here hides a library entry of the same name.
    if (rtl_)
        if (auto data = rtl_->FindData(name)) return data;
    if (library_) return library_->FindData(name);
    return std::nullopt;
}

bool TSourceCodeRepository::ContainsFile(const std::string& fileName) const {
    return (rtl_ && rtl_->ContainsFile(fileName)) || (library_ && library_->ContainsFile(fileName));
}

bool TSourceCodeRepository::IsWatching(int group) const {
    if (group == 0) return rtl_ && rtl_->IsWatching();
    if (group == 1) return library_ && library_->IsWatching();
    return false;
}

int TSourceCodeRepository::ProcessMessages() {
    // Both are asked on each call and the counts added; a missing repository adds 0.
    return (rtl_ ? rtl_->ProcessMessages() : 0) + (library_ ? library_->ProcessMessages() : 0);
}

bool TSourceCodeRepository::HasPendingChanges() const {
    return (rtl_ && rtl_->HasPendingChanges()) || (library_ && library_->HasPendingChanges());
}

} // namespace orvel
