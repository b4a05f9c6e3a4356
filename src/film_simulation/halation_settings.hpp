// Scatter, halation and highlight-boost parameters of the optical effects stage,
// read by the in-film scatter and halation blur.
#pragma once

#include <cstdint>
#include <tuple>

#include "film_simulation/field_table.hpp"

namespace tintaver::film_simulation {

// Each member's initialiser is its default, which field_default reads from a fresh record. The
// record states neither kHashForm nor kHashOrder, so it hashes in canonical form and in the order
// of its rows.
struct HalationSettings {
  float scatter_amount = 1.0f;          // mix of the in-film scatter; 0 or less: off
  float scatter_spatial_scale = 1.0f;   // factor on every scatter width
  // Its control's span starts at 0.05, so unlike scatter_amount's it does not reach zero.
  float halation_amount = 1.0f;         // factor on the stock's halation strength
  float halation_spatial_scale = 1.0f;  // factor on the bounce distance
  // The triples have no range in their rows; each enters the hash as its length, 3, and then its
  // elements in order.
  float scatter_core_um[3] = {2.2f, 2.0f, 1.6f};
  float scatter_tail_um[3] = {9.3f, 9.7f, 9.1f};
  float scatter_tail_weight[3] = {0.78f, 0.65f, 0.67f};
  float boost_ev = 0.0f;
  float boost_range = 0.3f;
  float protect_ev = 4.0f;
  // Its span starts at 1, where those of boost_ev and protect_ev start at 0.
  float boost_ceiling_ev = 8.0f;
  // hash_value takes std::uint32_t as its one plain integer type; another width would fall through
  // to hash_record, which needs a field table, and would not compile.
  std::uint32_t halation_n_bounces = 3;
  float halation_bounce_decay = 0.5f;
  bool halation_renormalize = true;

  // Must stay usable in constant expressions, because hash_rows and field_row evaluate the table
  // when the program is compiled.
  static constexpr auto fields() {
    using H = HalationSettings;
    // A new member needs a row here, or the hash and the persisted form leave it out. Moving a row
    // changes the hash, since no row is unkeyed. A key and its control name are separate and may
    // differ, as "halation_amount" and "halation" do, so renaming one leaves the other as it was.
    return std::tuple{
        field("scatter_amount", &H::scatter_amount)
            .within(0.0f, 1.0f)
            .label("Scatter")
            .control("scatter_amount"),
        field("scatter_spatial_scale", &H::scatter_spatial_scale)
            .within(0.0f, 8.0f)
            .label("Size")
            .decimals(2)
            .control("scatter_scale"),
        field("halation_amount", &H::halation_amount)
            .within(0.05f, 20.0f)
            .label("Halation")
            .decimals(2)
            .control("halation"),
        field("halation_spatial_scale", &H::halation_spatial_scale)
            .within(0.0f, 8.0f)
            .label("Size")
            .decimals(2)
            .control("halation_scale"),
        field("scatter_core_um", &H::scatter_core_um).control("scatter_core"),
        field("scatter_tail_um", &H::scatter_tail_um).control("scatter_tail"),
        field("scatter_tail_weight", &H::scatter_tail_weight).control("scatter_tail_weight"),
        field("boost_ev", &H::boost_ev)
            .within(0.0f, 12.0f)
            .label("Highlight boost")
            .unit(" EV")
            .decimals(1)
            .control("boost_ev"),
        field("boost_range", &H::boost_range)
            .within(0.0f, 1.0f)
            .label("Range")
            .decimals(2)
            .control("boost_range"),
        field("protect_ev", &H::protect_ev)
            .within(0.0f, 8.0f)
            .label("Protect")
            .unit(" EV")
            .decimals(1)
            .control("protect_ev"),
        field("boost_ceiling_ev", &H::boost_ceiling_ev)
            .within(1.0f, 14.0f)
            .label("Reach")
            .unit(" EV")
            .decimals(1)
            .control("boost_ceiling"),
        field("halation_n_bounces", &H::halation_n_bounces)
            .within(1.0f, 6.0f)
            .label("Bounces")
            .control("halation_bounces"),
        field("halation_bounce_decay", &H::halation_bounce_decay)
            .within(0.0f, 1.0f)
            .label("Bounce decay")
            .decimals(2)
            .control("halation_decay"),
        field("halation_renormalize", &H::halation_renormalize).control("halation_renormalize"),
    };
  }
};

}  // namespace tintaver::film_simulation
