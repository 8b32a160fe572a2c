#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <boost/mp11/algorithm.hpp>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"

namespace quarry::testing {

// Checks that a record survives the shared JSON form unchanged: decoding its text gives an equal
// record, re-encoding gives the same bytes, and no absent optional is written as null. Samples
// must hold whole-second timestamps (the JSON form drops fractions).
template <class T> void expectRoundTrip(const T& sample, const std::string& label) {
    SCOPED_TRACE(label);
    std::string text;
    ASSERT_NO_THROW(text = CoreJSON::encode(sample));
    T back{};
    ASSERT_NO_THROW(back = CoreJSON::decode<T>(text)) << text;
    EXPECT_TRUE(back == sample) << text;
    EXPECT_EQ(CoreJSON::encode(back), text);
    EXPECT_EQ(text.find(": null"), std::string::npos) << text;
}

// The keys of the top-level object of a record's JSON, sorted.
template <class T> std::vector<std::string> topLevelKeys(const T& sample) {
    std::vector<std::string> keys;
    auto v = CoreJSON::toValue(sample);
    for (const auto& kv : v.as_object()) keys.emplace_back(kv.key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A full sample writes every key, so that a field the codec drops cannot go unnoticed.
template <class T> void expectWritesEveryKey(const T& sample, const std::string& label) {
    EXPECT_EQ(topLevelKeys(sample).size(), boost::mp11::mp_size<json::Members<T>>::value)
        << label << ": " << CoreJSON::string(sample);
}

} // namespace quarry::testing
