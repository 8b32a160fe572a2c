#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Error/Result.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Status/AppVersionInfo.h"
#include "QuarryCore/Voice/IdentityResult.h"
#include "QuarryCore/Voice/UserIdentity.h"
#include "QuarryCore/Voice/VoiceBootstrapGeneration.h"
#include "QuarryCore/Voice/VoiceProfile.h"
#include "QuarryCore/Voice/VoiceProfileResult.h"
#include "QuarryCore/Voice/VoiceUpdateRequest.h"
#include "QuarryEngine/Store/GuardedStoreFile.h"
#include "QuarryEngine/Store/StoreFileStamp.h"

namespace quarry {

// What a bootstrap or an edit did: the identity and profile as saved (none for an edit when
// there is no profile), or the storage error code.
using VoiceStoreProfileWrite = Result<std::optional<VoiceProfileResult>, std::string>;

// The user's own X identity (Settings/identity.json) and the voice learnt from it
// (Settings/voice.json), shared by every process of the product. Each change is a locked
// read-modify-write of its file through the guarded store file, so the app and a command
// changing them at once lose nothing; reads re-read a file that changed since it was last
// read. A change that could not be saved is reported and leaves memory as the file is: the
// caller never sees an identity or profile that is not on disk. A file that cannot be read is
// never overwritten (IDENTITY_FILE_UNREADABLE, VOICE_FILE_UNREADABLE). Safe from any thread.
class VoiceStore {
public:
    using PreRewriteHook = std::function<std::optional<std::string>()>;

    static constexpr std::string_view defaultVoice =
        "Write in a concise, specific, X-native voice.";
    static constexpr std::string_view defaultOffer = "The user's offer is not configured yet.";

    // Reads both files once; never fails and never writes.
    explicit VoiceStore(const std::filesystem::path& root, PreRewriteHook identityPreRewrite = {},
                        PreRewriteHook voicePreRewrite = {});
    VoiceStore(const VoiceStore&) = delete;
    VoiceStore& operator=(const VoiceStore&) = delete;

    // The store as the programs run it: each file is backed up once per version and build
    // before that build first rewrites it.
    static std::shared_ptr<VoiceStore> production(const AppVersionInfo& versionInfo,
                                                  const std::filesystem::path& root);

    // Trimmed, every "@" removed, lower-cased; nothing else is checked.
    static std::string normalizedHandle(std::string_view handle);

    const std::filesystem::path& identityURL() const { return identityURL_; }
    const std::filesystem::path& voiceURL() const { return voiceURL_; }

    // How each file read last, read again when it changed.
    MonitorStoreLoadState identityLoadState();
    MonitorStoreLoadState voiceLoadState();

    std::optional<UserIdentity> identity();
    VoiceProfileResult voice();

    // Records the handle, keeping the stored display name and verified flag. The identity as
    // saved, or the catalogue's envelope for the storage error code.
    Result<IdentityResult> setIdentity(std::string_view handle);
    // Replaces the profile with one built from the generation (version 1, "bootstrapped") and
    // records the handle. Identity first: when the profile then cannot be saved, the identity
    // stays saved and the error is returned.
    VoiceStoreProfileWrite applyBootstrap(const VoiceBootstrapGeneration& generation,
                                          std::string_view handle, Timestamp now);
    // Applies the user's edits to the stored profile (version raised, "edited"); no result and
    // no write when there is no profile.
    VoiceStoreProfileWrite update(const VoiceUpdateRequest& request, Timestamp now);

private:
    void refreshLocked();
    Result<void, std::string> saveIdentityLocked(const std::string& handle);

    std::filesystem::path identityURL_;
    std::filesystem::path voiceURL_;
    GuardedStoreFile<UserIdentity> identityFile_;
    GuardedStoreFile<VoiceProfile> voiceFile_;
    std::mutex lock_;
    std::optional<UserIdentity> storedIdentity_;
    std::optional<VoiceProfile> storedProfile_;
    StoreFileStamp identityStamp_;
    StoreFileStamp voiceStamp_;
};

} // namespace quarry
