/*
 * Edits its own by-value copy of the post and returns it.
 */
#include "QuarryCore/Post/TweetData.h"

#include <algorithm>

namespace quarry {

TweetData TweetData::make(TweetData fields) {
    std::erase(fields.handle, '@');
    return fields;
}

} // namespace quarry
