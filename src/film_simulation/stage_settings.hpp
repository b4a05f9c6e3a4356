// The `StageSettings` interface of the twelve stage settings records and the common
// operations every record shares (name, clone, settings hash, chain key, reset), the
// hash walking the record's field table.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <typeindex>

#include "film_simulation/extent.hpp"
#include "film_simulation/field_table.hpp"
#include "util/siphash.hpp"

namespace tintaver::film_simulation {

// The interface of the twelve stage settings records.
class StageSettings {
 public:
  virtual ~StageSettings() = default;

  virtual std::string_view name() const = 0;
  virtual bool is_noop() const = 0;
  virtual void set_approximate(bool) {}
  virtual std::unique_ptr<StageSettings> clone_box() const = 0;
  virtual std::uint64_t settings_hash() const = 0;
  virtual std::type_index type() const = 0;
  virtual void reset_to_default() = 0;
  virtual std::uint64_t chain_key(std::uint64_t upstream) const = 0;
  virtual float roi_margin(const RoiContext&) const { return 0.0f; }
  virtual std::uint32_t roi_grid(const RoiContext&) const { return 1; }

  // Downcast to the concrete record; nullptr for another type.
  template <typename T>
  const T* as() const {
    return type() == typeid(T) ? static_cast<const T*>(this) : nullptr;
  }
  template <typename T>
  T* as_mut() {
    return type() == typeid(T) ? static_cast<T*>(this) : nullptr;
  }
};

// Common operations of a settings record. `Derived` provides `kName`, `is_noop()`
// and its field table `fields()` (or its own `hash_fields(HashStream&)`), and may
// provide `hash_prefix(HashStream&)` (fed into the chain key only, before the
// fields). Its default constructor gives the record's defaults.
template <typename Derived>
class SettingsBase : public StageSettings {
 public:
  std::string_view name() const override { return Derived::kName; }
  std::unique_ptr<StageSettings> clone_box() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  std::uint64_t settings_hash() const override {
    HashStream h;
    self().hash_fields(h);
    return h.finish();
  }
  std::uint64_t chain_key(std::uint64_t upstream) const override {
    HashStream h;
    h.u64(upstream);
    self().hash_prefix(h);
    self().hash_fields(h);
    return h.finish();
  }
  std::type_index type() const override { return typeid(Derived); }
  void reset_to_default() override { static_cast<Derived&>(*this) = Derived{}; }
  void hash_prefix(HashStream&) const {}
  // The keyed fields of the record's table in hash order.
  void hash_fields(HashStream& h) const { hash_record(h, self()); }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// The twelve settings records of a new pipeline at their defaults, in pipeline order.
SettingsList new_pipeline_settings();

}  // namespace tintaver::film_simulation
