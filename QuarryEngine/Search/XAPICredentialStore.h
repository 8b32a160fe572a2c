#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

// The store's own failures. `vaultCorrupt` and `writeFailed` are never raised: an unreadable
// vault reads as empty, and a failed write reports the file system's own error.
enum class XAPICredentialError {
    machineSecretUnavailable,
    vaultCorrupt,
    encryptionFailed,
    writeFailed,
    tokenMissing,
};

// Why a vault operation failed: a case of the store's own, or the file system's error.
struct XAPICredentialFailure {
    std::variant<XAPICredentialError, FileError> cause;

    // The text callers show (the message of "X_API_STORE_FAILED").
    std::string description() const;
    bool operator==(const XAPICredentialFailure&) const = default;
};

// The user's X API Bearer token, kept sealed with AES-256-GCM in Settings/credentials.enc under a
// key derived at each use from this machine's identifier, so that a copy of the file opens on no
// other machine; beside it, Settings/credentials-xapi-meta.json says whether the token passed
// verification. Nothing is cached: every operation reads the files afresh, so a token saved or
// forgotten by another process counts at once. One lock serialises the operations of a store.
// The token itself is never logged, and only its sealed form reaches the disk.
class XAPICredentialStore {
public:
    // One sealed value, both fields lower-case hexadecimal: the 12-byte nonce, and the combined
    // box (nonce, ciphertext, 16-byte tag).
    struct EncryptedSlot {
        std::string nonce;
        std::string ct;
        bool operator==(const EncryptedSlot&) const = default;
    };

    struct XAPICredentialMeta {
        bool verified = false;
        std::optional<Timestamp> lastVerifiedAt;
        std::optional<std::string> lastError;
        bool operator==(const XAPICredentialMeta&) const = default;
    };

    // The bytes the vault key is derived from; none when they cannot be had.
    using MachineSecretProvider = std::function<std::optional<std::string>()>;

    static constexpr std::string_view bearerSlot = "credential/x-api-bearer";

    // No file is touched. The vault file is always named (vaultFile of a support folder), so
    // no store opens the vault of whoever runs the program. Without a provider the machine's
    // own identifier serves.
    explicit XAPICredentialStore(std::filesystem::path fileURL,
                                 std::optional<std::filesystem::path> metaURL = std::nullopt,
                                 MachineSecretProvider machineSecretProvider = {});
    XAPICredentialStore(const XAPICredentialStore&) = delete;
    XAPICredentialStore& operator=(const XAPICredentialStore&) = delete;

    // The store on the vault of one support folder. Each part that needs the vault is handed
    // one; stores on the same files may live side by side, as the file locks serialise them.
    static std::shared_ptr<XAPICredentialStore>
    inSupportFolder(const std::filesystem::path& support);
    // Settings/credentials.enc of a support folder.
    static std::filesystem::path vaultFile(const std::filesystem::path& support);

    // The vault file. The meta file sits beside it unless overridden.
    std::filesystem::path fileURL() const;
    std::filesystem::path metaURL() const;

    // The bearer slot opens.
    bool hasToken();
    // It opens and the meta says verified (whichever token the meta was written for).
    bool hasVerifiedToken();
    // `tokenMissing` whenever the slot cannot be opened, whatever the reason.
    Result<std::string, XAPICredentialFailure> loadBearerToken();
    // Stores the token trimmed and returns it; a blank token is `encryptionFailed` and writes
    // nothing. The vault is written before the meta, and a failed meta write does not undo it.
    Result<std::string, XAPICredentialFailure> saveBearerToken(std::string_view token,
                                                               bool verified);
    // Rewrites the vault without the bearer slot (the file itself stays) and resets the meta.
    // The first failure, if any: a token that could not be removed must not read as removed.
    Result<void, XAPICredentialFailure> deleteBearerToken();
    // The stored token itself was refused for good: it stays, the meta says unverified with this
    // message. Failures are ignored.
    void markVerificationFailed(const std::string& message);
    // A check of `checkedToken` failed with `error`: its message becomes the last error. Only a
    // failure of the stored token itself that a retry cannot mend turns `verified` false, so a
    // mistyped candidate or a passing rate limit or network fault never disables the working
    // token. Failures are ignored.
    void recordVerificationFailure(std::string_view checkedToken, const ErrorEnvelope& error);
    // The default meta when the file is missing or unreadable.
    XAPICredentialMeta verificationMeta();

    // Other secrets of the product sealed in the same vault, each under a slot name of its own
    // (never the bearer slot). Loading gives `tokenMissing` when the slot cannot be opened;
    // saving a blank value is `encryptionFailed` and writes nothing; deleting a missing slot
    // writes nothing.
    Result<std::string, XAPICredentialFailure> loadSecret(std::string_view slot);
    Result<void, XAPICredentialFailure> saveSecret(std::string_view slot, std::string_view value);
    Result<void, XAPICredentialFailure> deleteSecret(std::string_view slot);

    // The machine's identifier (/etc/machine-id, else the D-Bus copy), used through a keyed
    // hash of its own so that the raw identifier never serves as key material.
    static std::optional<std::string> defaultMachineSecret();
    // The same from one identifier file: 32 hexadecimal digits, not all zero ("uninitialized"
    // and anything else give none).
    static std::optional<std::string> machineSecretFrom(const std::filesystem::path& file);

    // The health gate's question "is a verified X API key stored?", asked of `store` each time
    // (no store holds none).
    static std::function<bool()> verifiedKeyCheck(std::shared_ptr<XAPICredentialStore> store);

    // Hexadecimal text in either case, two digits a byte; none for an odd length or any other
    // character. Empty text is zero bytes.
    static std::optional<std::string> bytesFromHex(std::string_view hex);
    static std::string hexFromBytes(std::string_view bytes);

private:
    using SlotMap = std::map<std::string, EncryptedSlot>;

    std::optional<std::string> loadSlotLocked(std::string_view name);
    Result<void, XAPICredentialFailure> writeSlotLocked(std::string_view name,
                                                        const std::string& value);
    SlotMap readVaultLocked() const;
    // Read-modify-writes under the lock beside each file, shared with other processes.
    Result<void, XAPICredentialFailure>
    changeVaultLocked(const std::function<void(SlotMap&)>& edit);
    Result<void, XAPICredentialFailure>
    changeMetaLocked(const std::function<void(XAPICredentialMeta&)>& edit);
    std::optional<XAPICredentialMeta> readMetaLocked() const;
    std::optional<std::string> deriveKeyLocked();

    std::mutex lock_;
    std::filesystem::path fileURL_;
    std::optional<std::filesystem::path> metaURLOverride_;
    MachineSecretProvider machineSecretProvider_;
};

QY_RECORD(XAPICredentialStore::EncryptedSlot, nonce, ct)
QY_RECORD(XAPICredentialStore::XAPICredentialMeta, verified, lastVerifiedAt, lastError)

} // namespace quarry
