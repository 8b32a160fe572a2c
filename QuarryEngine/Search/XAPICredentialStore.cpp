/*
 * Seals secrets with AES-256-GCM into named slots of a JSON vault and keeps a second JSON file
 * with the bearer token's verification record. Public operations that touch these files take the
 * store's mutex first and then call the helpers ending in Locked, which take none; the mutex is
 * not recursive, so a helper must not call back into a locking operation. A load runs from file to
 * slot map, hex decoding, key derivation and opening, and gives an empty optional at the first
 * step that fails. A save seals first and then edits the vault inside a file-locked
 * read-modify-write, reporting a cause on failure.
 */
#include "QuarryEngine/Search/XAPICredentialStore.h"

#include <sys/stat.h>

#include <cerrno>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/LockedFileUpdate.h"

namespace quarry {

namespace {

// Serves both as the length drawn for a new seal and as the split point of the combined box in
// loadSlotLocked, so another value would split boxes already on disk at the wrong byte.
constexpr std::size_t nonceLength = 12;

// Separates this product's use of the machine identifier from every other program's, as
// machine-id(5) asks: the identifier is a key to this constant, never used bare.
constexpr std::string_view machineSecretApplicationId =
    "\xac\x8a\xf9\xb1\x47\x51\x42\x78\xab\x95\xf2\x4b\xd0\x1c\x39\xe8";

// The -1 for a non-digit lets bytesFromHex refuse the pair before it shifts anything.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects the ciphertext with its tag at the end: with a 16-byte tag, 21 sealed bytes split into 5
// of ciphertext and 16 of tag.
std::optional<std::string> openSealed(std::string_view key, std::string_view nonce,
                                      std::string_view sealed) {
    // The subtraction below is unsigned and would wrap to a huge length for input shorter than a
    // tag. Exactly one tag is allowed and means an empty ciphertext.
    if (sealed.size() < Crypto::gcmTagLength) return std::nullopt;
    std::size_t cipherLength = sealed.size() - Crypto::gcmTagLength;
    return Crypto::aes256GcmOpen(key, nonce, sealed.substr(0, cipherLength),
                                 sealed.substr(cipherLength));
}

} // namespace

std::string XAPICredentialFailure::description() const {
    if (auto* file = std::get_if<FileError>(&cause))
        return "The X API token vault could not be written: " + file->message;
    // The file error was handled above, so the variant holds its other alternative and std::get
    // finds it.
    switch (std::get<XAPICredentialError>(cause)) {
    case XAPICredentialError::machineSecretUnavailable:
        return "This machine's identifier could not be read, so the X API token cannot be sealed.";
    case XAPICredentialError::vaultCorrupt:
        return "The X API token vault could not be read.";
    // Covers a blank value, a nonce that could not be drawn, a failed seal and a vault that could
    // not be encoded, hence the broad wording.
    case XAPICredentialError::encryptionFailed:
        return "The X API token is empty or could not be encrypted.";
    case XAPICredentialError::writeFailed:
        return "The X API token vault could not be written.";
    case XAPICredentialError::tokenMissing:
        return "No X API Bearer Token is saved.";
    }
    // Every enumerator returns above, so only a value outside the enumeration gets here.
    return "The X API token vault failed.";
}

XAPICredentialStore::XAPICredentialStore(std::filesystem::path fileURL,
                                         std::optional<std::filesystem::path> metaURL,
                                         MachineSecretProvider machineSecretProvider)
    : fileURL_(std::move(fileURL)), metaURLOverride_(std::move(metaURL)),
      machineSecretProvider_(std::move(machineSecretProvider)) {
    // Calling an empty std::function throws, so the default is put in once here and
    // deriveKeyLocked can call the provider untested.
    if (!machineSecretProvider_) machineSecretProvider_ = [] { return defaultMachineSecret(); };
}

std::shared_ptr<XAPICredentialStore>
XAPICredentialStore::inSupportFolder(const std::filesystem::path& support) {
    return std::make_shared<XAPICredentialStore>(vaultFile(support));
}

std::filesystem::path XAPICredentialStore::vaultFile(const std::filesystem::path& support) {
    return support / "Settings" / "credentials.enc";
}

std::filesystem::path XAPICredentialStore::fileURL() const {
    return fileURL_;
}

std::filesystem::path XAPICredentialStore::metaURL() const {
    if (metaURLOverride_) return *metaURLOverride_;
    // A vault at /s/Settings/credentials.enc gives /s/Settings/credentials-xapi-meta.json.
    return fileURL().parent_path() / "credentials-xapi-meta.json";
}

std::optional<std::string> XAPICredentialStore::bytesFromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
        // One bad digit rejects the whole text, never just its pair. For "7f" the digits are 7 and
        // 15, and 0x70 | 0x0f gives the byte 127.
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>((high << 4) | low);
    }
    return out;
}

