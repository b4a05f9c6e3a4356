// The records the catalogue stores per picture — its shot facts, and its frame: the
// star rating and the stored look — with their compact JSON forms and lenient readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/identity.hpp"
#include "look/look.hpp"
#include "util/result.hpp"

namespace tintaver::catalogue {

// The numeric value is the position: the contact sheet filters ratings by it.
enum class Rating : std::uint8_t { Unrated, One, Two, Three, Four, Five };

std::string_view rating_name(Rating r);

struct Frame {
  Rating rating = Rating::Unrated;
  std::optional<look::Look> look;

  bool operator==(const Frame&) const = default;
  // A frame with nothing in it is never stored.
  bool empty() const { return rating == Rating::Unrated && !look; }
};

// What identification gives: the identity, the facts and the frame.
struct FrameInfo {
  FrameId id;
  Facts facts;
  Frame frame;

  bool operator==(const FrameInfo&) const = default;
};

// {"captured":…,"lens":…} and {"rating":"…","look":…}, compact, keys in this order.
std::string write_facts(const Facts& facts);
std::string write_frame(const Frame& frame);

// Objects (or arrays of the values in field order); unknown keys skipped, a repeated
// key an error, absent members at their defaults. The error texts name the record as
// "struct Facts" or "struct Frame".
Result<Facts> read_facts_json(std::string_view text);
Result<Frame> read_frame_json(std::string_view text);

// A stored tile: the hash of the look it was rendered with and the picture's bytes.
struct Rendered {
  std::uint64_t look_hash = 0;
  std::vector<std::uint8_t> bytes;

  bool operator==(const Rendered&) const = default;
};

}  // namespace tintaver::catalogue
