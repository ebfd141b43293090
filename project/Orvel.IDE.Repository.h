// The environment's source repository: the run-time library folder ("RTL")
// and the user's library folder ("Libraries") of the application-data
// folder, joined with the run-time library first. A folder that is missing
// is made; one that cannot be made is reported and left out, so the
// environment still starts.
#pragma once

#include <memory>

#include "Orvel.Common.Repository.h"

namespace orvel {

class TLibraryRepository : public TCustomSourceCodeRepository {
public:
    explicit TLibraryRepository(TRepositorySite site = {});
};

class TRTLRepository : public TCustomSourceCodeRepository {
public:
    explicit TRTLRepository(TRepositorySite site = {});
};

class TSourceCodeRepository : public ISourceCodeRepository {
public:
    // (sender, file name, from the library folder, new source).
    using TChangeEvent =
        std::function<void(TSourceCodeRepository& sender, const std::string& fileName, bool fromLibrary,
                           const std::string& source)>;

    explicit TSourceCodeRepository(TRepositorySite site = {});
    ~TSourceCodeRepository() override;

    bool GetSource(const std::string& unitName, std::string& source) const override;
    bool GetFileName(const std::string& unitName, std::string& fileName) const;
    std::optional<TSourceCodeData> FindData(const std::string& name) const override;
    bool ContainsFile(const std::string& fileName) const override;

    // Null when its folder could not be made.
    TRTLRepository* RTL() const noexcept { return rtl_.get(); }
    TLibraryRepository* Library() const noexcept { return library_.get(); }
    // 0 the run-time library, 1 the libraries.
    bool IsWatching(int group) const;

    // Delivers both watchers' reports (owner's thread).
    int ProcessMessages();
    bool HasPendingChanges() const;

    TChangeEvent OnChange;
    // Changes reach OnChange only while set.
    bool Enabled = true;

private:
    std::unique_ptr<TLibraryRepository> library_;
    std::unique_ptr<TRTLRepository> rtl_;
};

} // namespace orvel