std::string XAPICredentialStore::hexFromBytes(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The bytes are taken as unsigned because a signed char of 0x80 or more would shift to a
    // negative index. The byte 0xac picks digits 10 and 12, giving "ac".
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

std::optional<std::string>
XAPICredentialStore::machineSecretFrom(const std::filesystem::path& file) {
    auto read = Files::read(file);
    if (!read.ok()) return std::nullopt;
    // A trailing newline would make the identifier 33 characters long and fail the length test.
    std::string id = Text::trimWhitespaceAndNewlines(read.bytes);
    // Only length and the all-zero case are settled here; 32 characters with a non-hexadecimal one
    // among them are refused by bytesFromHex.
    if (id.size() != 32 || id.find_first_not_of('0') == std::string::npos) return std::nullopt;
    auto raw = bytesFromHex(id);
    if (!raw) return std::nullopt;
    auto digest = Crypto::hmacSha256(*raw, machineSecretApplicationId);
    // deriveKeyLocked hashes this hexadecimal text, not the raw digest, so even a change of letter
    // case here would give another key and leave existing vaults unopenable.
    return hexFromBytes(
        std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::optional<std::string> XAPICredentialStore::defaultMachineSecret() {
    // The first file that yields a secret wins; one that is missing or malformed falls through to
    // the next. Since the key follows from the identifier, the order decides which key is used if
    // the two files differ.
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
        if (auto secret = machineSecretFrom(file)) return secret;
    return std::nullopt;
}

std::function<bool()>
XAPICredentialStore::verifiedKeyCheck(std::shared_ptr<XAPICredentialStore> store) {
    // The returned function shares ownership of the store and keeps it alive. Each call opens the
    // slot and reads the meta again, so it costs file reads and a decryption.
    return [store = std::move(store)] { return store && store->hasVerifiedToken(); };
}

// SHA-256 turns a secret of any length into the 32 bytes an AES-256 key needs. The provider runs
// while lock_ is held, so it must not call a locking operation of the same store.
std::optional<std::string> XAPICredentialStore::deriveKeyLocked() {
    auto secret = machineSecretProvider_();
    if (!secret) return std::nullopt;
    auto digest = Crypto::sha256(*secret);
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// This is a snapshot read outside LockedFileUpdate, so it may be out of date by the time of a
// write; edits therefore go through changeVaultLocked and never write this map back.
XAPICredentialStore::SlotMap XAPICredentialStore::readVaultLocked() const {
    auto read = Files::read(fileURL());
    if (!read.ok()) return {};
    return CoreJSON::tryDecode<SlotMap>(read.bytes).value_or(SlotMap{});
}

std::optional<XAPICredentialStore::XAPICredentialMeta> XAPICredentialStore::readMetaLocked() const {
    auto read = Files::read(metaURL());
    if (!read.ok()) return std::nullopt;
    return CoreJSON::tryDecode<XAPICredentialMeta>(read.bytes);
}

std::optional<std::string> XAPICredentialStore::loadSlotLocked(std::string_view name) {
    auto slots = readVaultLocked();
    auto it = slots.find(std::string(name));
    if (it == slots.end()) return std::nullopt;
    auto nonce = bytesFromHex(it->second.nonce);
    auto ct = bytesFromHex(it->second.ct);
    // Both fields must be valid hexadecimal even when the box carries its own nonce. An empty
    // nonce field is valid: it decodes to zero bytes and merely skips the first attempt below.
    if (!nonce || !ct) return std::nullopt;
    auto key = deriveKeyLocked();
    if (!key) return std::nullopt;
    // The GCM tag decides which layout applies. A 5-byte token saved here has a 33-byte box: the
    // first attempt wrongly takes 17 bytes as ciphertext and fails authentication, and the second
    // splits off 12 bytes of nonce and opens the remaining 21.
    std::optional<std::string> opened;
    // A slot whose "ct" is ciphertext and tag only, with the nonce beside it.
    if (nonce->size() >= nonceLength && ct->size() >= Crypto::gcmTagLength)
        opened = openSealed(*key, *nonce, *ct);
    // The combined box this store writes: nonce, ciphertext, tag.
    if (!opened && ct->size() >= nonceLength + Crypto::gcmTagLength)
        opened = openSealed(*key, std::string_view(*ct).substr(0, nonceLength),
                            std::string_view(*ct).substr(nonceLength));
    if (!opened || !Text::isValidUTF8(*opened)) return std::nullopt;
    return opened;
}

Result<void, XAPICredentialFailure> XAPICredentialStore::writeSlotLocked(std::string_view name,
                                                                         const std::string& value) {
    // Key, nonce and seal are all made before the vault is touched, so a failure in any of them
    // leaves the file as it was.
    auto key = deriveKeyLocked();
    if (!key) return XAPICredentialFailure{XAPICredentialError::machineSecretUnavailable};
    // All slots share one key, and GCM loses its protection when a nonce repeats under a key, so
    // each write draws a new one, even for an unchanged value.
    auto nonce = Crypto::randomBytes(nonceLength);
    if (!nonce) return XAPICredentialFailure{XAPICredentialError::encryptionFailed};
    auto sealed = Crypto::aes256GcmSeal(*key, *nonce, value);
    if (!sealed) return XAPICredentialFailure{XAPICredentialError::encryptionFailed};
    return changeVaultLocked([&](SlotMap& slots) {
        // The nonce is stored twice, alone and at the head of the box. A 5-byte value gives 24
        // hexadecimal digits of nonce and 66 of box.
        slots[std::string(name)] =
            EncryptedSlot{hexFromBytes(*nonce), hexFromBytes(*nonce + *sealed)};
    });
}

Result<void, XAPICredentialFailure>
XAPICredentialStore::changeVaultLocked(const std::function<void(SlotMap&)>& edit) {
    const auto path = fileURL();
    // Carries an encoding failure out of the callback, so that it can be told apart from a file
    // error and is tested first below.
    bool encoded = true;
    // The temporary file is created owner-only before its first byte, so the sealed token is
    // never readable by others, not even between the write and the rename. The vault is read
    // again under its lock, so that a slot another process saved meanwhile stays.
    auto written = LockedFileUpdate::apply(
        path,
        [&](const FileReadResult& current) -> std::optional<std::string> {
            SlotMap slots;
            // A missing or undecodable vault starts as an empty map, so what is written then holds
            // just what the edit puts in.
            if (current.ok()) slots = CoreJSON::tryDecode<SlotMap>(current.bytes).value_or(slots);
            edit(slots);
            try {
                return CoreJSON::encode(slots);
            } catch (...) {
                encoded = false;
                return std::nullopt;
            }
        },
        Files::secretMode);
    if (!encoded) return XAPICredentialFailure{XAPICredentialError::encryptionFailed};
    if (!written) return XAPICredentialFailure{written.error()};
    // Sets owner-only access on the final path as well. The edit already stands by now: a failed
    // chmod is reported but does not undo it.
    if (Files::exists(path) && ::chmod(path.c_str(), Files::secretMode) != 0)
        return XAPICredentialFailure{FileError::fromErrno(errno)};
    return {};
}

Result<void, XAPICredentialFailure>
XAPICredentialStore::changeMetaLocked(const std::function<void(XAPICredentialMeta&)>& edit) {
    bool encoded = true;
    auto written = LockedFileUpdate::apply(
        metaURL(), [&](const FileReadResult& current) -> std::optional<std::string> {
            // Starting from the stored record lets an edit change one field and keep the others; a
            // missing or undecodable file starts from the defaults.
            XAPICredentialMeta meta;
            if (current.ok())
                meta = CoreJSON::tryDecode<XAPICredentialMeta>(current.bytes).value_or(meta);
            edit(meta);
            try {
                return CoreJSON::encode(meta);
            } catch (...) {
                encoded = false;
                return std::nullopt;
            }
        });
    // The same encoding failure in the vault is reported as encryptionFailed; here no sealing is
    // involved.
    if (!encoded) return XAPICredentialFailure{XAPICredentialError::writeFailed};
    if (!written) return XAPICredentialFailure{written.error()};
    return {};
}

bool XAPICredentialStore::hasToken() {
    std::lock_guard guard(lock_);
    // The slot is really decrypted, so a vault sealed under another machine's key counts as
    // holding no token.
    return loadSlotLocked(bearerSlot).has_value();
}

bool XAPICredentialStore::hasVerifiedToken() {
    std::lock_guard guard(lock_);
    // The token is tested first because a meta file can outlast it: a verified flag without a
    // token that opens counts for nothing.
    if (!loadSlotLocked(bearerSlot)) return false;
    auto meta = readMetaLocked();
    return meta && meta->verified;
}

Result<std::string, XAPICredentialFailure> XAPICredentialStore::loadBearerToken() {
    std::lock_guard guard(lock_);
    auto token = loadSlotLocked(bearerSlot);
    if (!token) return XAPICredentialFailure{XAPICredentialError::tokenMissing};
    return *token;
}

Result<std::string, XAPICredentialFailure>
XAPICredentialStore::saveBearerToken(std::string_view token, bool verified) {
    // The stored form is the trimmed one, which recordVerificationFailure relies on when it
    // compares a trimmed candidate with it.
    std::string trimmed = Text::trimWhitespaceAndNewlines(token);
    if (trimmed.empty()) return XAPICredentialFailure{XAPICredentialError::encryptionFailed};
    std::lock_guard guard(lock_);
    // The meta is edited only after this succeeds, so a token that could not be sealed never marks
    // an older one as verified.
    QY_TRY(writeSlotLocked(bearerSlot, trimmed));
    QY_TRY(changeMetaLocked([&](XAPICredentialMeta& meta) {
        // All three fields are set, so nothing of the previous token's record survives.
        meta.verified = verified;
        meta.lastVerifiedAt = verified ? std::optional<Timestamp>(Timestamp::now()) : std::nullopt;
        meta.lastError.reset();
    }));
    return trimmed;
}

Result<void, XAPICredentialFailure> XAPICredentialStore::deleteBearerToken() {
    std::lock_guard guard(lock_);
    // Both edits run before either result is looked at. Even if the vault write fails, the meta is
    // still reset, so a token left behind no longer counts as verified; the vault's failure is the
    // one returned.
    auto vault = changeVaultLocked([](SlotMap& slots) { slots.erase(std::string(bearerSlot)); });
    auto meta = changeMetaLocked([](XAPICredentialMeta& meta) { meta = XAPICredentialMeta{}; });
    return vault ? meta : vault;
}

void XAPICredentialStore::markVerificationFailed(const std::string& message) {
    std::lock_guard guard(lock_);
    // Only the status line's record: the token itself is untouched, and the next check writes
    // the meta again.
    (void)changeMetaLocked([&](XAPICredentialMeta& meta) {
        // lastVerifiedAt is kept, so the record still tells when the token last passed.
        meta.verified = false;
        meta.lastError = message;
    });
}

void XAPICredentialStore::recordVerificationFailure(std::string_view checkedToken,
                                                    const ErrorEnvelope& error) {
    std::lock_guard guard(lock_);
    bool stale = false;
    // A retryable error never opens the vault. Otherwise, with "abc" stored, a failed check of "
    // abc " clears the flag, while one of "abd" only records its message. Comparison and edit
    // share one hold of the mutex, so no save through this store comes between them.
    if (!error.retryable) {
        auto stored = loadSlotLocked(bearerSlot);
        stale = stored && *stored == Text::trimWhitespaceAndNewlines(checkedToken);
    }
    // As above: the caller reports the check's own error, which matters more than its record.
    (void)changeMetaLocked([&](XAPICredentialMeta& meta) {
        if (stale) meta.verified = false;
        meta.lastError = error.message;
    });
}

XAPICredentialStore::XAPICredentialMeta XAPICredentialStore::verificationMeta() {
    std::lock_guard guard(lock_);
    return readMetaLocked().value_or(XAPICredentialMeta{});
}

Result<std::string, XAPICredentialFailure> XAPICredentialStore::loadSecret(std::string_view slot) {
    // The bearer token has its own operations, which keep the meta in step, so the general ones
    // refuse its slot before taking the lock.
    if (slot == bearerSlot) return XAPICredentialFailure{XAPICredentialError::tokenMissing};
    std::lock_guard guard(lock_);
    auto value = loadSlotLocked(slot);
    if (!value) return XAPICredentialFailure{XAPICredentialError::tokenMissing};
    return *value;
}

Result<void, XAPICredentialFailure> XAPICredentialStore::saveSecret(std::string_view slot,
                                                                    std::string_view value) {
    if (slot == bearerSlot || Text::isBlank(value))
        return XAPICredentialFailure{XAPICredentialError::encryptionFailed};
    std::lock_guard guard(lock_);
    // Unlike the bearer token, the value is sealed exactly as given, surrounding spaces included.
    return writeSlotLocked(slot, std::string(value));
}

Result<void, XAPICredentialFailure> XAPICredentialStore::deleteSecret(std::string_view slot) {
    // Reports success without removing anything; deleteBearerToken is the operation that removes
    // that slot.
    if (slot == bearerSlot) return {};
    std::lock_guard guard(lock_);
    // A missing slot writes nothing; the removal itself reads the vault afresh under its lock.
    if (!readVaultLocked().contains(std::string(slot))) return {};
    // Another process may have removed the slot since the test above; erasing by key does nothing
    // then.
    return changeVaultLocked([&](SlotMap& slots) { slots.erase(std::string(slot)); });
}

} // namespace quarry
