/*
 * Chooses how lead e-mails leave the machine and sends one request along that way. `effective`
 * turns an Environment and the saved settings into a road that holds either an EmailService or
 * SMTP settings, and `deliver` branches on which of the two it was built with. The service is
 * handed the leads or the digest themselves, while the mail server gets a finished MIME message
 * that `render` builds here and SmtpClient sends. Failures on either way come back as text in
 * LeadMailDelivery.
 */
#include "QuarryEngine/Mail/LeadMailRoad.h"

#include <cstdlib>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Mail/LeadMailContent.h"
#include "QuarryEngine/Judge/InstallIdentity.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"

namespace quarry {

namespace {

// Joins several lambdas into one visitor: it inherits from each of them and merges their call
// operators into one overload set, so std::visit picks by the type of the alternative held. An
// alternative that no lambda accepts does not compile.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// The one lead the test message carries when it goes through the service.
LeadDigestLead sampleLead(Timestamp now) {
    LeadDigestLead lead{};
    lead.postId = "0";
    lead.handle = "quarry";
    lead.displayName = "Quarry";
    lead.text = "This is a test e-mail: your lead e-mails are on their way.";
    lead.url = "https://x.com/";
    lead.caughtAt = now;
    return lead;
}

LeadMailContent contentOf(const LeadMailRequest& request, Timestamp now) {
    return std::visit(
        Overloaded{
            [&](const LeadMailRequest::Instant& instant) {
                return LeadMailContent::instant(instant.monitorName, instant.leads, now);
            },
            [&](const LeadDigestResult& digest) { return LeadMailContent::digest(digest, now); },
            [](const LeadMailRequest::Test&) { return LeadMailContent::test(); },
        },
        request.content);
}

// At second 1700000000 the token is those ten digits followed by 12 random bytes in hex, so two
// messages of the same second still differ. When no random bytes can be had, it is the seconds
// alone.
std::string uniqueToken(Timestamp now) {
    const auto bytes = Crypto::randomBytes(12);
    std::string token = std::to_string(now.floorSeconds());
    if (bytes) token += XAPICredentialStore::hexFromBytes(*bytes);
    return token;
}

} // namespace

LeadMailRoad::Environment LeadMailRoad::Environment::current(const QuarryEnvironment& process) {
    Environment environment;
    environment.emailEndpoint = EmailConfig::endpoint(process);
    if (!environment.emailEndpoint.empty())
        environment.installId = InstallIdentity::current(process);
    if (auto file = process.nonEmpty("QUARRY_SMTP_CA_FILE"))
        environment.certificateAuthorities = *file;
    return environment;
}

std::optional<LeadMailRoad> LeadMailRoad::effective(const Environment& environment,
                                                    const MailSettingsStore& settings) {
    if (!environment.emailEndpoint.empty()) {
        auto service = EmailService::make(environment.emailEndpoint, environment.installId);
        // An endpoint that is set but unusable ends here with none; the saved mail server is not
        // tried in its place.
        if (!service) return std::nullopt;
        LeadMailRoad road(Kind::service);
        road.service_ = std::move(service);
        return road;
    }
    auto smtp = settings.load();
    if (!smtp) return std::nullopt;
    LeadMailRoad road(Kind::smtp);
    road.smtp_ = std::move(smtp);
    // Asks road.smtp_, because `smtp` was moved from on the line above. The password is fetched
    // only for a server with a user name, so the vault stays untouched otherwise.
    if (road.smtp_->username) road.password_ = settings.password();
    road.certificateAuthorities_ = environment.certificateAuthorities;
    return road;
}

std::optional<std::string> LeadMailRoad::serverRecipient(const Environment& environment,
                                                         const MailSettingsStore& settings) {
    // The same tests in the same order as in `effective`, so a change to how the road is chosen
    // has to be made in both.
    if (!environment.emailEndpoint.empty()) return std::nullopt;
    auto smtp = settings.load();
    if (!smtp) return std::nullopt;
    return smtp->toAddress;
}

MimeRenderResult LeadMailRoad::render(const LeadMailRequest& request, const SmtpSettings& settings,
                                      Timestamp now, std::string_view token) {
    auto content = contentOf(request, now);
    MimeMessage message;
    message.from = {settings.fromAddress, settings.fromName.value_or("Quarry")};
    message.to = {settings.toAddress, std::nullopt};
    message.subject = std::move(content.subject);
    message.date = now;
    message.text = std::move(content.text);
    message.html = std::move(content.html);
    return MimeWriter::render(message, token);
}

// `effective` fills service_ for one kind and smtp_ for the other, which is why the two methods
// below can dereference them without a check.
LeadMailDelivery LeadMailRoad::deliver(const LeadMailRequest& request, Timestamp now) const {
    return kind_ == Kind::service ? deliverThroughService(request)
                                  : deliverThroughServer(request, now);
}

LeadMailDelivery LeadMailRoad::deliverThroughService(const LeadMailRequest& request) const {
    const bool accepted = std::visit(
        Overloaded{
            [&](const LeadMailRequest::Instant& instant) {
                return service_->sendInstant(instant.monitorName, instant.leads);
            },
            [&](const LeadDigestResult& digest) { return service_->sendDigest(digest); },
            [&](const LeadMailRequest::Test&) {
                return service_->sendInstant("Quarry test", {sampleLead(Timestamp::now())});
            },
        },
        request.content);
    if (accepted) return {true, std::nullopt};
    return {false, "The e-mail service did not accept the message."};
}

LeadMailDelivery LeadMailRoad::deliverThroughServer(const LeadMailRequest& request,
                                                    Timestamp now) const {
    const auto rendered = render(request, *smtp_, now, uniqueToken(now));
    if (!rendered.ok()) return {false, rendered.error};
    const auto sent = SmtpClient::send(*smtp_, password_, rendered.bytes, certificateAuthorities_);
    if (sent.sent()) return {true, std::nullopt};
    return {false, sent.error};
}

} // namespace quarry
