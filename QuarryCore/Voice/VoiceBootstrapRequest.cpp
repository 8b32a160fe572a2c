/*
 * Builds a request by normalizing the handle and moving the other texts in unchanged; an absent
 * offer hint stays absent, and an empty handle or model is not rejected here.
 */
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"

#include "QuarryCore/Lead/HandleText.h"

namespace quarry {

VoiceBootstrapRequest VoiceBootstrapRequest::make(std::string_view handle,
                                                  std::optional<std::string> offerHint,
                                                  std::string model, bool fresh) {
    return VoiceBootstrapRequest{HandleText::normalized(handle), std::move(offerHint),
                                 std::move(model), fresh};
}

} // namespace quarry
