/*
 * Keeps the user's identity and voice profile in memory as copies of two JSON files. Reads go
 * through refreshLocked(), which loads a file again only when its stamp no longer matches. Changes
 * go through the guarded file's update, and memory takes the new value only after that has
 * succeeded. One mutex covers both copies and both stamps. It is not recursive, so public methods
 * call the helpers ending in Locked while holding it and never call each other.
 */
#include "QuarryEngine/Voice/VoiceStore.h"

#include <cstdint>
#include <limits>
#include <system_error>

#include "QuarryCore/Lead/HandleText.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Store/AppUpdateCoordinator.h"

namespace quarry {

namespace {

// Reads the file again unless it is the one last read.
template <class T>
void refresh(GuardedStoreFile<T>& file, const std::filesystem::path& url, StoreFileStamp& stamp,
             std::optional<T>& value) {
    // The stamp is taken before the load and compared again after it. If the file changed in
    // between, the value may be older than the file, so a blank stamp is kept and the next refresh
    // loads again. Stamping only after the load would hide such a change.
    if (stamp.matches(url)) return;
    StoreFileStamp next = StoreFileStamp::capture(url);
    value = file.load();
    stamp = next.matches(url) ? std::move(next) : StoreFileStamp();
}

// Inside an update the file's lock is held, so no writer of ours can create it meanwhile.
bool fileExists(const std::filesystem::path& url) {
    std::error_code ec;
    return std::filesystem::exists(url, ec);
}

// An unreadable file is named, so the advice given fits it and not the monitor store.
std::string named(std::string code, std::string_view unreadable) {
    // Only this one code is replaced; any other storage error passes through unchanged.
    return code == "STORAGE_NEEDS_RECOVERY" ? std::string(unreadable) : std::move(code);
}

std::string trimmedOr(const std::string& text, std::string_view fallback) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

} // namespace

// The guarded files are built from the URL members, so the URLs must stay declared before them in
// the class: members are initialized in the order of declaration.
VoiceStore::VoiceStore(const std::filesystem::path& root, PreRewriteHook identityPreRewrite,
                       PreRewriteHook voicePreRewrite)
    : identityURL_(root / "Settings" / "identity.json"),
      voiceURL_(root / "Settings" / "voice.json"),
      identityFile_(identityURL_, std::move(identityPreRewrite)),
      voiceFile_(voiceURL_, std::move(voicePreRewrite)) {
    std::lock_guard guard(lock_);
    refreshLocked();
}

std::shared_ptr<VoiceStore> VoiceStore::production(const AppVersionInfo& versionInfo,
                                                   const std::filesystem::path& root) {
    auto coordinator = std::make_shared<AppUpdateCoordinator>(root, versionInfo);
    return std::make_shared<VoiceStore>(
        root, coordinator->preRewriteHook("identity", "Settings/identity.json"),
        coordinator->preRewriteHook("voice", "Settings/voice.json"));
}

std::string VoiceStore::normalizedHandle(std::string_view handle) {
    return HandleText::normalized(Text::trimWhitespaceAndNewlines(handle));
}

// The caller must hold lock_, as this replaces both values and both stamps.
void VoiceStore::refreshLocked() {
    refresh(identityFile_, identityURL_, identityStamp_, storedIdentity_);
    refresh(voiceFile_, voiceURL_, voiceStamp_, storedProfile_);
}

MonitorStoreLoadState VoiceStore::identityLoadState() {
    std::lock_guard guard(lock_);
    // The refresh comes first so that the state describes the file as it is now and not as it was
    // at an earlier read.
    refreshLocked();
    return identityFile_.loadState();
}

MonitorStoreLoadState VoiceStore::voiceLoadState() {
    std::lock_guard guard(lock_);
    refreshLocked();
    return voiceFile_.loadState();
}

std::optional<UserIdentity> VoiceStore::identity() {
    std::lock_guard guard(lock_);
    refreshLocked();
    return storedIdentity_;
}

VoiceProfileResult VoiceStore::voice() {
    std::lock_guard guard(lock_);
    refreshLocked();
    return VoiceProfileResult{storedIdentity_, storedProfile_};
}

// The caller must hold lock_. On success storedIdentity_ is set, which lets the callers
// dereference it; on failure neither it nor the stamp is touched.
Result<void, std::string> VoiceStore::saveIdentityLocked(const std::string& handle) {
    // A missing file reads as no identity: no display name, not verified.
    auto outcome = identityFile_.update(
        [&](UserIdentity& identity) {
            // Only the handle is assigned, so the other stored fields survive the rewrite.
            identity.handle = handle;
            return true;
        },
        UserIdentity{"", std::nullopt, false});
    if (!outcome) return named(std::move(outcome).error(), "IDENTITY_FILE_UNREADABLE");
    storedIdentity_ = std::move(outcome).value();
    // Our own write has changed the file, so the old stamp is dropped and the next refresh reads
    // it again.
    identityStamp_ = StoreFileStamp();
    return {};
}

Result<IdentityResult> VoiceStore::setIdentity(std::string_view handle) {
    std::lock_guard guard(lock_);
    if (auto saved = saveIdentityLocked(normalizedHandle(handle)); !saved)
        return ErrorEnvelope::fromCatalog(saved.error());
    return IdentityResult{*storedIdentity_};
}

// Blank text falls back to the defaults instead of failing. Both files are written under one hold
// of lock_, so no other thread using this store sees the new identity beside the old profile.
VoiceStoreProfileWrite VoiceStore::applyBootstrap(const VoiceBootstrapGeneration& generation,
                                                  std::string_view handle, Timestamp now) {
    std::lock_guard guard(lock_);
    const std::string normalized = normalizedHandle(handle);
    if (auto saved = saveIdentityLocked(normalized); !saved) return saved.error();
    // A new profile replaces the old one whole: the version starts again at 1.
    VoiceProfile profile{trimmedOr(generation.voice, defaultVoice),
                         trimmedOr(generation.offer, defaultOffer),
                         VoiceBootstrapGeneration::cleanedAnchors(generation.styleAnchors),
                         normalized,
                         now,
                         1,
                         VoiceSource::bootstrapped};
    // The stored profile is ignored on purpose, so nothing from an earlier voice carries over into
    // the new one.
    auto outcome = voiceFile_.update([&](VoiceProfile& stored) {
        stored = profile;
        return true;
    });
    if (!outcome) return named(outcome.error(), "VOICE_FILE_UNREADABLE");
    storedProfile_ = std::move(outcome).value();
    voiceStamp_ = StoreFileStamp();
    return std::optional(VoiceProfileResult{storedIdentity_, storedProfile_});
}

VoiceStoreProfileWrite VoiceStore::update(const VoiceUpdateRequest& request, Timestamp now) {
    std::lock_guard guard(lock_);
    bool hadProfile = false;
    auto outcome = voiceFile_.update([&](VoiceProfile& profile) {
        // The edit is handed a profile even when no file exists, so only the path tells the two
        // cases apart. Returning false then leaves the file unwritten.
        hadProfile = fileExists(voiceURL_);
        if (!hadProfile) return false;
        // A blank voice or offer means "leave as it is", whereas a given list of anchors replaces
        // the old one, so an empty list clears them. The version goes up in each case, for example
        // from 1 to 2 on the first edit after a bootstrap.
        if (request.voice && !Text::isBlank(*request.voice))
            profile.voice = Text::trimWhitespaceAndNewlines(*request.voice);
        if (request.offer && !Text::isBlank(*request.offer))
            profile.offer = Text::trimWhitespaceAndNewlines(*request.offer);
        if (request.styleAnchors)
            profile.styleAnchors = VoiceBootstrapGeneration::cleanedAnchors(*request.styleAnchors);
        // A hand-made file at the largest version stays there instead of overflowing.
        if (profile.version < std::numeric_limits<std::int64_t>::max()) profile.version += 1;
        profile.source = VoiceSource::edited;
        profile.builtAt = now;
        return true;
    });
    // A failure is looked at before hadProfile, which is still false if the edit never ran and
    // would then pass for a missing profile.
    if (!outcome) return named(outcome.error(), "VOICE_FILE_UNREADABLE");
    if (!hadProfile) {
        storedProfile_.reset();
        return std::optional<VoiceProfileResult>();
    }
    storedProfile_ = std::move(outcome).value();
    voiceStamp_ = StoreFileStamp();
    // The result also carries the identity, which another process may have changed since it was
    // last read here.
    refresh(identityFile_, identityURL_, identityStamp_, storedIdentity_);
    return std::optional(VoiceProfileResult{storedIdentity_, storedProfile_});
}

} // namespace quarry
